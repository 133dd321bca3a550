// The event log as the session keeps it: every line it adds (event records
// of the stream and its own notes on the connection), counted towards the
// limit at which the shown log is cleared, stamped by one clock in one
// format. The lines and the clearing go out through `append` and `cleared`.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "session/local_clock.h"

class SessionLog {
public:
    // The time of a line: the local time unless replaced (tests fix it).
    std::function<QDateTime()> clock = [local = LocalClock{}]() mutable { return local.now(); };
    // Where a line goes, and what clears what was shown.
    std::function<void(const QString&)> append;
    std::function<void()> cleared;

    // "yyyy-MM-dd hh:mm:ss:zzz" of the clock's now.
    QString stamp() const;
    // A note of the session's own: the stamp, a space, `text`.
    void note(const QString& text);
    // A line as it is.
    void line(const QString& text);
    // The line of an event record: the raw bytes of the frame before its
    // end byte. Built without allocating but for the shown copy.
    void event_record(const std::uint8_t* frame, int length);
    // Clears the shown log once it holds more than its limit of lines.
    void limit();
    void clear();
    int lines() const { return lines_; }

private:
    int lines_ = 0;
};
