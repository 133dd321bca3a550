// The local time that stamps the log's lines. Qt's local time looks the
// system's time zone up afresh on every call (on Linux, tzset() stats
// /etc/localtime each time), a few per cent of what a lone event line
// costs. The offset from UTC changes only at a whole minute of UTC (summer
// time, and any zone in use today), so it is looked up once a minute and
// added to the clock's reading in between; a change of the system's zone
// while the program runs shows from the next minute on.
#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <limits>

class LocalClock {
public:
    // The local date and time at `utc_ms` milliseconds since the epoch.
    QDateTime at(qint64 utc_ms);
    QDateTime now() { return at(QDateTime::currentMSecsSinceEpoch()); }

private:
    qint64 minute_ = std::numeric_limits<qint64>::min();
    int offset_s_ = 0;
};
