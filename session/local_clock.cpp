#include "session/local_clock.h"

QDateTime LocalClock::at(qint64 utc_ms) {
    // Whole minutes since the epoch, rounded down before 1970 too.
    const qint64 minute = utc_ms >= 0 ? utc_ms / 60000 : -((-utc_ms + 59999) / 60000);
    if (minute != minute_) {
        offset_s_ = QDateTime::fromMSecsSinceEpoch(utc_ms, Qt::LocalTime).offsetFromUtc();
        minute_ = minute;
    }
    return QDateTime::fromMSecsSinceEpoch(utc_ms, Qt::OffsetFromUTC, offset_s_);
}
