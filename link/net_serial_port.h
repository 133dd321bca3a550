// A detector behind a serial device server, reached over TCP: the port
// names rfc2217://HOST:PORT (telnet with the COM-PORT-OPTION: the client
// sets the server's line to its baud rate, 8N1, no flow control) and
// tcp://HOST:PORT (raw: bytes as they are, the line set up on the server).
//
// Plain sockets, the same code on Linux and Windows, served by the one
// network thread of the process (net::IoLoop) with every other network
// port: a quiet connection costs nothing but its socket, and a lone frame
// is read there and handed over at once. When a second read follows
// closely (a stream), the window thread takes the connection's reading
// steps (socket, telnet decoding, answers) itself, every read pause
// (set_read_pause_ms), and hands the data on in the same wake-up, so that a
// busy stream wakes one thread some thirty or ten times a second, never
// once per segment and never two threads per hand-over. The network thread
// stays the backstop: if the window has not read for kBackstopMs (a modal
// box, a slow disk), it reads. The kernel's socket buffer holds what
// arrives between reads, and the same hand-over as the serial port's keeps
// what a stalled window has not taken yet. Once a pause finds nothing the
// stream has ended and the network thread watches the socket again.
//
// open() connects within the time limit (settings.connect_timeout_ms, 15 s
// unless told otherwise) or gives the reason; begin_open() does the same on
// the network thread (a host name is looked up on a short-lived thread of
// its own first: the resolver blocks) and tells the result on the window
// thread, so that neither the window nor a fleet of detectors waits on one
// connection at a time. After a loss the
// session's automatic reconnection calls reopen(), which never keeps the
// window thread more than a few milliseconds: each call starts a connection
// or looks at the one under way. How often to try is the session's to pace:
// a server accepts connections while nothing is behind it.
//
// A connection the server closes or that fails is a lost port, told with the
// reason after the last bytes received. Until the server has taken or
// refused the COM-PORT-OPTION (at most kSettleMs), the client's data waits,
// so that the first command goes out at the chosen rate. A refusal is told
// to the note receiver once.
//
// A device server lets one client at a time at its port: a second one is
// let in, told so in a line of text, and shown the door. A connection that
// ends having received nothing but that line is lost as PortLoss::in_use,
// so that a caller can tell a detector someone else is reading from one
// that is gone.
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/device_port.h"
#include "link/net_io_loop.h"
#include "link/net_port_name.h"
#include "link/net_socket.h"
#include "link/telnet_codec.h"

class NetSerialPort : public DevicePort, private net::IoLoop::Client {
public:
    // How often a connection under way is looked at besides its socket's
    // news (WSAPoll of older Windows does not tell a refused connection).
    static constexpr int kConnectLookMs = 100;
    // How long reopen() waits on a connection under way.
    static constexpr int kReopenWaitMs = 10;
    static constexpr int kSettleMs = 1000;
    // Telnet answers and data not yet taken by the server. A server that
    // keeps asking and never reads would otherwise grow the client without
    // bound; past this the connection is dropped as lost.
    static constexpr std::size_t kMaxUnsent = 64 * 1024;
    static constexpr const char* kNotReading = "the server sends requests but does not read the answers";
    // An rfc2217:// server that has sent no telnet command this long after
    // the connection is told to be most likely a raw TCP port.
    static constexpr int kTelnetQuietMs = 1000;
    // Told once per connection when a tcp:// server opens with telnet
    // negotiation: "the server at HOST:PORT speaks telnet: use rfc2217://".
    static std::string telnet_on_raw_note(const std::string& where) {
        return "the server at " + where + " speaks telnet: use rfc2217://";
    }
    static constexpr const char* kRunawaySubneg =
        "the server sends a telnet subnegotiation that does not end: the data in it is lost";

    // Whether `data`, everything a connection received before it ended, is
    // a device server's word that another client holds the port (ser2net's
    // "Port already in use", with its line end).
    static bool says_port_in_use(std::string_view data);
    // Longer than any such word: a connection that received more is not
    // watched any further.
    static constexpr std::size_t kRefusalMax = 64;

    // Must be constructed on the window thread.
    NetSerialPort();
    ~NetSerialPort() override;

    bool begin_open(OpenError& error) override;
    OpenError reopen() override;
    // Also abandons a connection under way.
    void close() override;
    // A network port has nothing to list: whether its server is back shows
    // only by connecting, which reopen() does without blocking.
    std::vector<PortId> ports_present(const std::string& watched) const override {
        if (watched.empty()) return {};
        return {PortId{watched, {}, 0, 0}};
    }
    // A server accepts connections with nothing behind it.
    bool open_shows_device() const override { return false; }
    bool reopen_under_way() const override { return pending_ != net::kNoSocket; }

