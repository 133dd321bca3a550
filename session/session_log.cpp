/*
 * Stamps, counts and forwards log lines. Notes and event records both pass through line(), which
 * counts a line even when `append` is empty. Adding lines never clears the log by itself: the
 * caller has to call limit().
 */
#include "session/session_log.h"

#include "log/event_log.h"

namespace {

LogTime log_time(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    return LogTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

}  // namespace

QString SessionLog::stamp() const {
    char text[kLogTimeChars];
    const std::size_t n = log_time_text(log_time(clock()), text);
    return QString::fromLatin1(text, static_cast<qsizetype>(n));
}

void SessionLog::note(const QString& text) { line(stamp() + QLatin1Char(' ') + text); }

void SessionLog::event_record(const std::uint8_t* frame, int length) {
    char text[kEventLineMax];
    const std::size_t n = event_log_line(log_time(clock()), frame, length, text);
    line(QString::fromLatin1(text, static_cast<qsizetype>(n)));
}

void SessionLog::line(const QString& text) {
    ++lines_;
    if (append) append(text);
}

void SessionLog::limit() {
    // A log holding exactly the limit stays; one more line gets it cleared.
    if (lines_ <= kEventLogLineLimit) return;
    clear();
}

void SessionLog::clear() {
    // Zeroed before the callback, so a line added from within `cleared` is still counted.
    lines_ = 0;
    if (cleared) cleared();
}
