// The traffic data log: event frames as timestamped hex lines, the
// 1000-line limit and "Clear Data".
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QRegularExpression>

#include "support/form_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

QStringList lines(const TForm1& w) {
    return w.Memo1->document()->isEmpty() ? QStringList{} : w.Memo1->toPlainText().split('\n');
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

}  // namespace
