// Servers that misbehave on purpose, on a loopback port of the test's own:
// whatever they send, the network port's memory stays bounded and the
// connection ends with a reason the user can read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "link/net_serial_port.h"
#include "support/ser2net_process.h"
#include "support/wait.h"

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;  // a client gone is an error, not a signal
#else
constexpr int kNoSignal = 0;
#endif

constexpr std::uint8_t kIac = 255, kDo = 253, kDont = 254;

// Listens on a free loopback port and, once a client connects, sends
// `chunk` over and over without ever reading, until the client goes away.
class FloodingServer {
public:
    explicit FloodingServer(std::vector<std::uint8_t> chunk) : chunk_(std::move(chunk)) {
        listener_ = tcp_socket();
        sockaddr_in a = loopback_address(0);
        socklen_t len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FloodingServer() {
        stop_ = true;
        shutdown(listener_, 2);  // ends a pending accept
        close_socket(listener_);
        if (thread_.joinable()) thread_.join();
    }
    int port = 0;
    std::atomic<long long> sent{0};

private:
    void serve() {
        const TestSocket c = accept(listener_, nullptr, nullptr);
        if (c == static_cast<TestSocket>(-1)) return;
        while (!stop_) {
            const auto n = send(c, reinterpret_cast<const char*>(chunk_.data()), static_cast<int>(chunk_.size()), kNoSignal);
            if (n <= 0) break;  // the client dropped the connection
            sent += n;
        }
        close_socket(c);
    }

    std::vector<std::uint8_t> chunk_;
    TestSocket listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

std::vector<std::uint8_t> repeated(std::vector<std::uint8_t> unit, std::size_t times) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

}  // namespace

// Negotiation requests from a server that never reads: every one asks for an
// answer, so the answers owed pile up until the client gives up on it.
TEST(NetHostileServer, RequestFloodFromAServerThatNeverReadsIsDroppedWithAReason) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> unit;
    };
    const Case cases[] = {
        {"an option the client refuses", {kIac, kDo, 1, kIac, kDont, 1}},
        {"the line settings, taken and taken back", {kIac, kDo, 44, kIac, kDont, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FloodingServer server(repeated(c.unit, 4096));
        ASSERT_NE(server.port, 0);
        NetSerialPort port;
        std::string lost;
        port.set_lost_receiver([&](const std::string& reason) { lost = reason; });
        port.settings.name = "rfc2217://127.0.0.1:" + std::to_string(server.port);
        ASSERT_EQ(port.open(), "");
        EXPECT_TRUE(run_until([&] { return !lost.empty(); })) << "still connected after " << server.sent << " bytes";
        EXPECT_EQ(lost, NetSerialPort::kNotReading);
        EXPECT_FALSE(port.is_open());
        port.close();
    }
}
