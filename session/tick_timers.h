// The session's two 100 ms timers and how they share the window's wake-ups.
// `Timer1` is the transaction poll, `Timer2` the waveform timer. Each runs
// only while it has work, so an idle client sleeps; a tick that finds
// nothing to do stops its timer. Their ticks are delivered as posted
// events, so that a box opened by one does not hold up the next.
//
// While data flows the ticks ride on the hand-overs that bring it (see
// handover()): a streaming client is not woken apart for its ticks.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

#include "link/serial_port.h"

class QTimer;

class TickTimers : public QObject {
    Q_OBJECT

public:
    // What a tick runs: the poll (`with_handover`: taken with a hand-over)
    // and the waveform timer's work, as events posted to `context`.
    TickTimers(QObject* context, std::function<void(bool with_handover)> poll, std::function<void()> wave);

    // While data flows the ticks are taken with the hand-overs that bring
    // it, up to this much before their time: about half the read pause, so
    // that the hand-over nearest the tick's time takes it.
    static constexpr int kTickEarlyMs = kReadPauseLiveMs / 2;
    // Pushed back by a hand-over, a timer waits its period and this much
    // more: the next hand-over, one read pause later and a little late, must
    // come before it. A timer that won that race would wake the window apart
    // at every hand-over whose pause is as long as the period.
    static constexpr int kHandoverSlackMs = kTickEarlyMs;

    QTimer* poll_timer() const { return Timer1; }
    QTimer* wave_timer() const { return Timer2; }
    // Tests that tick by hand: stops both timers, and neither starts or
    // stops by itself from then on.
    void drive_by_hand();
    bool by_hand() const { return by_hand_; }

    // Starts an idle timer, in step with the other one if that runs.
    void wake(QTimer* t);
    void wake_poll() { wake(Timer1); }
    void wake_wave() { wake(Timer2); }
    // A tick found nothing more to do: its timer stops (not when ticked by
    // hand).
    void rest(QTimer* t);
    // Data came: the poll has bytes to count out; the ticks due by now, or before the next hand-over could
    // come, are taken in this wake-up, and both timers' own firing is pushed
    // back.
    void handover();
    // A poll tick ran now, however it was started.
    void poll_ticked() { last_tick_ms_ = tick_clock(); }

    // When the poll last ticked, on a monotonic clock in ms (replaced by
    // tests).
    std::function<std::int64_t()> tick_clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };

private:
    int period_of(QTimer* t);
    // Restarts a running timer so that it fires a period and the slack from
    // now; start_timer() starts one on its period.
    void push_back(QTimer* t);
    void start_timer(QTimer* t);
    // When a timer fires: one that ran late by the slack goes on at its
    // period.
    void back_to_period(QTimer* t);

    QObject* context_;
    std::function<void(bool)> poll_;
    std::function<void()> wave_;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    bool by_hand_ = false;
    // The timers' own periods; a timer pushed back by a hand-over runs with
    // its period plus kHandoverSlackMs until it next fires or starts.
    int poll_period_ms_ = 100;
    int wave_period_ms_ = 100;
    std::int64_t last_tick_ms_ = std::numeric_limits<std::int64_t>::min() / 2;
};
