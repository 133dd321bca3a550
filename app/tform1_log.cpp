// Event log of the window: one timestamped hexadecimal line per event frame.
#include <QDateTime>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "app/tform1.h"
#include "log/event_log.h"

void TForm1::BitBtn4Click() { Memo1->clear(); }

void TForm1::event_log_frame() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    const LogTime when{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
    char line[kEventLineMax];
    const std::size_t n = event_log_line(when, st.stream_rx.buf.data(), st.stream_rx.length, line);
    Memo1->appendPlainText(QString::fromLatin1(line, static_cast<qsizetype>(n)));
}

void TForm1::event_log_limit() {
    // An empty view still has one (empty) block; it holds no line.
    const int lines = Memo1->document()->isEmpty() ? 0 : Memo1->document()->blockCount();
    if (lines > kEventLogLineLimit) Memo1->clear();
}
