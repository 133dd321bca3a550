// Where received bytes go, straight from the port's hand-over. A connection
// on trial holds them (see Reconnection); otherwise the timers hear of the
// data, and every byte is counted and offered to both assemblers of the line
// (`Comm1ReceiveData`): a good command frame is an answer for the detector
// commands, a stream frame goes by its type to the event log or to waveform
// capture. Once a hand-over's bytes are all through, capture tells its
// listeners of the samples in one batch.
//
// Per byte: no allocation, constant time. Runs on the window thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/command_flows.h"
#include "session/link_session.h"
#include "session/reconnection.h"
#include "session/session_log.h"
#include "session/tick_timers.h"
#include "session/wave_control.h"

class ReceiveRouter {
public:
    ReceiveRouter(LinkSession& link, CommandFlows& flows, WaveControl& wave, SessionLog& log, Reconnection& recovery,
                  TickTimers& timers)
        : link_(link), flows_(flows), wave_(wave), log_(log), recovery_(recovery), timers_(timers) {}

    // One hand-over from the port.
    void receive(const std::uint8_t* data, std::size_t n);
    // The same, the bytes counted and framed only (no trial, no timers).
    void receive_bytes(const std::uint8_t* data, std::size_t n);
    void Comm1ReceiveData(std::uint8_t b);
    // Bytes the port could not keep for a session that fell behind.
    void receive_dropped(std::uint64_t bytes);

private:
    void stream_frame();

    LinkSession& link_;
    CommandFlows& flows_;
    WaveControl& wave_;
    SessionLog& log_;
    Reconnection& recovery_;
    TickTimers& timers_;
    // A sample came to a stream that was silent: the waveform timer has
    // work again.
    bool stream_woke_ = false;
};
