// The line of a session: the port, whether it is connected, the byte
// counters, and the two assemblers every received byte is offered to. No
// view: the session shows what this counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/frame_codec.h"
#include "link/serial_port.h"

class LinkSession {
public:
    explicit LinkSession(SerialPort* port) : port_(port) {}

    SerialPort& port() { return *port_; }
    const SerialPort& port() const { return *port_; }

    bool connected() const { return connected_; }
    // Opens the port: nothing failed once connected. A new connection
    // starts with no half-received stream frame.
    OpenError open();
    // The same without waiting: true while the port goes on opening, and
    // opened() takes its result when it comes; false when done already,
    // the error (or nothing, connected) in `error`.
    bool begin_open(OpenError& error);
    OpenError opened(OpenError error) { return after_attempt(std::move(error)); }
    // The same for an automatic reconnection: never keeps the thread
    // waiting (a network port answers "not yet" and goes on connecting).
    OpenError reopen();
    // Closes an open connection (after a loss, the port has let go already).
    void close();

    // One received byte is counted and offered to the stream assembler,
    // then (once the session has handled a stream frame it completed) to
    // the command assembler. Each is true when it completed a frame: a
    // stream frame whatever its type, a command frame with a good check
    // value.
    bool feed_stream(std::uint8_t b);
    bool feed_command(std::uint8_t b);
    const CommandAssembler& command_frame() const { return cmd_rx_; }
    StreamAssembler& stream_frame() { return stream_rx_; }
    const StreamAssembler& stream_frame() const { return stream_rx_; }
    // Drops a half-received answer (a request is about to go out).
    void reset_command() { cmd_rx_.reset(); }
    // Drops everything half-received (the line is gone).
    void reset_frames();

    // Hands the frame to the port byte by byte until it refuses one; the
    // bytes handed over stay sent and counted. True when all of them went.
    bool send(std::uint8_t code, const std::uint8_t* payload, std::size_t n);

    // 64-bit: a 32-bit count overflows after about two days at 115200 baud.
    std::int64_t rx_count() const { return rx_count_; }
    std::int64_t tx_count() const { return tx_count_; }
    void clear_counts() { rx_count_ = tx_count_ = 0; }
    std::int64_t stream_frames() const { return stream_frames_; }
    std::int64_t command_frames() const { return cmd_frames_; }
    // Received bytes lost to a session that fell too far behind.
    std::uint64_t dropped() const { return dropped_; }
    void add_dropped(std::uint64_t bytes) { dropped_ += bytes; }

private:
    // What follows an attempt: `error` as it came, or a new connection.
    OpenError after_attempt(OpenError error);

    SerialPort* port_;
    bool connected_ = false;
    CommandAssembler cmd_rx_;
    StreamAssembler stream_rx_;
    std::int64_t rx_count_ = 0;
    std::int64_t tx_count_ = 0;
    std::int64_t stream_frames_ = 0;
    std::int64_t cmd_frames_ = 0;
    std::uint64_t dropped_ = 0;
};
