// Servers that misbehave on purpose, on a loopback port of the test's own:
// whatever they send, the network port's memory stays bounded and the
// connection ends with a reason the user can read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
// `chunk` over and over (or once, without `repeat`) without ever reading,
// until the client goes away or the server ends.
class FloodingServer {
public:
    explicit FloodingServer(std::vector<std::uint8_t> chunk, bool repeat = true)
        : chunk_(std::move(chunk)), repeat_(repeat) {
        listener_ = listen_loopback(port);
        if (port == 0) return;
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
        while (!stop_ && !(sent > 0 && !repeat_)) {
            if (chunk_.empty()) break;
            const auto n = send(c, reinterpret_cast<const char*>(chunk_.data()), static_cast<int>(chunk_.size()), kNoSignal);
            if (n <= 0) break;  // the client dropped the connection
            sent += n;
        }
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        close_socket(c);
    }

    std::vector<std::uint8_t> chunk_;
    bool repeat_;
    TestSocket listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// A network port named `name` with what it tells kept: its notes and the
// data it hands on.
struct ListenedPort {
    NetSerialPort port;
    std::vector<std::string> notes;
    std::vector<std::uint8_t> data;
    explicit ListenedPort(const std::string& name) {
        port.set_note_receiver([this](const std::string& note) { notes.push_back(note); });
        port.set_receiver([this](const std::uint8_t* d, std::size_t n) { data.insert(data.end(), d, d + n); });
        port.settings.name = name;
    }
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
        ASSERT_EQ(open_error_box(port.open()), "");
        EXPECT_TRUE(run_until([&] { return !lost.empty(); })) << "still connected after " << server.sent << " bytes";
        EXPECT_EQ(lost, NetSerialPort::kNotReading);
        EXPECT_FALSE(port.is_open());
        port.close();
    }
}

// An rfc2217:// name on a raw TCP port: the server never negotiates, and the
// user is told once what is most likely wrong, whether the port is quiet or
// already sending the detector's bytes.
TEST(NetHostileServer, ARawPortNamedAsRfc2217IsToldOnce) {
    for (const bool sends_data : {false, true}) {
        SCOPED_TRACE(sends_data ? "sending data" : "quiet");
        FloodingServer server(sends_data ? std::vector<std::uint8_t>{0x7E, 0x11, 0x00, 0x7F} : std::vector<std::uint8_t>{},
                              false);
        ASSERT_NE(server.port, 0);
        NetSerialPort port;
        std::vector<std::string> notes;
        port.set_note_receiver([&](const std::string& note) { notes.push_back(note); });
        port.settings.name = "rfc2217://127.0.0.1:" + std::to_string(server.port);
        ASSERT_EQ(open_error_box(port.open()), "");
        ASSERT_TRUE(run_until([&] { return !notes.empty(); }));
        EXPECT_EQ(notes.front(), "no RFC 2217 answer from 127.0.0.1:" + std::to_string(server.port) +
                                     ": if it is a raw TCP port, use tcp://");
        // Past twice the quiet time it has not been said again.
        run_until([] { return false; }, 2 * NetSerialPort::kTelnetQuietMs);
        EXPECT_EQ(notes.size(), 1u);
        EXPECT_TRUE(port.is_open());
        port.close();
    }
}

// A telnet server that answers is not told to be a raw port.
TEST(NetHostileServer, ATelnetServerThatNegotiatesIsNotToldItIsRaw) {
    FloodingServer server({kIac, 251 /* WILL */, 0 /* binary */}, false);
    NetSerialPort port;
    std::vector<std::string> notes;
    port.set_note_receiver([&](const std::string& note) { notes.push_back(note); });
    port.settings.name = "rfc2217://127.0.0.1:" + std::to_string(server.port);
    ASSERT_EQ(open_error_box(port.open()), "");
    ASSERT_TRUE(run_until([&] { return server.sent > 0; }));
    run_until([] { return false; }, 2 * NetSerialPort::kTelnetQuietMs);
    EXPECT_TRUE(notes.empty()) << notes.front();
    port.close();
}

