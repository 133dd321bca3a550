// The simulator as a fleet on TCP ports (--tcp, --detectors): loopctl
// reaches each detector on its own port, each keeps its own state, a port
// takes one client at a time and is free again when it leaves, and a
// thousand detectors fit in one process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "support/child_process.h"
#include "support/loopctl_process.h"
#include "support/sim_process.h"
#include "support/stalled_listener.h"
#include "tools/detector_model.h"

namespace {

using namespace loopctl_test;


// The child's soft limit of open files, set between fork and exec (0: the
// test runner's); a fleet must raise it itself when it needs more.
rlim_t g_soft_files = 0, g_hard_files = 0;
void child_with_file_limit() {
    child_keeps_no_descriptors();
    if (g_soft_files == 0) return;
    rlimit l{};
    getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = g_soft_files;
    if (g_hard_files) l.rlim_max = g_hard_files;
    setrlimit(RLIMIT_NOFILE, &l);
}

// detector_sim --tcp 127.0.0.1:0 (a free range it finds) with `args`; the
// addresses it serves, one per detector, in `urls`.
struct Fleet {
    QTemporaryDir dir{sim_temp_template()};
    QProcess proc;
    QStringList urls;

    explicit Fleet(int detectors, const QStringList& args = {}) {
        proc.setChildProcessModifier(child_with_file_limit);
        proc.setStandardErrorFile(file("stderr"));
        proc.start(QStringLiteral(DETECTOR_SIM_PATH),
                   QStringList{"--tcp", "127.0.0.1:0", "--detectors", QString::number(detectors), "--stats",
                               file("stats")} +
                       args);
        const QDeadlineTimer deadline(20000);
        while (urls.size() < detectors && !deadline.hasExpired()) {
            if (!proc.canReadLine() && !proc.waitForReadyRead(100)) {
                if (proc.state() == QProcess::NotRunning) break;
                continue;
            }
            urls << QString::fromLatin1(proc.readLine()).trimmed();
        }
    }
    ~Fleet() {
        proc.terminate();
        if (!proc.waitForFinished(5000)) proc.kill();
        proc.waitForFinished(2000);
    }
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    int port(int i) const { return urls.value(i).section(':', -1).toInt(); }
    // A counter of the totals; -1 while it is not written.
    long long stat(const char* key) const {
        QFile f(file("stats"));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> kv = line.split(' ');
            if (kv.size() == 2 && kv[0] == key) return kv[1].toLongLong();
        }
        return -1;
    }
};


// A plain client socket on a loopback port, whose reads give up after 10 s
// (a guard against a hang, not a measure).
struct Client {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    explicit Client(int port) {
        const timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<unsigned short>(port));
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(fd); }
    bool connected = false;
    bool send_command(std::uint8_t code, const Bytes& payload) {
        const Bytes f = sim_command_frame(code, payload);
        return ::send(fd, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
    }
    // The next whole frame in the command format; false at the end of
    // the connection.
    bool next_frame(CommandAssembler& rx) {
        std::uint8_t b;
        while (::recv(fd, &b, 1, 0) == 1)
            if (command_feed(rx, b)) return true;
        return false;
    }
    // What the other end sent before it closed the connection; "?" when
    // it did not close it.
    std::string until_closed() {
        std::string got;
        char b[64];
        for (;;) {
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n == 0) return got;
            if (n < 0) return "?";
            got.append(b, static_cast<std::size_t>(n));
        }
    }
};

TEST(DetectorSimTcp, EachPortIsADetectorOfItsOwn) {
    Fleet fleet(3, {"--no-events"});
    ASSERT_EQ(fleet.urls.size(), 3) << fleet.proc.readAllStandardError().toStdString();
    for (int i = 0; i < 3; ++i) {
        // Consecutive ports, the host as given.
        EXPECT_EQ(fleet.urls[i], QStringLiteral("tcp://127.0.0.1:%1").arg(fleet.port(0) + i));
        const Result v = loopctl({"--port", fleet.urls[i], "version"});
        EXPECT_EQ(v.code, 0) << v.err.toStdString();
        EXPECT_EQ(v.out, QStringLiteral("Software version: 24.5.13.2.130.162\n"));
        const Result f = loopctl({"--port", fleet.urls[i], "frequency", "--json"});
        ASSERT_EQ(f.code, 0) << f.err.toStdString();
        const QJsonObject hz = json_of(f).value("frequency_hz").toObject();
        for (int ch = 1; ch <= 8; ++ch)
            EXPECT_NEAR(hz.value(QStringLiteral("CH%1").arg(ch)).toInt(), 40000 + 2000 * (ch - 1), 200) << i;
    }

    // A write to the second detector stays there.
    QTemporaryDir files;
    QFile p(files.filePath("p.json"));
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(R"({"general": {"offset": 64}})");
    p.close();
    const Result set = loopctl({"--port", fleet.urls[1], "params", "set", p.fileName()});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    for (int i = 0; i < 3; ++i) {
        const Result g = loopctl({"--port", fleet.urls[i], "params", "get", "--json"});
        ASSERT_EQ(g.code, 0) << g.err.toStdString();
        const QJsonObject o = json_of(g);
        EXPECT_EQ(o["general"]["offset"].toInt(), i == 1 ? 64 : 30) << i;
    }

    // So does a stream: the first detector streams while the others answer.
    Client streamer(fleet.port(0));
    ASSERT_TRUE(streamer.connected);
    ASSERT_TRUE(streamer.send_command(80, {0x00, 0x01}));
    CommandAssembler ack;
    ASSERT_TRUE(streamer.next_frame(ack));
    EXPECT_EQ(ack.code, 0xAC);
    EXPECT_TRUE(wait_for([&] { return fleet.stat("sample_frames") >= 20; }));
    const Result v = loopctl({"--port", fleet.urls[2], "version"});
    EXPECT_EQ(v.code, 0) << v.err.toStdString();
    EXPECT_TRUE(wait_for([&] { return fleet.stat("client_connected") == 1; }));
    EXPECT_EQ(fleet.stat("streaming"), 1);
}

