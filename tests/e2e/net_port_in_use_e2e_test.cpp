// A device server lets one client at a time at its port and tells a second
// one so before it closes the connection. The network port tells that end
// apart from any other (PortLoss::in_use), whatever way the end comes, and
// still hands on the bytes it received.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/net_serial_port.h"
#include "support/ser2net_process.h"
#include "support/wait.h"

#ifndef _WIN32
#include <sys/select.h>
#endif

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;
#endif

// What ser2net 4 sends a client that comes while another has the port (in
// telnet mode its negotiation first), as a second client received it.
constexpr char kTelnetOpening[] = "\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c";
const std::string kSer2netTelnetOpening(kTelnetOpening, sizeof kTelnetOpening - 1);  // NULs and all
const std::string kInUse = "Port already in use\r\n";

// Listens on a free loopback port; its first client is sent `pieces`, one
// send each, and the connection is closed. With `after_client_speaks` it
// first waits for the client's bytes and leaves them unread, so that the
// close resets the connection.
class RefusingServer {
public:
    RefusingServer(std::vector<std::string> pieces, bool after_client_speaks)
        : pieces_(std::move(pieces)), wait_(after_client_speaks) {
        listener_ = listen_loopback(port);
        if (port != 0) thread_ = std::thread([this] { serve(); });
    }
    ~RefusingServer() {
        shutdown(listener_, 2);  // ends a pending accept
        close_socket(listener_);
        if (thread_.joinable()) thread_.join();
    }
    int port = 0;

private:
    void serve() {
        const TestSocket c = accept(listener_, nullptr, nullptr);
        if (c == static_cast<TestSocket>(-1)) return;
        if (wait_) {
            fd_set r;
            FD_ZERO(&r);
            FD_SET(c, &r);
            timeval guard{10, 0};  // only keeps a broken test from hanging
            select(static_cast<int>(c) + 1, &r, nullptr, nullptr, &guard);
        }
        for (const std::string& p : pieces_) {
            send(c, p.data(), static_cast<int>(p.size()), kNoSignal);
            // Each piece a segment of its own, most likely.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close_socket(c);
    }

    std::vector<std::string> pieces_;
    bool wait_;
    TestSocket listener_;
    std::thread thread_;
};

}  // namespace

TEST(NetPortInUse, TheDeviceServersWordIsKnownExactly) {
    const struct {
        std::string data;
        bool in_use;
    } cases[] = {
        {"Port already in use\r\n", true},
        {"Port already in use", true},
        {"Port already in use\n", true},
        {std::string("Port already in use\r\0", 21), true},  // a telnet line's CR NUL
        {"\r\nPort already in use\r\n", true},
        {"", false},
        {"\r\n", false},
        {"port already in use\r\n", false},
        {"Port already in use, try COM2\r\n", false},
        {"Port already in use\r\nPort already in use\r\n", false},
        {" Port already in use\r\n", false},
        {"\x7e\x11\x00Port already in use\r\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NetSerialPort::says_port_in_use(c.data), c.in_use) << c.data;
}

TEST(NetPortInUse, AConnectionEndedByTheServersWordIsLostAsInUse) {
    const std::string long_data(NetSerialPort::kRefusalMax, 'x');
    const struct Case {
        const char* what;
        const char* scheme;
        std::vector<std::string> pieces;
        bool after_client_speaks;
        PortLoss loss;
        std::string data;  // what the port hands on
    } cases[] = {
        {"ser2net, raw", "tcp", {kInUse}, false, PortLoss::in_use, kInUse},
        {"ser2net, telnet: its negotiation first", "rfc2217", {kSer2netTelnetOpening + kInUse}, false,
         PortLoss::in_use, kInUse},
        {"the client's negotiation left unread: the close is a reset", "rfc2217", {kSer2netTelnetOpening + kInUse},
         true, PortLoss::in_use, kInUse},
        {"the word in two segments", "tcp", {"Port already", " in use\r\n"}, false, PortLoss::in_use, kInUse},
        {"the client spoke first: the close is a reset", "tcp", {kInUse}, true, PortLoss::in_use, kInUse},
        {"closed without a word", "tcp", {}, false, PortLoss::other, ""},
        {"another word", "tcp", {"Connection limit reached\r\n"}, false, PortLoss::other,
         "Connection limit reached\r\n"},
        {"the word, then more", "tcp", {kInUse, "\x7e\x11"}, false, PortLoss::other, kInUse + "\x7e\x11"},
        {"the word after a detector's data", "tcp", {long_data, kInUse}, false, PortLoss::other, long_data + kInUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefusingServer server(c.pieces, c.after_client_speaks);
        ASSERT_NE(server.port, 0);
        NetSerialPort port;
        std::string lost, data;
        port.set_lost_receiver([&](const std::string& reason) { lost = reason; });
        port.set_receiver([&](const std::uint8_t* d, std::size_t n) { data.append(reinterpret_cast<const char*>(d), n); });
        port.settings.name = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.port);
        ASSERT_EQ(open_error_box(port.open()), "");
        // A raw client speaks only when it has something to send.
        if (c.after_client_speaks) {
            EXPECT_TRUE(port.write_byte(0x7e));
        }
        ASSERT_TRUE(run_until([&] { return !lost.empty(); }));
        EXPECT_EQ(port.last_loss(), c.loss) << lost;
        EXPECT_EQ(data, c.data);
        port.close();
    }
}

// The next connection starts afresh: a refusal is not carried over to a
// loss of another kind.
TEST(NetPortInUse, ALaterLossOfAnotherKindIsNotInUse) {
    NetSerialPort port;
    std::string lost;
    port.set_lost_receiver([&](const std::string& reason) { lost = reason; });
    for (const auto& [pieces, loss] : {std::pair{std::vector<std::string>{kInUse}, PortLoss::in_use},
                                       std::pair{std::vector<std::string>{}, PortLoss::other}}) {
        RefusingServer server(pieces, false);
        ASSERT_NE(server.port, 0);
        lost.clear();
        port.settings.name = "tcp://127.0.0.1:" + std::to_string(server.port);
        ASSERT_EQ(open_error_box(port.open()), "");
        ASSERT_TRUE(run_until([&] { return !lost.empty(); }));
        EXPECT_EQ(port.last_loss(), loss);
        port.close();
    }
}
