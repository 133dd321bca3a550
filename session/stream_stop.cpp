#include "session/stream_stop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "session/client_core.h"

StreamStop stop_stream(ClientCore& core, int bound_ms) {
    if (!core.connected() || (!core.wave_running() && !core.wave_active())) return StreamStop::quiet;
    const std::uint64_t acked_before = core.stops_acknowledged();
    const std::uint8_t payload[1] = {0x00};
    core.send_request(slot_wave_stop, cmd_wave_stop, payload, 1);
    // The answer is recorded on arrival; the poll acts on it up to 100 ms
    // later.
    auto acked = [&] {
        return core.stops_acknowledged() != acked_before || core.transactions().reply(slot_wave_stop) == 1;
    };
    auto done = [&] { return acked() || !core.connected(); };

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= bound_ms) loop.quit();
    });
    tick.start();
    if (!done()) loop.exec();
    if (acked()) return StreamStop::stopped;
    core.forget_request(slot_wave_stop);
    return StreamStop::no_answer;
}
