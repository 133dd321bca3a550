// Leaving a detector as it was found: a stream this session saw running is
// told to stop, and the acknowledgement is waited for, within a bound, before
// the caller lets the detector go (the window closes) or needs it quiet (a
// loopctl command).
#pragma once

#include <cstdint>

class ClientCore;

enum class StreamStop {
    quiet,      // nothing to stop: not connected, or no stream seen
    stopped,    // the stop request was acknowledged
    no_answer,  // no acknowledgement within the bound (or the port was lost)
};

// Sends the stop request (code 81) when the monitor runs or sample frames
// came within the last 1.1 s, then runs the event loop until its outcome
// comes, the port is lost or `bound_ms` has passed. Without an answer the
// request is forgotten: no time-out box follows it later.
StreamStop stop_stream(ClientCore& core, int bound_ms);

// The same in two halves, for a caller that waits on its own event loop
// (loopctl, with many detectors on one loop). begin sends the request when
// a stream was seen and gives what `acknowledged` compares against; false
// when there is nothing to stop.
bool stream_stop_begin(ClientCore& core, std::uint64_t& acked_before);
bool stream_stop_acknowledged(const ClientCore& core, std::uint64_t acked_before);
// After the wait: whether it was acknowledged; an unanswered request is
// forgotten, as stop_stream does.
StreamStop stream_stop_end(ClientCore& core, std::uint64_t acked_before);
