// loopctl against servers that misbehave on purpose, each on a loopback
// port of the test's own: an endless telnet subnegotiation, floods of telnet
// commands (some asking for answers the server never reads), 100 MB of bytes
// with no frame in them, a server that never says a word, one that stops
// half-way through a telnet command. Each run ends as loopctl's runs always
// end, with its exit status and its line on stderr, and the child's peak
// memory (its own ru_maxrss, from wait4) stays within a few MiB of a run
// against a well-behaved detector (the simulator on TCP).
// POSIX only: fork, wait4, plain sockets.
#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/forked_loopctl.h"
#include "support/ser2net_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kSb = 250, kNop = 241;
constexpr std::uint8_t kComPort = 44;
constexpr long long kMiB = 1024 * 1024;
// What a run against a hostile server may take beyond one against a
// detector that answers: far less than any flood it is sent.
constexpr long kMaxGrowthKib = 16 * 1024;

using forked::Exited;

Exited loopctl(const std::vector<std::string>& args, const std::string& dir) {
    return forked::loopctl(args, dir, std::chrono::minutes(2));
}

// Listens on a free loopback port; the first client gets `prefix`, then
// copies of `unit` until `limit` bytes are sent in all or the client goes
// away, then nothing more. Never reads.
class HostileServer {
public:
    HostileServer(Bytes prefix, Bytes unit, long long limit)
        : prefix_(std::move(prefix)), unit_(std::move(unit)), limit_(limit) {
        listener_ = listen_loopback(port);
        if (port == 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    int port = 0;
    std::atomic<long long> sent{0};

private:
    // Waits for `events` on `fd` a tenth of a second at a time until the
    // test ends.
    bool ready(int fd, short events) const {
        pollfd p{fd, events, 0};
        while (!stop_) {
            if (poll(&p, 1, 100) > 0) return true;
        }
        return false;
    }
    bool send_all(int c, const Bytes& b) {
        std::size_t done = 0;
        while (done < b.size() && sent < limit_) {
            if (!ready(c, POLLOUT)) return false;
            const ssize_t n = send(c, b.data() + done, b.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return false;  // the client dropped the connection
            done += static_cast<std::size_t>(n);
            sent += n;
        }
        return true;
    }
    void serve() {
        if (!ready(listener_, POLLIN)) return;
        const int c = accept(listener_, nullptr, nullptr);
        if (c < 0) return;
        if (send_all(c, prefix_) && !unit_.empty()) {
            Bytes block;
            while (block.size() < 64 * 1024) block.insert(block.end(), unit_.begin(), unit_.end());
            while (sent < limit_ && send_all(c, block)) {
            }
        }
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        close(c);
    }

    Bytes prefix_, unit_;
    long long limit_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// A run against the simulator on TCP, answering "version": what loopctl
// takes when nothing goes wrong.
long baseline_rss_kib() {
    static long rss = [] {
        QTemporaryDir dir;
        QProcess sim;
        own_child(sim);
        sim.setStandardErrorFile(dir.filePath("sim-stderr"));
        sim.start(QStringLiteral(DETECTOR_SIM_PATH),
                  {"--tcp", "127.0.0.1:0", "--detectors", "1", "--stats", dir.filePath("stats")});
        const QDeadlineTimer deadline(20000);
        while (!sim.canReadLine() && !deadline.hasExpired() && sim.state() != QProcess::NotRunning)
            sim.waitForReadyRead(100);
        const std::string url = QString::fromLatin1(sim.readLine()).trimmed().toStdString();
        const Exited r = loopctl({"--port", url, "version"}, dir.path().toStdString());
        sim.terminate();
        if (!sim.waitForFinished(5000)) sim.kill();
        EXPECT_EQ(r.code, 0) << url << ": " << r.err;
        return r.max_rss_kib;
    }();
    return rss;
}

struct Hostile {
    const char* name;
    const char* scheme;
    Bytes prefix, unit;
    long long limit;
    int code;
    // loopctl's stderr; "WHERE" stands for 127.0.0.1:<port>.
    std::string err;
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

const std::string kTimeOut = "loopctl: time-out: the detector did not answer\n";
const std::string kNoTelnet = "loopctl: no RFC 2217 answer from WHERE: if it is a raw TCP port, use tcp://\n";
const std::string kRunaway =
    "loopctl: the server sends a telnet subnegotiation that does not end: the data in it is lost\n";

const Hostile kHostile[] = {
    // Everything after IAC SB is the subnegotiation's, and it never ends:
    // the detector's bytes, if any came, would be lost in it.
    {"EndlessSubnegotiation", "rfc2217", {kIac, kSb, kComPort}, Bytes(4096, 0x41), 100 * kMiB, 4,
     kRunaway + kTimeOut},
    // Requests the client must refuse, from a server that never reads the
    // refusals.
    {"RequestFloodNeverRead", "rfc2217", {}, {kIac, kDo, 1, kIac, 251 /* WILL */, 3}, 100 * kMiB, 3,
     "loopctl: the port was lost: the server sends requests but does not read the answers\n"},
    // Commands that ask for no answer: NOP, refusals of options never on,
    // escaped 0xFF data bytes.
    {"CommandFloodNeedingNoAnswer", "rfc2217", {}, {kIac, kNop, kIac, kWont, 1, kIac, kDont, 3, kIac, kIac},
     100 * kMiB, 4, kTimeOut},
    // Raw bytes with no frame in them, and one frame begun and never ended.
    {"RawBytesWithNoFrame", "tcp", {}, Bytes(4096, 0x41), 100 * kMiB, 4, kTimeOut},
    {"RawFrameNeverEnded", "tcp", {0x7E}, Bytes(4096, 0x41), 100 * kMiB, 4, kTimeOut},
    // Accepts and never sends.
    {"SilentRaw", "tcp", {}, {}, 0, 4, kTimeOut},
    {"SilentTelnet", "rfc2217", {}, {}, 0, 4, kNoTelnet + kTimeOut},
    // Half a telnet command, then silence. A lone IAC or half a request is
    // no sign of telnet yet; a subnegotiation begun is.
    {"HalfIac", "rfc2217", {kIac}, {}, 1, 4, kNoTelnet + kTimeOut},
    {"HalfRequest", "rfc2217", {kIac, kDo}, {}, 2, 4, kNoTelnet + kTimeOut},
    {"HalfSubnegotiation", "rfc2217", {kIac, kSb, kComPort, 101, 0, 0}, {}, 6, 4, kTimeOut},
    {"HalfSubnegotiationEnd", "rfc2217", {kIac, kDo, kComPort, kIac, kSb, kComPort, 101, 0, 0, 0x25, 0x80, kIac},
     {}, 12, 4, kTimeOut},
};

class LoopctlHostileServer : public testing::TestWithParam<Hostile> {};

TEST_P(LoopctlHostileServer, EndsWithItsReasonAndBoundedMemory) {
    const Hostile& h = GetParam();
    const long baseline = baseline_rss_kib();
    ASSERT_GT(baseline, 0);
    HostileServer server(h.prefix, h.unit, std::max<long long>(h.limit, static_cast<long long>(h.prefix.size())));
    ASSERT_NE(server.port, 0);
    QTemporaryDir dir;
    const std::string where = "127.0.0.1:" + std::to_string(server.port);
    const Exited r = loopctl({"--port", std::string(h.scheme) + "://" + where, "version"}, dir.path().toStdString());
    std::string want = h.err;
    for (std::size_t at; (at = want.find("WHERE")) != std::string::npos;) want.replace(at, 5, where);
    EXPECT_EQ(r.code, h.code) << r.err;
    EXPECT_EQ(r.err, want);
    EXPECT_LT(r.max_rss_kib - baseline, kMaxGrowthKib)
        << baseline << " KiB against the simulator, " << r.max_rss_kib << " KiB here, after " << server.sent
        << " bytes sent";
    RecordProperty("bytes_sent", std::to_string(server.sent.load()));
    RecordProperty("max_rss_kib", std::to_string(r.max_rss_kib));
    RecordProperty("baseline_rss_kib", std::to_string(baseline));
}

INSTANTIATE_TEST_SUITE_P(Servers, LoopctlHostileServer, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<Hostile>& i) { return std::string(i.param.name); });

}  // namespace
#endif
