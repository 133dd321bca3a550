/*
 * Stops a running stream and waits for the acknowledgement in three steps: begin sends the
 * request, a check is repeated, and end turns the state into a result. The steps are tied together
 * by the acknowledgement count taken at the start. stop_stream() runs them around a local event
 * loop, so other events are handled during the wait.
 */
#include "session/stream_stop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "session/client_core.h"

bool stream_stop_begin(ClientCore& core, std::uint64_t& acked_before) {
    if (!core.connected() || (!core.wave_running() && !core.wave_active())) return false;
    // Taken before sending, so that an acknowledgement of this request shows as a changed count.
    acked_before = core.stops_acknowledged();
    const std::uint8_t payload[1] = {0x00};
    core.send_request(slot_wave_stop, cmd_wave_stop, payload, 1);
    return true;
}

bool stream_stop_acknowledged(const ClientCore& core, std::uint64_t acked_before) {
    // The answer is recorded on arrival; the poll acts on it up to 100 ms
    // later.
    return core.stops_acknowledged() != acked_before || core.transactions().reply(slot_wave_stop) == 1;
}

StreamStop stream_stop_end(ClientCore& core, std::uint64_t acked_before) {
    if (stream_stop_acknowledged(core, acked_before)) return StreamStop::stopped;
    core.forget_request(slot_wave_stop);
    return StreamStop::no_answer;
}

StreamStop stop_stream(ClientCore& core, int bound_ms) {
    std::uint64_t acked_before = 0;
    if (!stream_stop_begin(core, acked_before)) return StreamStop::quiet;
    // A lost connection ends the wait early, as no answer can come; stream_stop_end() then reports
    // no_answer unless the acknowledgement was already seen.
    auto done = [&] { return stream_stop_acknowledged(core, acked_before) || !core.connected(); };

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // The bound is checked only at a tick, so the wait can run slightly past it.
        if (done() || clock.elapsed() >= bound_ms) loop.quit();
    });
    tick.start();
    if (!done()) loop.exec();
    return stream_stop_end(core, acked_before);
}