TEST(DetectorSimTcp, APortServesOneClientAtATimeAndIsFreeWhenItLeaves) {
    Fleet fleet(2, {"--no-events"});
    ASSERT_EQ(fleet.urls.size(), 2);
    {
        Client first(fleet.port(1));
        ASSERT_TRUE(first.connected);
        Client second(fleet.port(1));
        // The second is let in by the system, told as ser2net tells it,
        // and closed by the detector.
        EXPECT_EQ(second.until_closed(), "Port already in use\r\n");
        // The first is still served.
        ASSERT_TRUE(first.send_command(17, {}));
        CommandAssembler rx;
        ASSERT_TRUE(first.next_frame(rx));
        EXPECT_EQ(rx.code, 17);
        EXPECT_TRUE(wait_for([&] { return fleet.stat("refused_connections") == 1; }));
    }
    // The first has left: the next client is served.
    const Result v = loopctl({"--port", fleet.urls[1], "version"});
    EXPECT_EQ(v.code, 0) << v.err.toStdString();
    // Also when it comes at once, before the detector has seen the last
    // one go.
    for (int round = 0; round < 50; ++round) {
        Client c(fleet.port(0));
        ASSERT_TRUE(c.connected);
        ASSERT_TRUE(c.send_command(17, {}));
        CommandAssembler rx;
        ASSERT_TRUE(c.next_frame(rx)) << "turned away in round " << round;
        EXPECT_EQ(rx.code, 17);
    }
    EXPECT_EQ(fleet.stat("refused_connections"), 1);
}

// A thousand detectors in one process, which raises its own soft limit of
// open files (started here with 512, too few for the listening sockets
// alone) as far as the hard one allows; below what it needs it says so and
// serves nothing.
TEST(DetectorSimTcp, AThousandDetectorsRaiseTheirOwnFileLimit) {
    rlimit l{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &l), 0);
    if (l.rlim_max != RLIM_INFINITY && l.rlim_max < 2100) GTEST_SKIP() << "hard limit of open files below 2100";
    g_soft_files = 512;
    {
        Fleet fleet(1000);
        ASSERT_EQ(fleet.urls.size(), 1000);
        for (const int i : {0, 999}) {
            const Result v = loopctl({"--port", fleet.urls[i], "version"});
            EXPECT_EQ(v.code, 0) << i << v.err.toStdString();
        }
    }
    g_hard_files = 512;
    {
        Fleet fleet(1000);
        if (fleet.proc.state() != QProcess::NotRunning) fleet.proc.waitForFinished(10000);
        ASSERT_EQ(fleet.proc.state(), QProcess::NotRunning);
        EXPECT_EQ(fleet.proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(fleet.proc.exitCode(), 1);
        EXPECT_TRUE(fleet.urls.isEmpty());
        QFile err(fleet.file("stderr"));
        ASSERT_TRUE(err.open(QIODevice::ReadOnly));
        EXPECT_EQ(err.readAll(), "detector_sim: 1000 detectors need 2032 open files, more than this process may have\n");
    }
    g_soft_files = g_hard_files = 0;
}

TEST(DetectorSimTcp, APortInUseIsNamed) {
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    QProcess p;
    own_child(p);
    p.start(QStringLiteral(DETECTOR_SIM_PATH), {"--tcp", QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(p.waitForFinished(10000));
    close(taken);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()),
              QStringLiteral("detector_sim: cannot listen on 127.0.0.1 port %1: Address already in use\n").arg(port));
}

// A fleet whose half does not answer: every connect starts at once, so the
// run waits for one time-out, not for one per unreachable detector.
TEST(DetectorSimTcp, AFleetWithUnreachableServersWaitsForOneTimeOut) {
    constexpr int kEach = 20;
    Fleet fleet(kEach, {"--no-events"});
    ASSERT_EQ(fleet.urls.size(), kEach);
    std::vector<std::unique_ptr<StalledListener>> dead;
    QByteArray list;
    for (int i = 0; i < kEach; ++i) {
        dead.push_back(std::make_unique<StalledListener>());
        ASSERT_TRUE(dead.back()->ok()) << "the kernel completes connections beyond the accept queue";
        list += fleet.urls[i].toLatin1() + "\n" + dead.back()->url().toLatin1() + "\n";
    }
    QFile ports(fleet.file("ports.txt"));
    ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
    ports.write(list);
    ports.close();
    QElapsedTimer clock;
    clock.start();
    const Result r = loopctl({"--ports", fleet.file("ports.txt"), "--connect-timeout", "1", "version"});
    const qint64 took = clock.elapsed();
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_EQ(r.out.count(QStringLiteral("Software version:")), kEach) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("%1 of %2 detectors: ok\n").arg(kEach).arg(kEach * 2)))
        << r.out.toStdString();
    for (const auto& d : dead)
        EXPECT_TRUE(r.err.contains(QStringLiteral("loopctl: %1: cannot open: Connection timed out\n").arg(d->url())))
            << r.err.toStdString();
    // In turn, the twenty time-outs of a second each would take twenty
    // seconds; side by side they take about one.
    EXPECT_LT(took, kEach * 1000 / 2) << "loopctl took " << took << " ms";
    std::printf("[ measured ] loopctl version on %d detectors, %d unreachable (--connect-timeout 1): %lld ms\n",
                kEach * 2, kEach, static_cast<long long>(took));
}

}  // namespace
