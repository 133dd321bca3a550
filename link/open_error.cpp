#include "link/open_error.h"

const char* open_error_head(OpenError::Kind kind) {
    switch (kind) {
    case OpenError::Kind::none: return "";
    case OpenError::Kind::already_open: return "This serial port already opened";
    case OpenError::Kind::cannot_open:
    case OpenError::Kind::in_use: return "Error opening serial port";
    case OpenError::Kind::comm_buffer: return "Cannot setup comm buffer";
    case OpenError::Kind::no_event: return "Unable to create event";
    case OpenError::Kind::no_read_thread: return "Unable to create read thread";
    case OpenError::Kind::under_way: return "connecting";
    }
    return "";
}

std::string open_error_box(const OpenError& e) {
    std::string text = open_error_head(e.kind);
    // A reason without a port is not shown.
    if (!e.port.empty()) text.append("\r\n\r\n").append(e.port).append(": ").append(e.reason);
    return text;
}

std::string open_error_reason(const OpenError& e) {
    return e.reason.empty() ? std::string(open_error_head(e.kind)) : e.reason;
}
