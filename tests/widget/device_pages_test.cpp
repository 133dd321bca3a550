// The loop-pair and general-parameter pages: selectors, what a read answer
// shows, the exact write requests and the validation of the sixteen edits.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QRadioButton>
#include <vector>

#include "support/device_fixture.h"

namespace {


// Returns the item texts in list order, so a comparison with numbers() checks values, order and
// the absence of extra entries at once.
QStringList items(const QComboBox* box) {
    QStringList l;
    for (int i = 0; i < box->count(); ++i) l << box->itemText(i);
    return l;
}

// Both ends are included: numbers(1, 4) gives 1, 2, 3, 4.
QStringList numbers(int first, int last) {
    QStringList l;
    for (int v = first; v <= last; ++v) l << QString::number(v);
    return l;
}

TEST(Pages, SelectorsStartWithTheirItemsAndSelections) {
    FormFixture f;
    TForm1& w = *f.form;
    const auto dirs = w.loop_direction_lists();
    const auto lanes = w.loop_lane_lists();
    // Index g is the same loop pair in both arrays. Every direction list starts at 1, while the
    // lane lists start at g + 1, so the four pairs begin on lanes 1 to 4.
    for (std::size_t g = 0; g < 4; ++g) {
        EXPECT_EQ(items(dirs[g]), numbers(1, 4));
        EXPECT_EQ(dirs[g]->currentText(), "1");
        EXPECT_EQ(items(lanes[g]), numbers(1, 8));
        EXPECT_EQ(lanes[g]->currentText(), QString::number(g + 1));
    }
    // For ComboBox7, ComboBox9, ComboBox11 and ComboBox12 the start value is also the fallback
    // that an out-of-range byte in a read answer selects.
    const struct {
        QComboBox* box;
        int first, last;
        const char* selected;
    } lists[] = {{w.ComboBox7, 0, 100, "2"}, {w.ComboBox8, 0, 10, "1"},  {w.ComboBox9, 5, 100, "20"},
                 {w.ComboBox10, 5, 50, "12"}, {w.ComboBox11, 2, 20, "5"}, {w.ComboBox12, 5, 15, "8"},
                 {w.ComboBox5, 0, 50, "2"}};
    for (const auto& l : lists) {
        EXPECT_EQ(items(l.box), numbers(l.first, l.last)) << l.box->objectName().toStdString();
        EXPECT_EQ(l.box->currentText(), l.selected) << l.box->objectName().toStdString();
    }
}

TEST(Pages, LoopWriteRequestOnTheWire) {
    Device d;
    d.form->ComboBox3->setCurrentText("4");
    d.form->ComboBox4->setCurrentText("8");
    d.form->Edit4->setText("126");  // 0x7E: escaped on the wire
    d.form->Edit18->setText("1");
    d.form->Edit19->setText("255");
    // The byte 0x48 packs direction 4 into its high half and lane 8 into its low half; the pair's
    // four edits follow. The other pairs begin with 0x12, 0x13 and 0x14, direction 1 with lanes 2
    // to 4, and untouched edits send their start values 10, 10, 50 and 120. The 126 becomes 0x7D
    // 0x5E, since 0x7E ^ 0x20 = 0x5E; unescaped it would look like a frame delimiter.
    const Bytes expected{0x7E, 0x25, 0x17, 0x00, 0x48, 0x7D, 0x5E, 0x0A, 0x32, 0x78, 0x12, 0x0A, 0x0A, 0x32, 0x78,
                         0x13, 0x0A, 0x0A, 0x32, 0x78, 0x14, 0x0A, 0x0A, 0x01, 0xFF, 0x07, 0x30, 0xFE, 0xF6, 0x7F};
    EXPECT_EQ(d.run(cmd_set_dual_loop_param), expected);
    EXPECT_EQ(d.form->core.transactions().waiting(slot_set_dual_loop_param), 1);
    EXPECT_TRUE(d.dialogs.all.isEmpty());
}

TEST(Pages, GeneralWriteRequestRightAfterStartOnTheWire) {
    Device d;
    // After the code 0x29 and the payload length 0x23 (35) come one zero byte and a 32-byte block.
    // Counted from 0, block byte 6 is ComboBox7 (2), byte 8 ComboBox9 (0x14 = 20), byte 14
    // ComboBox8 (1), and bytes 17 to 20 are ComboBox5, 10, 11 and 12 (2, 12, 5, 8).
    const Bytes expected{0x7E, 0x29, 0x23, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x01, 0x14, 0x05,
                         0x01, 0x00, 0x10, 0x0A, 0x01, 0x00, 0x00, 0x02, 0x0C, 0x05, 0x08, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x8E, 0x2F, 0x58, 0x7F};
    EXPECT_EQ(d.run(cmd_set_others_param), expected);
}

TEST(Pages, InvalidEditIsReportedEmptiedAndFocusedAndNothingIsSent) {
    // edit / 4 gives the loop pair and edit % 4 the field, in the order front, rear, distance,
    // threshold: 10 is the distance of L5+L6. The texts lie on both sides of the accepted 1 to 255
    // or test the parsing: a number beyond a signed 32-bit int, a leading space, non-ASCII
    // characters as UTF-8 bytes.
    const struct {
        int edit;  // index in loop_edits()
        const char* text;
        const char* message;
    } cases[] = {
        {0, "", "(L1+L2)The front loop length is incorrect,Please enter again!"},
        {1, "0", "(L1+L2)The rear loop length is incorrect,Please enter again!"},
        {6, "256", "(L3+L4)The loop distance is incorrect,Please enter again!"},
        {7, "-5", "(L3+L4)The speeding threshold is incorrect,Please enter again!"},
        {8, "abc", "(L5+L6)The front loop length is incorrect,Please enter again!"},
        {10, "2147483648", "(L5+L6)The loop distance is incorrect,Please enter again!"},
        {13, " 12", "(L7+L8)The rear loop length is incorrect,Please enter again!"},
        {15, "\xEF\xBC\x91\xEF\xBC\x92", "(L7+L8)The speeding threshold is incorrect,Please enter again!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Device d;
        // Dual loops must be selected first: Panel4 is disabled at start, and Qt gives no focus to
        // a disabled widget, so the focus check below could not hold.
        d.form->RadioButton8->setChecked(true);
        QLineEdit* edit = d.form->loop_edits()[static_cast<std::size_t>(c.edit)];
        edit->setText(QString::fromUtf8(c.text));
        EXPECT_TRUE(d.run(cmd_set_dual_loop_param).empty());
        EXPECT_EQ(d.dialogs.all, QStringList{QString("error: ") + c.message});
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_EQ(d.form->focusWidget(), edit);
        EXPECT_EQ(d.form->core.transactions().waiting(slot_set_dual_loop_param), 0);
        // No transaction was armed, so a later poll must have nothing to report.
        d.form->Timer1Timer();
        EXPECT_EQ(d.dialogs.all.size(), 1);
    }
}

TEST(Pages, OnlyTheFirstInvalidEditIsReported) {
    Device d;
    // The later edit is spoiled first, so that the order of checking and not of entry decides
    // which is reported. Edit9 keeping its 0 shows that checking ends at the first failure.
    d.form->Edit9->setText("0");   // L3+L4 rear
    d.form->Edit7->setText("x");   // L1+L2 threshold comes first
    EXPECT_TRUE(d.run(cmd_set_dual_loop_param).empty());
    EXPECT_EQ(d.dialogs.errors, QStringList{"(L1+L2)The speeding threshold is incorrect,Please enter again!"});
    EXPECT_TRUE(d.form->Edit7->text().isEmpty());
    EXPECT_EQ(d.form->Edit9->text(), "0");
}

TEST(Pages, LoopReadAnswerFillsTheGroupsAndAZeroCannotBeWrittenBack) {
    Device d;
    // Four groups of six bytes: direction, lane, then the four edits. Directions 0 and 5 and lanes
    // 9 and 0 lie outside the lists and select 1, while the edits show their byte unchanged, 0 and
    // 255 included.
    const Bytes answer{0, 9, 0, 1, 2, 3,  5, 0, 255, 4, 5, 6,  4, 8, 7, 8, 9, 10,  3, 5, 11, 12, 13, 14};
    d.answer(cmd_get_dual_loop_param, answer);
    const auto dirs = d.form->loop_direction_lists();
    const auto lanes = d.form->loop_lane_lists();
    const char* dir_text[] = {"1", "1", "4", "3"};
    const char* lane_text[] = {"1", "1", "8", "5"};
    for (std::size_t g = 0; g < 4; ++g) {
        EXPECT_EQ(dirs[g]->currentText(), dir_text[g]) << g;
        EXPECT_EQ(lanes[g]->currentText(), lane_text[g]) << g;
    }
    QStringList texts;
    for (QLineEdit* e : d.form->loop_edits()) texts << e->text();
    EXPECT_EQ(texts, (QStringList{"0", "1", "2", "3", "255", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
                                  "14"}));

    EXPECT_TRUE(d.run(cmd_set_dual_loop_param).empty());
    EXPECT_EQ(d.dialogs.errors, QStringList{"(L1+L2)The front loop length is incorrect,Please enter again!"});
}

TEST(Pages, GeneralReadAnswerSelectsValuesAndFallsBackOutsideTheLists) {
    Device d;
    // Bytes 14, 17 and 18 are set to the exact end of a list (10, 50 and 5) and must be taken,
    // unlike the values just outside.
    Bytes a(32, 0);
    a[2] = 1;    // speeding detection
    a[4] = 3;    // NC
    a[6] = 150;  // out of range: "2"
    a[7] = 0;    // RS485 disabled
    a[8] = 4;    // out of range: "20"
    a[11] = 1;   // dual loops
    a[14] = 10;
    a[16] = 1;   // combinational
    a[17] = 50;
    a[18] = 5;
    a[19] = 1;   // out of range: "5"
    a[20] = 16;  // out of range: "8"
    d.answer(cmd_get_others_param, a);
    TForm1& w = *d.form;
    EXPECT_TRUE(w.CheckBox12->isChecked());
    EXPECT_TRUE(w.RadioButton4->isChecked());
    EXPECT_FALSE(w.RadioButton3->isChecked());
    EXPECT_EQ(w.ComboBox7->currentText(), "2");
    EXPECT_TRUE(w.RadioButton1->isChecked());
    EXPECT_EQ(w.ComboBox9->currentText(), "20");
    EXPECT_TRUE(w.RadioButton8->isChecked());
    EXPECT_TRUE(w.Panel4->isEnabled());
    EXPECT_TRUE(w.CheckBox12->isEnabled());
    EXPECT_EQ(w.ComboBox8->currentText(), "10");
    EXPECT_TRUE(w.RadioButton6->isChecked());
    EXPECT_EQ(w.ComboBox5->currentText(), "50");
    EXPECT_EQ(w.ComboBox10->currentText(), "5");
    EXPECT_EQ(w.ComboBox11->currentText(), "5");
    EXPECT_EQ(w.ComboBox12->currentText(), "8");

    // The next write sends what the controls now hold, RS485 included.
    const Bytes sent = d.run(cmd_set_others_param);
    CommandAssembler rx;
    for (std::uint8_t b : sent) command_feed(rx, b);
    ASSERT_EQ(rx.payload_count, 35u);
    // Block byte n sits at buf[n + 1], behind the leading payload byte. Bytes 5, 9, 10, 12 and 13
    // go out as 10, 5, 1, 16 and 10 although the answer held 0 there, and byte 4 goes out as 1
    // although it held 3: a write is built from the form and does not echo the answer.
    const Bytes block_2_to_20(rx.buf.begin() + 3, rx.buf.begin() + 22);
    EXPECT_EQ(block_2_to_20, (Bytes{1, 0, 1, 10, 2, 0, 20, 5, 1, 1, 16, 10, 10, 0, 1, 50, 5, 5, 8}));

    // Byte 2 is still 1 here, so this answer turns dual loops off while asking for the tick.
    a[11] = 0;
    d.answer(cmd_get_others_param, a);
    EXPECT_TRUE(w.RadioButton7->isChecked());
    EXPECT_FALSE(w.Panel4->isEnabled());
    EXPECT_FALSE(w.CheckBox12->isEnabled());
    EXPECT_TRUE(w.CheckBox12->isChecked());  // keeps its tick while disabled
}

TEST(Pages, LoopPanelIsUsableExactlyWhileDualLoopsIsSelected) {
    FormFixture f;
    TForm1& w = *f.form;
    EXPECT_FALSE(w.Panel4->isEnabled());
    EXPECT_FALSE(w.CheckBox12->isEnabled());
    w.RadioButton8->setChecked(true);
    EXPECT_TRUE(w.Panel4->isEnabled());
    EXPECT_TRUE(w.CheckBox12->isEnabled());
    // Either handler, in either order, leaves the same result.
    w.RadioButton8Change();
    w.RadioButton7Change();
    EXPECT_TRUE(w.Panel4->isEnabled());
    w.RadioButton7->setChecked(true);
    EXPECT_FALSE(w.Panel4->isEnabled());
    EXPECT_FALSE(w.CheckBox12->isEnabled());
    w.RadioButton7Change();
    w.RadioButton8Change();
    EXPECT_FALSE(w.Panel4->isEnabled());
}

}  // namespace
