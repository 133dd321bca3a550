#include "present/stream_stop.h"

#include <QEventLoop>
#include <QTimer>

#include "session/client_core.h"

bool stream_stop_begin(ClientCore& core, std::uint64_t& acked_before) {
    acked_before = core.stops_acknowledged();
    return core.stop_stream();
}

bool stream_stop_acknowledged(const ClientCore& core, std::uint64_t acked_before) {
    // The answer is recorded on arrival; the poll acts on it up to 100 ms
    // later.
    return core.stops_acknowledged() != acked_before || core.transactions().reply(slot_wave_stop) == 1;
}

StreamStop stream_stop_end(ClientCore& core, std::uint64_t acked_before) {
    if (stream_stop_acknowledged(core, acked_before)) return StreamStop::stopped;
    core.abandon_stop();
    return StreamStop::no_answer;
}

StreamStop stop_stream(ClientCore& core, int bound_ms) {
    std::uint64_t acked_before = 0;
    if (!stream_stop_begin(core, acked_before)) return StreamStop::quiet;
    // Woken by what ends the wait: the stop's outcome (acknowledged, timed
    // out or not sent), the loss of the port, or the bound.
    QEventLoop loop;
    const auto ended = QObject::connect(&core, &ClientCore::command_ended, &loop, [&](const Outcome& o) {
        if (o.command == Command::wave_stop) loop.quit();
    });
    const auto lost = QObject::connect(&core, &ClientCore::port_lost, &loop, &QEventLoop::quit);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(bound_ms);
    if (!stream_stop_acknowledged(core, acked_before) && core.connected()) loop.exec();
    QObject::disconnect(ended);
    QObject::disconnect(lost);
    return stream_stop_end(core, acked_before);
}
