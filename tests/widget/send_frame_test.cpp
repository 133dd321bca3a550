/*
 * Sends command frames through the form's core into an in-memory port and compares the bytes
 * written, the transmit count, its label and the error boxes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <vector>

#include "support/form_fixture.h"

using Bytes = std::vector<std::uint8_t>;

TEST(SendFrame, WritesEscapedFrameAndCountsEveryByte) {
    FormFixture f;
    f.port.open();
    const std::uint8_t start[] = {0x00, 0x7E, 0x01};
    ClientCoreProbe::send_frame(f.form->core, 0x50, start, sizeof start);
    // The length byte 03 counts the payload before escaping; the payload's 7E goes out as 7D 5E,
    // which makes ten bytes on the wire.
    EXPECT_EQ(f.port.written, (Bytes{0x7E, 0x50, 0x03, 0x00, 0x7D, 0x5E, 0x01, 0x3C, 0xC4, 0x7F}));
    EXPECT_EQ(f.form->core.link().tx_count(), 10);
    EXPECT_EQ(f.form->Panel3->text(), "Tx: 10");

    const std::uint8_t query[] = {0x00};
    ClientCoreProbe::send_frame(f.form->core, 0x11, query, 1);
    // The count is cumulative: 10 from the first frame plus 7 for this one.
    EXPECT_EQ(f.form->core.link().tx_count(), 17);
    EXPECT_EQ(f.form->Panel3->text(), "Tx: 17");
    EXPECT_TRUE(f.dialogs.all.isEmpty());
}

TEST(SendFrame, RefusedByteStopsTheFrameAndReportsOnce) {
    FormFixture f;
    f.port.open();
    f.port.refuse_after = 3;
    const std::uint8_t query[] = {0x00};
    ClientCoreProbe::send_frame(f.form->core, 0x11, query, 1);
    EXPECT_EQ(f.port.written, (Bytes{0x7E, 0x11, 0x01}));
    EXPECT_EQ(f.form->core.link().tx_count(), 3);
    EXPECT_EQ(f.form->Panel3->text(), "Tx: 3");
    // Comparing the whole list also proves that no second box appeared.
    EXPECT_EQ(f.dialogs.all, QStringList{"error: Data sending failed!"});
}

TEST(SendFrame, ClosedPortReportsFailureWithoutCounting) {
    // The port is deliberately left unopened here.
    FormFixture f;
    const std::uint8_t query[] = {0x00};
    ClientCoreProbe::send_frame(f.form->core, 0x11, query, 1);
    EXPECT_TRUE(f.port.written.empty());
    EXPECT_EQ(f.form->core.link().tx_count(), 0);
    EXPECT_EQ(f.dialogs.errors, QStringList{"Data sending failed!"});
}
