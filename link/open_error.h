// Why a port did not open, as data: the front ends word it each their own
// way. The window shows the serial component's box ("Error opening serial
// port", then the port and the system's reason); loopctl names the port the
// way the user gave it and adds only the reason.
#pragma once

#include <cstdint>
#include <string>

struct OpenError {
    enum class Kind : std::uint8_t {
        none,            // it opened
        already_open,    // the port is open already
        cannot_open,     // missing, refused, timed out: `reason` says
        // Held by another program (a lock, an exclusive open): nothing is
        // wrong with the port, it is someone else's for now. The window
        // words it as cannot_open; a survey tells it apart.
        in_use,
        comm_buffer,     // the driver refused its buffers
        no_event,        // the system has no event object to spare
        no_read_thread,  // the system has no thread to spare
        under_way,       // a reconnection still connecting: try again later
    };

    Kind kind = Kind::none;
    // The port as the system names it ("COM7", "/dev/ttyUSB0",
    // "10.0.0.5:4001"); empty when the kind says all.
    std::string port;
    // The system's word ("Connection refused"), or empty.
    std::string reason;

    bool failed() const { return kind != Kind::none; }
    bool operator==(const OpenError&) const = default;

    static OpenError cannot(std::string port, std::string reason) {
        return {Kind::cannot_open, std::move(port), std::move(reason)};
    }
    static OpenError held(std::string port, std::string reason) {
        return {Kind::in_use, std::move(port), std::move(reason)};
    }
    static OpenError of(Kind k) { return {k, {}, {}}; }
};

// The serial component's own text for the kind: "This serial port already
// opened", "Error opening serial port", "Cannot setup comm buffer", ...;
// empty for none.
const char* open_error_head(OpenError::Kind kind);

// The window's box text: the head, then, when the port is named, a blank
// line and "PORT: REASON", so that a user who lacks the right to the device
// (not in the dialout group, another program holding it) can tell.
std::string open_error_box(const OpenError& e);

// One line, for logs and loopctl: the reason when there is one, else the
// head ("Connection refused", "This serial port already opened").
std::string open_error_reason(const OpenError& e);
