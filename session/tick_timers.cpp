#include "session/tick_timers.h"

#include <QTimer>

TickTimers::TickTimers(QObject* context, std::function<void(bool)> poll, std::function<void()> wave)
    : context_(context), poll_(std::move(poll)), wave_(std::move(wave)) {
    Timer1 = new QTimer(this);
    Timer1->setInterval(poll_period_ms_);
    // A timer that fired goes on at its period, however far the last
    // hand-over pushed it (the ticks a hand-over posts leave it alone).
    connect(Timer1, &QTimer::timeout, this, [this] { back_to_period(Timer1); });
    connect(Timer1, &QTimer::timeout, context_, [this] { poll_(false); }, Qt::QueuedConnection);
    Timer2 = new QTimer(this);
    Timer2->setInterval(wave_period_ms_);
    connect(Timer2, &QTimer::timeout, this, [this] { back_to_period(Timer2); });
    connect(Timer2, &QTimer::timeout, context_, [this] { wave_(); }, Qt::QueuedConnection);
}

void TickTimers::drive_by_hand() {
    by_hand_ = true;
    Timer1->stop();
    Timer2->stop();
}

void TickTimers::wake(QTimer* t) {
    if (by_hand_ || t->isActive()) return;
    // Both in step: while both run, one wake-up serves both ticks.
    QTimer* other = t == Timer1 ? Timer2 : Timer1;
    start_timer(t);
    if (other->isActive()) start_timer(other);
}

void TickTimers::rest(QTimer* t) {
    if (!by_hand_) t->stop();
}

int TickTimers::period_of(QTimer* t) {
    int& period = t == Timer1 ? poll_period_ms_ : wave_period_ms_;
    // Whoever set another interval (a test that ticks faster) set the period.
    if (t->interval() != period + kHandoverSlackMs) period = t->interval();
    return period;
}

void TickTimers::start_timer(QTimer* t) { t->start(period_of(t)); }

void TickTimers::push_back(QTimer* t) { t->start(period_of(t) + kHandoverSlackMs); }

void TickTimers::back_to_period(QTimer* t) {
    const int period = period_of(t);
    if (!by_hand_ && t->isActive() && t->interval() != period) t->setInterval(period);
}

void TickTimers::handover() {
    if (by_hand_) return;
    // The bytes are counted out by the poll.
    wake(Timer1);
    // The new Rx count then reaches the screen in the plot's repaint. The
    // ticks are posted ahead of that repaint, as the timers post theirs, so
    // that a box opened by a tick does not stop the next one. When the data
    // stops, the timers tick on their own again.
    const bool due = tick_clock() - last_tick_ms_ >= period_of(Timer1) - kTickEarlyMs;
    push_back(Timer1);
    if (Timer2->isActive()) push_back(Timer2);
    if (!due) return;
    last_tick_ms_ = tick_clock();
    QMetaObject::invokeMethod(context_, [this] { poll_(true); }, Qt::QueuedConnection);
    if (Timer2->isActive()) QMetaObject::invokeMethod(context_, [this] { wave_(); }, Qt::QueuedConnection);
}
