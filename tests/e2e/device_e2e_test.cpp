// The parameter tab against the simulated detector, with real timers: the
// version check, both queries, both parameter pages read, written and read
// back, a detector of the wrong kind and one that never answers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "device/transactions.h"
#include "e2e/e2e_fixture.h"

namespace {

const QString kObtained = "Current parameters successfully obtained, please set new parameters!";
const QString kWritten = "Parameter setting successful!";

// Clicks a button and waits for the one message that ends its transaction.
// On failure it says what the user saw and what the detector got, so that a
// failure under load names its cause.
::testing::AssertionResult click_until_message(E2eSession& s, void (TForm1::*click)(), const QString& message) {
    const qsizetype before = s.dialogs.messages.size();
    (s.form.get()->*click)();
    const bool shown = s.run_until([&] { return s.dialogs.messages.size() > before; });
    if (shown && s.dialogs.messages.back() == message) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (shown ? "another message" : "no message") << "; boxes: " << s.dialogs.all.join(" | ").toStdString()
           << "; the detector received " << s.stat("commands_received") << " commands, sent "
           << s.stat("reply_frames") << " answers; its line: " << s.rx_log().toStdString();
}

QStringList loop_texts(TForm1& w) {
    QStringList t;
    for (std::size_t g = 0; g < 4; ++g)
        t << w.loop_direction_lists()[g]->currentText() << w.loop_lane_lists()[g]->currentText();
    for (QLineEdit* e : w.loop_edits()) t << e->text();
    return t;
}

TEST(DeviceE2e, QueriesShowVersionAndLoopFrequencies) {
    E2eSession s({"--no-events"});
    ASSERT_TRUE(s.connected());
    s.form->BitBtn5Click();
    ASSERT_TRUE(s.run_until([&] { return !s.form->Memo2->toPlainText().isEmpty(); }));
    EXPECT_EQ(s.form->Memo2->toPlainText(), "Software version: 24.5.13.2.130.162");

    s.form->BitBtn6Click();
    ASSERT_TRUE(s.run_until([&] { return s.form->Memo2->toPlainText().startsWith("Loop"); }));
    EXPECT_EQ(s.form->Memo2->toPlainText(),
              "Loop frequency(CH1--4): CH1--40000Hz CH2--42007Hz CH3--44009Hz CH4--46006Hz\n"
              "Loop frequency(CH5--8): CH5--48000Hz CH6--50000Hz CH7--52004Hz CH8--54013Hz");
    // Both transactions are over: no time-out follows, however long the
    // poll goes on.
    ASSERT_TRUE(s.run_ticks(kTimeoutTicks + 5));
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

TEST(DeviceE2e, ParametersAreReadWrittenAndReadBack) {
    E2eSession s({"--no-events"});
    ASSERT_TRUE(s.connected());
    TForm1& w = *s.form;

    // General page first: the detector is in dual-loop mode, which opens
    // the loop-pair panel.
    ASSERT_TRUE(click_until_message(s, &TForm1::BitBtn13Click, kObtained));
    EXPECT_EQ(w.ComboBox7->currentText(), "5");
    EXPECT_EQ(w.ComboBox9->currentText(), "30");
    EXPECT_EQ(w.ComboBox12->currentText(), "9");
    EXPECT_TRUE(w.RadioButton8->isChecked());
    EXPECT_TRUE(w.Panel4->isEnabled());

    ASSERT_TRUE(click_until_message(s, &TForm1::BitBtn7Click, kObtained));
    EXPECT_EQ(loop_texts(w), (QStringList{"1", "1", "2", "2", "3", "3", "4", "4", "20", "20", "40", "100", "21",
                                          "21", "41", "110", "22", "22", "42", "120", "23", "23", "43", "130"}));

    // Edit both pages and write them.
    w.ComboBox13->setCurrentText("4");
    w.ComboBox14->setCurrentText("8");
    w.Edit4->setText("126");
    w.Edit19->setText("255");
    ASSERT_TRUE(click_until_message(s, &TForm1::BitBtn8Click, kWritten));
    const QStringList written_loops = loop_texts(w);

    w.ComboBox7->setCurrentText("100");
    w.ComboBox5->setCurrentText("0");
    w.CheckBox12->setChecked(true);
    w.RadioButton4->setChecked(true);
    w.RadioButton6->setChecked(true);
    ASSERT_TRUE(click_until_message(s, &TForm1::BitBtn14Click, kWritten));

    // Scribble over the controls, then read back what the detector kept.
    w.Edit4->setText("1");
    w.ComboBox13->setCurrentIndex(0);
    w.ComboBox7->setCurrentIndex(0);
    w.CheckBox12->setChecked(false);
    w.RadioButton3->setChecked(true);
    ASSERT_TRUE(click_until_message(s, &TForm1::BitBtn7Click, kObtained));
    EXPECT_EQ(loop_texts(w), written_loops);
    ASSERT_TRUE(click_until_message(s, &TForm1::BitBtn13Click, kObtained));
    EXPECT_EQ(w.ComboBox7->currentText(), "100");
    EXPECT_EQ(w.ComboBox5->currentText(), "0");
    EXPECT_TRUE(w.CheckBox12->isChecked());
    EXPECT_TRUE(w.RadioButton4->isChecked());
    EXPECT_TRUE(w.RadioButton6->isChecked());
    EXPECT_TRUE(w.RadioButton8->isChecked());
    EXPECT_TRUE(s.dialogs.errors.isEmpty());
}

TEST(DeviceE2e, AWriteWithoutAReadAsksAboutTheDetectorsValuesAndNoLeavesThemAlone) {
    E2eSession s({"--no-events"});
    ASSERT_TRUE(s.connected());
    s.form->BitBtn14Click();
    ASSERT_TRUE(s.run_until([&] { return !s.dialogs.questions.isEmpty(); }));
    EXPECT_EQ(s.dialogs.questions,
              QStringList{"These values were not read from the detector. Writing changes:\n\n"
                          "Output Delay Time (x10ms): 5 \u2192 2\nPulse Width: 2 \u2192 1\n"
                          "Offset: 30 \u2192 20\nRange: 15 \u2192 12\nAmplitude: 6 \u2192 5\n"
                          "Ratio: 9 \u2192 8\nLeave Interval Time (x10ms): 4 \u2192 2\n"
                          "Loop mode: Dual loops \u2192 Single loop\n\nWrite them to the detector?"});
    // The panel still shows what the user set, not the detector's answer.
    EXPECT_EQ(s.form->ComboBox9->currentText(), "20");
    // No: the version query and the read went out, nothing else, and no box follows.
    ASSERT_TRUE(s.run_ticks(kTimeoutTicks + 5));
    EXPECT_EQ(s.stat("commands_received"), 2);
    EXPECT_EQ(s.dialogs.all.size(), 1);

    // The detector kept its values.
    ASSERT_TRUE(click_until_message(s, &TForm1::BitBtn13Click, kObtained));
    EXPECT_EQ(s.form->ComboBox9->currentText(), "30");
    EXPECT_TRUE(s.form->RadioButton8->isChecked());
}

TEST(DeviceE2e, RefusedWriteAndInvalidEditReachTheUser) {
    E2eSession s({"--no-events", "--refuse-e5"});
    ASSERT_TRUE(s.connected());
    // The write of the unread panel is confirmed: version, read, write.
    s.dialogs.answer_yes = true;
    ASSERT_TRUE(
        click_until_message(s, &TForm1::BitBtn14Click, "Write FLASH error, parameter setting failed!"));

    // An invalid edit is reported after the version answer; nothing else goes out.
    s.form->Edit10->setText("300");
    ASSERT_TRUE(s.run_until([&] { return s.stat("commands_received") == 3; }));
    const std::int64_t tx_before = s.form->core.link().tx_count();
    s.form->BitBtn8Click();
    ASSERT_TRUE(s.run_until([&] { return !s.dialogs.errors.isEmpty(); }));
    EXPECT_EQ(s.dialogs.errors, QStringList{"(L3+L4)The loop distance is incorrect,Please enter again!"});
    EXPECT_TRUE(s.form->Edit10->text().isEmpty());
    // The version query only (7E 11 01 00 58 1E 7F), and the detector got it.
    EXPECT_EQ(s.form->core.link().tx_count(), tx_before + 7);
    EXPECT_TRUE(s.run_until([&] { return s.stat("commands_received") == 4; }));
    EXPECT_TRUE(s.rx_log().endsWith("7E 11 01 00 58 1E 7F\n")) << s.rx_log().toStdString();
}

TEST(DeviceE2e, IncompatibleDetectorOnlyShowsItsVersion) {
    E2eSession s({"--no-events", "--incompatible"});
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(click_until_message(s, &TForm1::BitBtn7Click, "Please use the correct client software!"));
    s.form->BitBtn5Click();
    ASSERT_TRUE(s.run_until([&] { return !s.form->Memo2->toPlainText().isEmpty(); }));
    EXPECT_EQ(s.form->Memo2->toPlainText(), "Software version: 24.3.13.2.130.162");
    EXPECT_EQ(s.dialogs.messages.size(), 1);
}

TEST(DeviceE2e, SilentDetectorTimesOutOnTheTwentiethPollTick) {
    E2eSession s({"--no-events", "--silent"});
    ASSERT_TRUE(s.connected());
    std::uint64_t ticks_at_box = 0;
    s.dialogs.on_box = [&](const QString&) { ticks_at_box = s.form->core.poll_ticks(); };
    const std::uint64_t ticks_at_click = s.form->core.poll_ticks();
    s.form->BitBtn6Click();
    ASSERT_TRUE(s.run_until([&] { return !s.dialogs.messages.isEmpty(); }));
    EXPECT_EQ(s.dialogs.messages, QStringList{"Serial port response timeout!"});
    EXPECT_EQ(ticks_at_box - ticks_at_click, 20u);
    EXPECT_TRUE(s.form->Memo2->toPlainText().isEmpty());
    // Reported once.
    ASSERT_TRUE(s.run_ticks(5));
    EXPECT_EQ(s.dialogs.messages.size(), 1);
}

}  // namespace