// A subnegotiation far longer than any a server sends swallows the data
// behind it: the user is told once, and what follows its end is data again.
TEST(NetHostileServer, ARunawaySubnegotiationIsToldOnceAndTheDataAfterItPasses) {
    std::vector<std::uint8_t> wire = {kIac, 250 /* SB */, 44};
    wire.resize(wire.size() + 3 * TelnetCodec::kSubnegRunaway, 0x41);
    wire.insert(wire.end(), {kIac, 240 /* SE */, 0x7E, 0x01, 0x7F});
    // and a second one, past the mark too
    wire.insert(wire.end(), {kIac, 250, 44});
    wire.resize(wire.size() + 2 * TelnetCodec::kSubnegRunaway, 0x42);
    wire.insert(wire.end(), {kIac, 240, 0x02});
    FloodingServer server(wire, false);
    ASSERT_NE(server.port, 0);
    ListenedPort listened("rfc2217://127.0.0.1:" + std::to_string(server.port));
    NetSerialPort& port = listened.port;
    const std::vector<std::string>& notes = listened.notes;
    const std::vector<std::uint8_t>& data = listened.data;
    ASSERT_EQ(open_error_box(port.open()), "");
    ASSERT_TRUE(run_until([&] { return data.size() >= 4 && !notes.empty(); }));
    run_until([] { return false; }, 300);  // nothing more comes
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x7E, 0x01, 0x7F, 0x02}));
    EXPECT_EQ(notes, std::vector<std::string>{NetSerialPort::kRunawaySubneg});
    EXPECT_TRUE(port.is_open());
    port.close();
}

// A tcp:// name on a telnet server: its negotiation opens the stream, and
// the user is told once which name to use. A raw server whose data holds
// the same bytes later, inside the stream, is not.
TEST(NetHostileServer, ATelnetServerNamedAsTcpIsToldOnce) {
    constexpr std::uint8_t kWill = 251;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sent;
        bool told;
    };
    const std::vector<std::uint8_t> negotiation = {kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 3, kIac, kDo, 3};
    std::vector<std::uint8_t> frame_then_negotiation = {0x7E, 0x11, 0x00, 0x7F};
    frame_then_negotiation.insert(frame_then_negotiation.end(), negotiation.begin(), negotiation.end());
    const Case cases[] = {
        {"a telnet server, asking over and over", repeated(negotiation, 64), true},
        {"a raw stream with the same bytes after a frame", repeated(frame_then_negotiation, 64), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FloodingServer server(c.sent, false);
        ASSERT_NE(server.port, 0);
        ListenedPort p("tcp://127.0.0.1:" + std::to_string(server.port));
        const std::vector<std::string>& notes = p.notes;
        const std::vector<std::uint8_t>& received = p.data;
        ASSERT_EQ(open_error_box(p.port.open()), "");
        // Every byte reaches the receiver as it was sent, told or not.
        ASSERT_TRUE(run_until([&] { return received.size() >= c.sent.size(); }));
        run_until([&] { return !notes.empty(); }, c.told ? kWaitDeadlineMs : 500);
        EXPECT_EQ(received, c.sent);
        ASSERT_EQ(notes.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(notes.front(), "the server at 127.0.0.1:" + std::to_string(server.port) +
                                         " speaks telnet: use rfc2217://");
        }
        p.port.close();
    }
}

// A port closed while the network thread waits on its socket (a quiet
// connection) ends the connection at once: the server sees it go, and a
// server in front of one device (sredird) lets the device go.
TEST(NetHostileServer, AClosedPortEndsItsConnectionAtOnce) {
    int port = 0;
    const TestSocket listener = listen_loopback(port);
    ASSERT_NE(port, 0);
    std::atomic<bool> ended{false};
    std::atomic<TestSocket> accepted{static_cast<TestSocket>(-1)};
    std::thread server([&] {
        const TestSocket c = accept(listener, nullptr, nullptr);
        if (c == static_cast<TestSocket>(-1)) return;
        accepted = c;
        char b[64];
        while (recv(c, b, sizeof b, 0) > 0) {
        }
        ended = true;
        close_socket(c);
    });
    NetSerialPort p;
    p.settings.name = "tcp://127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(open_error_box(p.open()), "");
    // Quiet for a while: the network thread waits on the socket.
    run_until([] { return false; }, 300);
    p.close();
    EXPECT_TRUE(run_until([&] { return ended.load(); }));
    // A connection that stayed up ends here, so that the server's thread does.
    if (!ended && accepted != static_cast<TestSocket>(-1)) shutdown(accepted, 2);
    shutdown(listener, 2);
    close_socket(listener);
    server.join();
}
