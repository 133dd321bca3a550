/*
 * Tracks the connection, counts traffic and passes received bytes to the two assemblers. Every way
 * of opening ends in after_attempt(), the only place that sets connected_.
 */
#include "session/link_session.h"

OpenError LinkSession::open() { return after_attempt(port_->open()); }

bool LinkSession::begin_open(OpenError& error) {
    // Still opening: connected_ stays as it is until opened() brings the result.
    if (port_->begin_open(error)) return true;
    error = after_attempt(std::move(error));
    return false;
}

OpenError LinkSession::reopen() { return after_attempt(port_->reopen()); }

OpenError LinkSession::after_attempt(OpenError error) {
    if (error.failed()) return error;
    connected_ = true;
    stream_rx_.reset();
    return {};
}

void LinkSession::close() {
    if (connected_) port_->close();
    connected_ = false;
}

bool LinkSession::feed_stream(std::uint8_t b) {
    // Counted only here, because feed_command() is offered the same byte and would count it twice.
    ++rx_count_;
    if (!stream_feed(stream_rx_, b)) return false;
    ++stream_frames_;
    return true;
}

bool LinkSession::feed_command(std::uint8_t b) {
    if (!command_feed(cmd_rx_, b)) return false;
    ++cmd_frames_;
    return true;
}

void LinkSession::reset_frames() {
    cmd_rx_.reset();
    stream_rx_.reset();
}

bool LinkSession::send(std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    std::uint8_t wire[kMaxWireFrame];
    const std::size_t len = build_command_frame(code, payload, n, wire);
    std::size_t sent = 0;
    while (sent < len && port_->write_byte(wire[sent])) ++sent;
    // If the port refuses the seventh of ten bytes, six are counted and the result is false.
    tx_count_ += static_cast<std::int64_t>(sent);
    return sent == len;
}
