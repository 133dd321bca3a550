// The line-level entries of the session core that no front end calls: a
// frame sent by hand, a request armed by hand, a byte received, bytes lost.
// Tests drive the core through them where the line itself is under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "session/client_core.h"

class ClientCoreProbe {
public:
    static void send_frame(ClientCore& c, std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
        c.line_.uart_send_frame(code, payload, n);
    }
    static void send_request(ClientCore& c, int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
        c.line_.send_request(slot, code, payload, n);
    }
    // One byte as a hand-over of its own.
    static void receive_byte(ClientCore& c, std::uint8_t b) { c.router_.receive_bytes(&b, 1); }
    static void receive_dropped(ClientCore& c, std::uint64_t bytes) { c.router_.receive_dropped(bytes); }
    // The clock the poll's ticks are timed by, in ms.
    static void set_tick_clock(ClientCore& c, std::function<std::int64_t()> clock) { c.timers_.tick_clock = std::move(clock); }
};
