/*
 * Offers each received byte to the stream assembler, then to the command assembler, and acts on a
 * completed frame before taking the next byte.
 */
#include "session/receive_router.h"

#include <QString>

void ReceiveRouter::receive(const std::uint8_t* data, std::size_t n) {
    if (recovery_.hold(data, n)) return;
    if (n > 0) timers_.handover();
    receive_bytes(data, n);
    if (stream_woke_) timers_.wake_wave();
}

void ReceiveRouter::receive_bytes(const std::uint8_t* data, std::size_t n) {
    // Cleared per hand-over and only set within the loop, so one waking sample among many is
    // enough, and receive() wakes the timer once.
    stream_woke_ = false;
    for (std::size_t i = 0; i < n; ++i) Comm1ReceiveData(data[i]);
    wave_.end_handover();
}

void ReceiveRouter::Comm1ReceiveData(std::uint8_t b) {
    // The command assembler gets the byte even when it has just completed a stream frame.
    if (link_.feed_stream(b)) stream_frame();
    if (link_.feed_command(b)) {
        const CommandAssembler& rx = link_.command_frame();
        flows_.answer(rx.code, rx.buf.data(), rx.payload_count);
    }
}

void ReceiveRouter::stream_frame() {
    StreamAssembler& rx = link_.stream_frame();
    switch (stream_frame_kind(rx.buf[1])) {
        case StreamFrameKind::event:
            log_.event_record(rx.buf.data(), rx.length);
            break;
        case StreamFrameKind::sample:
            if (wave_.sample(rx)) stream_woke_ = true;
            break;
        case StreamFrameKind::quiet:
        case StreamFrameKind::other:
            break;
    }
    log_.limit();
}

void ReceiveRouter::receive_dropped(std::uint64_t bytes) {
    // The loss is both counted and logged; the note adds a line, so the limit is checked here too.
    link_.add_dropped(bytes);
    log_.note(QStringLiteral("Receive buffer full: %1 bytes lost").arg(bytes));
    log_.limit();
}
