// What the client needs of its serial port. The session core talks to this
// interface only; tests plug in an in-memory peer, the window and loopctl a
// real port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/open_error.h"

// Line settings: only name and baud rate are the user's. The rest are fixed:
// 8 data bits, no parity, 1 stop bit, no flow control, DTR and RTS inactive.
// How long a port that reads on a thread of its own lets received bytes
// gather in the device after a read before it reads again: while the
// waveform is drawn live (each burst reaches the screen in the wake-up that
// received it, within the eye's latency), and while nothing shows the bytes
// at once (the Rx count and the poll look ten times a second).
inline constexpr int kReadPauseLiveMs = 33;
inline constexpr int kReadPauseQuietMs = 100;

// A port as the platform describes it. The serial number and the vendor and
// product ids are empty or 0 where the platform does not tell them (a
// pseudo-terminal, a built-in port).
struct PortId {
    std::string name;
    std::string serial;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// How long a network port may take to connect by default. On a link of
// 2 s round trip that loses a few per cent of its packets, a lost SYN (or
// SYN-ACK) costs TCP its initial 1 s timer, the next 2 s more, the one
// after that 4 s: SYNs go out at 0, 1, 3 and 7 s and the last of them is
// answered by about 9 s. 15 s lets the fourth try through with room for
// the name's look-up and a slow answer; a server that does not answer at
// all costs a fleet this once, as all connect at the same time.
inline constexpr int kDefaultConnectTimeoutMs = 15000;

struct SerialSettings {
    std::string name;
    int baud = 9600;
    int data_bits = 8;
    int stop_bits = 1;
    bool parity = false;
    // How long a port that connects (a network port) may take to do so,
    // name resolution included; ports that open at once ignore it.
    int connect_timeout_ms = kDefaultConnectTimeoutMs;
};

// What ended a connection, where the port knows more than its reason says.
enum class PortLoss : std::uint8_t {
    other,
    // A device server took the connection only to say that another client
    // holds its port, and closed it: the detector is someone else's for now.
    in_use,
};

class SerialPort {
public:
    using ReceiveFn = std::function<void(const std::uint8_t* data, std::size_t n)>;
    using DroppedFn = std::function<void(std::uint64_t bytes)>;
    using LostFn = std::function<void(const std::string& reason)>;
    using NoteFn = std::function<void(const std::string& note)>;
    using OpenedFn = std::function<void(const OpenError& error)>;

    virtual ~SerialPort() = default;

    SerialSettings settings;

    // Opens the port named by settings.name with the settings: nothing
    // failed, or why not.
    virtual OpenError open() = 0;
    // Opens as open() does, without keeping the caller's thread waiting:
    // false when it is done already, its result (as open()'s) in `error`;
    // true when it goes on (a network port resolves the name and connects),
    // and the opened receiver is told the result later, on the thread that
    // made the port, unless close() comes first, which abandons it. A port
    // that opens at once opens here.
    virtual bool begin_open(OpenError& error) {
        error = open();
        return false;
    }
    // Opens again after a loss, as the automatic reconnection does: like
    // open(), but never keeps the window thread waiting. A port that takes
    // time to come up (a network connection) answers "not yet" and gets on
    // with it on the next call (OpenError::Kind::under_way).
    virtual OpenError reopen() { return open(); }
    // Whether a port that opens has its device on the line. A local port
    // does; a device server accepts connections with nothing behind it (the
    // adapter behind it unplugged), so the automatic reconnection counts such
    // a connection only once it has held, and paces its attempts.
    virtual bool open_shows_device() const { return true; }
    // A reopen() that answered "not yet" goes on: the next call follows it
    // instead of starting another.
    virtual bool reopen_under_way() const { return false; }
    // Closes the port, or abandons an open begun and not yet ended;
    // nothing happens when it is neither.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // Queues one byte for sending; false when it cannot be queued (the port
    // is not open).
    virtual bool write_byte(std::uint8_t b) = 0;
    // See kReadPauseLiveMs. Ports that read otherwise ignore it.
    virtual void set_read_pause_ms(int ms) { (void)ms; }
    // The ports of this kind present now, for finding a lost port again:
    // `watched` among them whenever a port of that name exists, listed by
    // the platform or not; an empty `watched` asks for every port with its
    // ids. A kind that cannot tell (the in-memory port) lists none, so a
    // lost port of that kind is not found again by itself.
    virtual std::vector<PortId> ports_present(const std::string& watched) const {
        (void)watched;
        return {};
    }

    // Received bytes, delivered on the thread that made the port (the
    // window's, or loopctl's main thread), in order. The receiver
    // presents them to the assemblers one at a time.
    void set_receiver(ReceiveFn fn) { receiver_ = std::move(fn); }
    // Told on the window thread, once the window has caught up, how many
    // received bytes were lost because it fell too far behind.
    void set_dropped_receiver(DroppedFn fn) { dropped_ = std::move(fn); }
    // Told on the window thread that the port is gone (cable pulled, adapter
    // removed, peer hung up), with the system's reason, after the last bytes
    // received before the loss have been delivered. The port is closed by
    // then: is_open() is false and the device name is free again.
    void set_lost_receiver(LostFn fn) { lost_ = std::move(fn); }
    // What ended the connection last told lost; `other` before any loss.
    PortLoss last_loss() const { return last_loss_; }
    // Told on the window thread of something about the line the event log
    // should show (a device server that keeps its own line settings).
    void set_note_receiver(NoteFn fn) { note_ = std::move(fn); }
    // Told on the window thread how an open that begin_open() left under
    // way ended, as open() tells it.
    void set_opened_receiver(OpenedFn fn) { opened_ = std::move(fn); }

protected:
    void deliver(const std::uint8_t* data, std::size_t n) {
        if (receiver_) receiver_(data, n);
    }
    void report_dropped(std::uint64_t bytes) {
        if (dropped_) dropped_(bytes);
    }
    void report_lost(const std::string& reason, PortLoss cause = PortLoss::other) {
        last_loss_ = cause;
        if (lost_) lost_(reason);
    }
    void report_note(const std::string& note) {
        if (note_) note_(note);
    }
    void report_opened(const OpenError& error) {
        if (opened_) opened_(error);
    }

private:
    ReceiveFn receiver_;
    DroppedFn dropped_;
    LostFn lost_;
    NoteFn note_;
    OpenedFn opened_;
    PortLoss last_loss_ = PortLoss::other;
};