    // Reads that brought data on the network thread and on the window
    // thread since the port was made (tests and benchmarks).
    std::uint64_t loop_reads() const { return loop_reads_.load(); }
    std::uint64_t window_reads() const { return window_reads_.load(); }
    // Whether the window thread reads a stream now.
    bool window_reading() const { return window_reads_stream(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Connecting;

    // Window thread: the addresses of a connection begun by begin_open()
    // are known; it goes on on the network thread.
    void resolved(const std::shared_ptr<Connecting>& attempt);
    // Window thread: what a connection begun by begin_open() came to.
    void connect_ended(const std::shared_ptr<Connecting>& attempt);
    // Abandons a connection begun by begin_open(): whatever of it is left
    // closes by itself.
    void abandon_connecting();

    // Resolves the name and connects within the time limit.
    OpenError open_device() override;
    // A fresh connection: the telnet negotiation starts over, and the
    // client's data waits for it.
    void prepare_reader() override;
    // Has the network thread serve the connection.
    OpenError start_reader() override;
    // No more steps of this connection once it returns.
    void stop_reader() override;
    void release_device() override;
    PortLoss loss_cause() const override { return held_elsewhere_.load() ? PortLoss::in_use : PortLoss::other; }
    void wake_reader() override;
    std::size_t encode(std::uint8_t b, std::uint8_t out[2]) const override;

    // Window thread: takes over a connected socket and has the network
    // thread serve it.
    OpenError start(net::Socket s);
    // The thread that steps (the network thread, or the window thread reading
    // a stream): one turn of the connection (send, receive, pause);
    // what to wait for next.
    net::IoLoop::Want step() override;
    // The thread that steps: sends what is queued; false with the reason on failure.
    bool flush_tx(bool hold_data, std::string& error);
    // The thread that steps: decodes what was received in place, the data to the
    // first `data_len` bytes of `buf`; false when the answers it owes pile
    // up past kMaxUnsent (the data before that point is kept).
    bool take_received(std::uint8_t* buf, std::size_t n, std::size_t& data_len);
    // The thread that steps: keeps the first data of the connection, for
    // says_port_in_use().
    void watch_first_data(const std::uint8_t* data, std::size_t n);
    // The thread that steps: the connection ended (the server closed it, or
    // a send or receive failed, as after a server's close with our data
    // unread); lost as in use when all it brought was a refusal.
    void end_connection(const std::string& error);
    // Ends the steps and closes the socket of the connection.
    void release_connection();
    void drop_pending();
    // Posts a note to the window thread, unless the port is closed by then.
    void post_note(const std::string& text);
    // Window thread, every read pause while it reads the stream: one step
    // of the connection, and what it read handed on in the same wake-up.
    bool read_stream_on_window() override;

    std::unique_ptr<QObject> note_ctx_;  // lives on the window thread
    NetPortName name_;
    bool telnet_ = false;
    net::Socket sock_ = net::kNoSocket;
    bool served_ = false;  // by the network thread
    std::atomic<unsigned> generation_{0};

    // Window thread: the addresses last resolved, and a connection reopen()
    // has under way.
    std::string resolved_for_;
    std::vector<net::Address> addresses_;
    net::Socket pending_ = net::kNoSocket;
    // A connection begun by begin_open() and not ended yet.
    std::shared_ptr<Connecting> connecting_;
    // begin_open() takes the result of a connection that ended within it.
    bool in_begin_open_ = false;
    OpenError attempt_error_;
    std::size_t pending_index_ = 0;
    Clock::time_point pending_since_{};

    std::atomic<std::uint64_t> loop_reads_{0};
    std::atomic<std::uint64_t> window_reads_{0};

    // Of the thread that steps the connection: the network thread, or the
    // window thread in its step_here() (one step at a time either way), or
    // the window thread while not served.
    bool on_window_step_ = false;  // this step is the window thread's
    TelnetCodec codec_;
    std::vector<std::uint8_t> tx_out_;
    std::size_t tx_done_ = 0;
    bool tx_blocked_ = false;
    bool refusal_told_ = false;
    bool runaway_told_ = false;
    bool quiet_told_ = false;
    // tcp://: whether the server opened with telnet negotiation.
    TelnetOpening opening_;
    // The data received so far, while it is no longer than kRefusalMax.
    std::string first_data_;
    bool past_first_data_ = false;
    // Set before the loss of a connection the server refused as in use.
    std::atomic<bool> held_elsewhere_{false};
    Clock::time_point settle_until_{};
    Clock::time_point quiet_until_{};
    Clock::time_point pause_until_{};
};
