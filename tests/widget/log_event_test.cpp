// The traffic data log: event frames as timestamped hex lines, the
// 1000-line limit and "Clear Data".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>

#include "log/event_log.h"
#include "support/form_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

QStringList lines(TForm1& w) {
    return w.Memo1->line_count() == 0 ? QStringList{} : w.Memo1->text().split('\n');
}

TEST(EventLog, EventFramesBecomeTimestampedHexLines) {
    FormFixture f;
    TForm1& w = *f.form;
    f.port.open();
    // Not events: no line.
    for (std::uint8_t type : {0xFE, 0xB0, 0xB1, 0xB2, 0x11, 0x00}) f.port.inject({0x7E, type, 0x01, 0x7F});
    EXPECT_TRUE(lines(w).isEmpty());

    f.port.inject({0x7E, 0x1A, 0x7F});
    f.port.inject({0x55, 0x7E, 0xF9, 0x7D, 0x5E, 0xab, 0x7F, 0x7F});
    for (std::uint8_t type : {0xFA, 0xFB, 0xFC, 0xFD, 0xFF}) f.port.inject({0x7E, type, 0x7F});
    const QStringList got = lines(w);
    ASSERT_EQ(got.size(), 7);
    const QRegularExpression stamp("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3} ");
    for (const QString& l : got) EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
    EXPECT_EQ(got[0].mid(23), " 7E 1A 7F");
    EXPECT_EQ(got[1].mid(23), " 7E F9 7D 5E AB 7F");
    EXPECT_EQ(got[6].mid(23), " 7E FF 7F");
}

TEST(EventLog, ClearedWholeBeyond1000LinesAndByClearData) {
    FormFixture f;
    TForm1& w = *f.form;
    f.port.open();
    Bytes thousand;
    for (int i = 0; i < 1000; ++i) thousand.insert(thousand.end(), {0x7E, 0xFB, 0x01, 0x7F});
    f.port.inject(thousand);
    EXPECT_EQ(lines(w).size(), 1000);

    f.port.inject({0x7E, 0xFB, 0x02, 0x7F});
    EXPECT_TRUE(lines(w).isEmpty());
    f.port.inject({0x7E, 0xFB, 0x03, 0x7F});
    ASSERT_EQ(lines(w).size(), 1);
    EXPECT_TRUE(lines(w)[0].endsWith(" 7E FB 03 7F"));

    w.BitBtn4Click();
    EXPECT_TRUE(lines(w).isEmpty());
    w.BitBtn4Click();
    EXPECT_TRUE(lines(w).isEmpty());
    f.port.inject({0x7E, 0xFC, 0x7F});
    EXPECT_EQ(lines(w).size(), 1);
    EXPECT_TRUE(f.dialogs.all.isEmpty());
}

// A line that arrives while the log's page is hidden is kept out of the
// editor until the page is shown. What the log shows on return, and from then on, must be what the
// editor showed when every line was appended to it as it came.
TEST(EventLog, AHiddenLogShowsOnReturnWhatItWouldHaveShown) {
    struct Case {
        const char* what;
        int before;  // lines while the log is shown
        int away;    // then, while "Waveform Display" is shown
        int after;   // then, shown again
    };
    const std::vector<Case> cases = {
        {"a few lines", 3, 5, 2},
        {"screens full", 60, 90, 40},
        {"through the line limit", 980, 40, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormFixture f, ref;
        f.port.open();
        f.form->core.set_log_clock([] { return QDateTime(QDate(2026, 12, 17), QTime(16, 5, 9, 45)); });
        // The reference editor gets the session's lines straight, as the
        // window used to give them.
        QPlainTextEdit* want = ref.form->Memo1;
        QObject::connect(&f.form->core, &ClientCore::log_line, want, &QPlainTextEdit::appendPlainText);
        QObject::connect(&f.form->core, &ClientCore::log_cleared, want, &QPlainTextEdit::clear);
        const auto show = [&](QWidget* TForm1::*page) {
            for (TForm1* w : {f.form.get(), ref.form.get()}) w->PageControl1->setCurrentWidget(w->*page);
            QCoreApplication::processEvents();
        };
        int n = 0;
        const auto events = [&](int count) {
            for (int i = 0; i < count; ++i, ++n)
                f.port.inject({0x7E, 0xF9, static_cast<std::uint8_t>(0x10 + n % 100),
                               static_cast<std::uint8_t>(0x10 + n / 100 % 100), 0x7F});
            QCoreApplication::processEvents();
        };
        const auto same = [&](const char* when) {
            SCOPED_TRACE(when);
            QPlainTextEdit* got = f.form->Memo1;
            EXPECT_EQ(got->toPlainText(), want->toPlainText());
            EXPECT_EQ(got->verticalScrollBar()->maximum(), want->verticalScrollBar()->maximum());
            EXPECT_EQ(got->verticalScrollBar()->value(), want->verticalScrollBar()->value());
            EXPECT_EQ(got->horizontalScrollBar()->maximum(), want->horizontalScrollBar()->maximum());
            EXPECT_TRUE(got->viewport()->grab().toImage() == want->viewport()->grab().toImage());
        };

        show(&TForm1::TabSheet2);
        events(c.before);
        show(&TForm1::TabSheet3);
        const int blocks = f.form->Memo1->document()->blockCount();
        events(c.away);
        EXPECT_FALSE(f.form->Memo1->isVisible());
        // Nothing reaches a log nobody sees, unless the lines clear it.
        if (c.before + c.away <= kEventLogLineLimit) {
            EXPECT_EQ(f.form->Memo1->document()->blockCount(), blocks);
        }
        show(&TForm1::TabSheet2);
        same("on return");
        events(c.after);
        same("going on");
    }
}

}  // namespace
