// Leaving a detector as it was found: a stream this session saw running is
// told to stop, and the acknowledgement is waited for, within a bound, before
// the caller lets the detector go (the window closes) or needs it quiet (a
// loopctl command).
#pragma once

class ClientCore;

enum class StreamStop {
    quiet,      // nothing to stop: not connected, or no stream seen
    stopped,    // the stop request was acknowledged
    no_answer,  // no acknowledgement within the bound (or the port was lost)
};

// Sends the stop request (code 81) when the monitor runs or sample frames
// came within the last 1.1 s, then runs the event loop until it is
// acknowledged or `bound_ms` has passed. Without an answer the request is
// forgotten: no time-out box follows it later.
StreamStop stop_stream(ClientCore& core, int bound_ms);
