/*
 * Spaces out reconnection attempts by keeping a failure count and the earliest time of the next
 * try. A failure, or the loss of a short connection, lengthens the wait; reset() or a long-held
 * connection clears it. Both stored times come from `clock`, so reset() must follow when `clock`
 * is replaced.
 */
#include "session/reconnect_policy.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <memory>

ReconnectPolicy::ReconnectPolicy() {
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    clock = [started] { return started->elapsed(); };
    random = [] { return QRandomGenerator::global()->generateDouble(); };
    // Must come after `clock` is set, since reset() calls it.
    reset();
}

void ReconnectPolicy::reset() {
    failures_ = 0;
    next_ = clock();
    connected_at_ = next_;
}

qint64 ReconnectPolicy::step_ms(int failures) {
    if (failures <= 0) return 0;
    // 2^5 s is past the cap already: no shift runs away.
    const int doublings = std::min(failures - 1, 5);
    // One failure gives 1000 ms and five give 16000; six give 32000, which is cut to 30000.
    return std::min(kFirstWaitMs << doublings, kMaxWaitMs);
}

void ReconnectPolicy::failed() {
    ++failures_;
    const double step = static_cast<double>(step_ms(failures_));
    const double r = std::clamp(random(), 0.0, 1.0);
    // With r = 0.75, a 4000 ms step becomes 4000 * 1.05 = 4200 ms.
    const double wait = step * (1.0 + kJitter * (2.0 * r - 1.0));
    next_ = clock() + std::min(static_cast<qint64>(std::llround(wait)), kMaxWaitMs);
}

void ReconnectPolicy::lost() {
    if (held_ms() >= kHeldMs) {
        failures_ = 0;
        next_ = clock();
        return;
    }
    failed();
}
