// Transactions of the parameter tab: refusals, version check, closing
// messages, time-outs, acknowledgements and answers that nobody asked for.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <vector>

#include "support/device_fixture.h"
#include "support/wait.h"

namespace {

const QString kTimeout = "Serial port response timeout!";
const QString kObtained = "Current parameters successfully obtained, please set new parameters!";

// Builds a 24-byte answer of four groups of six bytes. The first two bytes of each group are 2,
// the others 100 plus their own index, so a control that shows such a value tells which byte it
// was filled from: byte 2 gives 102, byte 23 gives 123.
Bytes loop_answer() {
    Bytes p(24);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i % 6 < 2 ? 2 : 100 + i);
    return p;
}

TEST(Transactions, ButtonsRefuseWhenNotConnectedOrWhileWaveformIsActive) {
    const struct {
        void (TForm1::*click)();
    } buttons[] = {{&TForm1::BitBtn5Click}, {&TForm1::BitBtn6Click},  {&TForm1::BitBtn7Click},
                   {&TForm1::BitBtn8Click}, {&TForm1::BitBtn13Click}, {&TForm1::BitBtn14Click}};
    // Each button gets fresh fixtures, so neither a box nor a request left by one click can hide
    // the outcome of the next.
    for (const auto& b : buttons) {
        // The refusal must read the same with and without a running waveform: the missing
        // connection is reported first, although the waveform alone would also be a reason to
        // refuse. An open port by itself does not count as connected.
        for (bool wave : {false, true}) {
            FormFixture f;
            f.port.open();
            if (wave) {
                f.port.detector().streaming = true;
                f.port.run_for(1);
            }
            (f.form.get()->*b.click)();
            EXPECT_EQ(f.dialogs.all,
                      QStringList{"error: Serial port is not connected yet\r\n\r\nCommand execution failed!"});
            EXPECT_TRUE(f.port.written.empty());
        }
        // Connected this time, so only the waveform stands in the way. The refusal is then a
        // message and not an error, nothing goes out on the line, and no transaction is left
        // waiting.
        Device d;
        d.port.detector().streaming = true;
        d.port.run_for(1);
        (d.form.get()->*b.click)();
        EXPECT_EQ(d.dialogs.all,
                  QStringList{"message: Command cannot be executed while waveform output is active!"});
        EXPECT_TRUE(d.port.written.empty());
        EXPECT_TRUE(d.idle());
    }
}

TEST(Transactions, EachCommandRunsVersionCheckThenItsStepAndClosingMessage) {
    struct Case {
        void (TForm1::*click)();
        std::uint8_t second;  // 0: no request after the version check
        WriteAck ack;         // how the detector acknowledges a write
        QStringList messages;
    };
    // The write buttons appear three times each, because their closing message depends on how the
    // detector acknowledges. The queries need only one row, and an empty list means that the
    // command ends without a box.
    const Case cases[] = {
        {&TForm1::BitBtn5Click, 0, WriteAck::judged, {}},
        {&TForm1::BitBtn6Click, 51, WriteAck::judged, {}},
        {&TForm1::BitBtn7Click, 36, WriteAck::judged, {kObtained}},
        {&TForm1::BitBtn13Click, 40, WriteAck::judged, {kObtained}},
        {&TForm1::BitBtn8Click, 37, WriteAck::judged, {"Parameter setting successful!"}},
        {&TForm1::BitBtn8Click, 37, WriteAck::verify_error, {"Data verification error, parameter setting failed!"}},
        {&TForm1::BitBtn8Click, 37, WriteAck::flash_error, {"Write FLASH error, parameter setting failed!"}},
        {&TForm1::BitBtn14Click, 41, WriteAck::judged, {"Parameter setting successful!"}},
        {&TForm1::BitBtn14Click, 41, WriteAck::verify_error, {"Data verification error, parameter setting failed!"}},
        {&TForm1::BitBtn14Click, 41, WriteAck::flash_error, {"Write FLASH error, parameter setting failed!"}},
    };
    for (const Case& c : cases) {
        // The codes are cast to int because a std::uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "second step " << int(c.second) << " ack " << int(c.ack));
        DetectorSettings detector;
        detector.write_ack = c.ack;
        Device d(detector);
        (d.form.get()->*c.click)();
        // Whatever the button, the click itself sends just the version request, code 17 with a
        // single zero byte. For BitBtn8Click the code 37 may appear only after the version answer
        // has been served.
        EXPECT_EQ(d.take_sent(), (std::vector<Bytes>{{17, 0x00}}));
        d.serve();
        if (c.second == 0) {
            EXPECT_TRUE(d.port.written.empty());
            EXPECT_EQ(d.form->Memo2->toPlainText(), "Software version: 24.5.13.2.130.162");
        } else {
            // The version request was already taken above, so this list holds only what the served
            // version answer set off. Exactly one code proves that the step is not sent twice.
            EXPECT_EQ(d.sent_codes(), std::vector<std::uint8_t>{c.second});
            d.serve();
        }
        EXPECT_EQ(d.dialogs.messages, c.messages);
        EXPECT_TRUE(d.dialogs.errors.isEmpty());
        EXPECT_TRUE(d.idle());
        d.poll(25);  // nothing left to time out
        EXPECT_EQ(d.dialogs.messages, c.messages);
    }
}

TEST(Transactions, TimeOutsCountFromTheFirstPollAfterTheRequest) {
    // Steps sent from the version visit are counted in that same poll when
    // their slot comes later in the visiting order.
    const struct {
        std::uint8_t cmd;
        int polls_after_step;
    } cases[] = {{36, 20}, {37, 20}, {40, 19}, {41, 19}, {51, 19}};
    // With command 40 the poll that handles the version answer also makes the first count, so 19
    // more polls reach 20. With 36 that poll does not count the new step, and all 20 are still to
    // come.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cmd));
        Device d;
        // Only the step itself stays unanswered. The version check must still succeed, or the step
        // would not be sent and the wrong time-out would be measured.
        d.port.detector().settings().no_answer_to = {c.cmd};
        ASSERT_EQ(d.start(c.cmd), std::vector<std::uint8_t>{c.cmd});
        // One poll short of the limit must stay silent and the next one must report, which pins
        // the limit from both sides.
        d.poll(c.polls_after_step - 1);
        EXPECT_TRUE(d.dialogs.messages.isEmpty());
        d.poll();
        EXPECT_EQ(d.dialogs.messages, QStringList{kTimeout});
        EXPECT_TRUE(d.idle());
    }

    // The version request is sent by the click and not from within a poll, so it gets the full
    // count: 19 polls are silent and the 20th reports.
    Device d;
    d.form->BitBtn5Click();
    d.poll(19);
    EXPECT_TRUE(d.dialogs.messages.isEmpty());
    d.poll();
    EXPECT_EQ(d.dialogs.messages, QStringList{kTimeout});
    // The dropped command does not come back with a late answer.
    d.serve();
    EXPECT_TRUE(d.form->Memo2->toPlainText().isEmpty());
}

TEST(Transactions, AnswerRecordedBeforeTheTwentiethCountCompletes) {
    Device d;
    d.form->BitBtn5Click();
    // Nineteen counts are used up, so one more without an answer would end the transaction. The
    // answer served now has to win over that last count.
    d.poll(19);
    d.serve();
    EXPECT_TRUE(d.dialogs.messages.isEmpty());
    EXPECT_EQ(d.form->Memo2->toPlainText(), "Software version: 24.5.13.2.130.162");
    EXPECT_TRUE(d.idle());
}

TEST(Transactions, SecondCommandReplacesTheWaitingOneAndRestartsItsClock) {
    Device d;
    d.form->BitBtn7Click();
    d.poll(15);
    d.form->BitBtn13Click();
    // The second click takes over at once, while the version check of the first command is still
    // unanswered.
    EXPECT_EQ(d.form->core.transactions().user_command(), 40);
    // Together with the 15 polls before the second click this makes 33, so a clock that ran on
    // from the first click would have reported. The new clock stands at 18, still below 20.
    d.poll(18);  // well past the first command's 20 counts
    EXPECT_TRUE(d.dialogs.messages.isEmpty());
    // Drops the requests sent so far, so that the codes compared below can only come from the
    // version answer. A 36 among them would mean that the replaced command had survived.
    d.take_sent();
    d.serve();
    EXPECT_EQ(d.sent_codes(), std::vector<std::uint8_t>{40});
}

TEST(Transactions, IncompatibleDetectorShowsItsVersionButRefusesOtherCommands) {
    Device d;
    d.port.detector().settings().incompatible = true;
    EXPECT_TRUE(d.start(17).empty());
    EXPECT_EQ(d.form->Memo2->toPlainText(), "Software version: 24.3.13.2.130.162");
    EXPECT_TRUE(d.dialogs.all.isEmpty());

    // One device serves all five commands, so the boxes are cleared before each. No step code may
    // go out after the version check, and the command must end there instead of running into a
    // time-out.
    for (std::uint8_t cmd : {36, 37, 40, 41, 51}) {
        d.dialogs.clear();
        EXPECT_TRUE(d.start(cmd).empty()) << int(cmd);
        EXPECT_EQ(d.dialogs.all, QStringList{"message: Please use the correct client software!"});
        EXPECT_TRUE(d.idle());
    }
}

TEST(Transactions, WaveformAcknowledgementsSwitchTheButtonAndErrorStatusesTimeOut) {
    const std::uint8_t start[] = {0x00, 0xFF, 0x00};
    Device d;
    // The request is put into its slot through the probe, without a click on the button, so the
    // changes checked below come from the acknowledgement alone.
    ClientCoreProbe::send_request(d.form->core, slot_wave_start, cmd_wave_start, start, sizeof start);
    d.port.answer();
    // The slider starts with a maximum of 0, so it is first given another value. Otherwise the
    // reset by the acknowledged start could not be seen.
    d.form->TrackBar1->setMaximum(50);
    d.poll();
    EXPECT_EQ(d.form->BitBtn12->text(), "Stop");
    EXPECT_EQ(d.form->TrackBar1->maximum(), 0);

    const std::uint8_t stop[] = {0x00};
    ClientCoreProbe::send_request(d.form->core, slot_wave_stop, cmd_wave_stop, stop, sizeof stop);
    d.port.answer();
    d.poll();
    EXPECT_EQ(d.form->BitBtn12->text(), "Start");
    EXPECT_TRUE(d.dialogs.all.isEmpty());

    // Error statuses are no answer the detector gives: built by hand.
    for (const Bytes& ack : {Bytes{80, 0xE1}, Bytes{81, 0xE5}}) {
        Device e;
        // A silent detector sends no acknowledgement of its own, which would complete the request
        // before the hand-built one is judged.
        e.port.detector().settings().silent = true;
        // The first byte of an acknowledgement names the command it belongs to, here 80 for the
        // start and otherwise the stop. The request must wait in the matching slot, or the status
        // would not be tested at all.
        const int slot = ack[0] == 80 ? slot_wave_start : slot_wave_stop;
        ClientCoreProbe::send_request(e.form->core, slot, ack[0], stop, sizeof stop);
        e.answer(cmd_ack, ack);
        // The error status neither completes the wait nor shortens it: the time-out comes on the
        // 20th poll, as if nothing had been received.
        e.poll(19);
        EXPECT_TRUE(e.dialogs.messages.isEmpty());
        e.poll();
        EXPECT_EQ(e.dialogs.messages, QStringList{kTimeout});
        EXPECT_EQ(e.form->BitBtn12->text(), "Start");
    }
}

TEST(Transactions, UnsolicitedAnswersFillTheControlsWithoutMessages) {
    Device d;
    d.answer(36, loop_answer());
    Bytes general(32, 0);
    general[6] = 77;
    d.answer(40, general);
    d.answer(51, Bytes(16, 0));
    d.answer(cmd_ack, {37, 0x00});
    // More than the 20 counts of a time-out, so a transaction that one of these answers had armed
    // by mistake would show its box by now.
    d.poll(25);
    EXPECT_EQ(d.form->Edit4->text(), "102");
    EXPECT_EQ(d.form->ComboBox3->currentText(), "2");
    EXPECT_EQ(d.form->ComboBox7->currentText(), "77");
    EXPECT_TRUE(d.form->Memo2->toPlainText().startsWith("Loop frequency(CH1--4): CH1--0Hz"));
    EXPECT_TRUE(d.dialogs.all.isEmpty());

    // A left-over reply does not complete a later transaction.
    d.port.detector().settings().no_answer_to = {37};
    // The acknowledgement for 37 received above came while nobody waited. If it were still
    // recorded, this write would be closed by it at once instead of timing out.
    EXPECT_EQ(d.start(37), std::vector<std::uint8_t>{37});
    d.poll(19);
    EXPECT_TRUE(d.dialogs.messages.isEmpty());
    d.poll();
    EXPECT_EQ(d.dialogs.messages, QStringList{kTimeout});
}

TEST(Transactions, AnswerShorterThanItsLayoutIsIgnored) {
    const struct {
        std::uint8_t cmd;   // user command whose step waits
        std::uint8_t code;  // answer code
        std::size_t short_len;
    } cases[] = {{17, 17, 5}, {36, 36, 23}, {40, 40, 20}, {51, 51, 15}, {37, cmd_ack, 1}};
    // The lengths for 36 and 51 are one byte less than the 24 and 16 bytes used for these answers
    // in the test above. A one-byte acknowledgement names its command but has no status.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        Device d;
        d.port.detector().settings().no_answer_to = {c.code};  // only the short answer comes
        d.form->Memo2->setPlainText("before");
        const DeviceVersion version_before = d.form->core.transactions().device_version();
        if (c.cmd == 17)
            d.form->BitBtn5Click();
        else
            d.start(c.cmd);
        // The filler 0x25 is 37 in decimal, a value that differs from the 10 and the 2 expected in
        // the controls below, so a partly used answer would show.
        Bytes p(c.short_len, 0x25);  // also the acknowledged code 37
        d.answer(c.code, p);
        EXPECT_EQ(d.form->Memo2->toPlainText(), "before");
        EXPECT_EQ(d.form->Edit4->text(), "10");
        EXPECT_EQ(d.form->ComboBox7->currentText(), "2");
        if (c.code == 17) {
            EXPECT_EQ(d.form->core.transactions().device_version(), version_before);
        }
        // No slot may have noted a reply, otherwise the waiting step would count as answered
        // although its data was thrown away.
        for (const int slot : kPolledSlots) EXPECT_EQ(d.form->core.transactions().reply(slot), 0) << slot;
        // Twenty polls are enough for each of these commands, including those that already end on
        // the 19th, and the time-out must still be reported only once.
        d.poll(20);
        EXPECT_EQ(d.dialogs.messages, QStringList{kTimeout});
    }
}

TEST(Transactions, ArbitraryAnswersNeverSendAnythingOrLeaveAListUnselected) {
    Device d;
    std::uint32_t seed = 12345;
    // The fixed seed makes each run use the same bytes, so a failure can be repeated. The unsigned
    // product wraps around by definition, and the top byte is taken because the low bits of such a
    // generator repeat after short periods.
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    for (std::uint8_t code : {17, 36, 37, 40, 41, 51, 80, 81, 172, 0xB2, 0x00, 0xFF}) {
        // The lengths run from empty to 40, which is past the longest answer built in these tests,
        // 32 bytes. With twelve codes this makes 492 answers.
        for (std::size_t len = 0; len <= 40; ++len) {
            Bytes p(len);
            for (std::uint8_t& b : p) b = rnd();
            d.answer(code, p);
            d.poll();
        }
    }
    d.poll(25);
    EXPECT_TRUE(d.port.written.empty());
    EXPECT_TRUE(d.dialogs.all.isEmpty());
    TForm1& w = *d.form;
    // A QComboBox has index -1 when nothing is selected, so a received value that is not in the
    // list must not clear the selection.
    for (QComboBox* box : {w.ComboBox3, w.ComboBox4, w.ComboBox13, w.ComboBox14, w.ComboBox15, w.ComboBox16,
                           w.ComboBox17, w.ComboBox18, w.ComboBox5, w.ComboBox7, w.ComboBox8, w.ComboBox9,
                           w.ComboBox10, w.ComboBox11, w.ComboBox12})
        EXPECT_GE(box->currentIndex(), 0) << box->objectName().toStdString();
    for (QLineEdit* e : w.loop_edits()) {
        bool ok = false;
        const int v = e->text().toInt(&ok);
        EXPECT_TRUE(ok && v >= 0 && v <= 255) << e->text().toStdString();
    }
}

TEST(Transactions, BoxesOpenedByThePollReportEachEndOnce) {
    // While a box is open the poll runs again, as it does under a modal box.
    Device d;
    d.port.detector().settings().silent = true;
    d.form->BitBtn7Click();
    d.poll(19);
    int nested = 0;
    d.dialogs.on_box = [&](const QString&) {
        // The limit of three nested polls keeps a failing run finite: if each nested poll opened a
        // box again, the callback would otherwise call itself without end.
        if (nested++ < 3) d.poll();
    };
    d.poll();
    EXPECT_EQ(d.dialogs.messages, QStringList{kTimeout});
}

TEST(Transactions, PollShowsTheReceivedByteCount) {
    Device d;
    d.answer(cmd_ack, {0x99, 0x00});
    d.poll();
    // The count covers the whole frame as it came over the line, so it is larger than the two
    // payload bytes.
    EXPECT_EQ(d.form->Panel2->text(), QString("Rx: %1").arg(frame(cmd_ack, {0x99, 0x00}).size()));
}

// A box opened by the poll runs a nested event loop, as a modal box does.
// The poll must keep ticking meanwhile: the Rx caption follows the line, and
// a transaction armed while the box is open runs into its time-out on the
// twentieth tick, reported once, inside the box. Real timer ticks; the short
// interval only makes the test quick.
TEST(Transactions, PollKeepsTickingWhileItsOwnBoxIsOpen) {
    Device d;
    TForm1& w = *d.form;
    std::uint64_t opened_at = 0, armed_at = 0, timed_out_at = 0, closed_at = 0;
    d.dialogs.on_box = [&](const QString& text) {
        // This time-out box opens inside the callback of the first box, so the callback is entered
        // a second time. It only notes the tick and returns, which lets the outer call go on.
        if (text == kTimeout) {
            timed_out_at = w.core.poll_ticks();
            return;  // closed at once
        }
        // A failed assertion leaves only this callback. The variable closed_at then stays 0, and
        // the wait for it at the end of the test fails too.
        ASSERT_EQ(text, kObtained);
        opened_at = w.core.poll_ticks();
        d.port.inject({0x01, 0x02, 0x03});
        const QString rx = QString("Rx: %1").arg(w.core.link().rx_count());
        EXPECT_TRUE(run_until([&] { return w.Panel2->text() == rx; })) << "the caption froze";

        // From here on nothing is answered, so the version request sent next can end only by its
        // time-out.
        d.port.detector().settings().silent = true;
        click_command(w, cmd_get_version);
        // Read directly after the click with no event loop in between, so no tick can slip in and
        // the difference of exactly 20 holds.
        armed_at = w.core.poll_ticks();
        EXPECT_TRUE(run_until([&] { return timed_out_at != 0; })) << "the time-out never came";
        // Ten further ticks give a second report of the same time-out the chance to appear before
        // the box closes.
        EXPECT_TRUE(run_until([&] { return w.core.poll_ticks() >= timed_out_at + 10; }));
        closed_at = w.core.poll_ticks();
    };

    w.Timer1->setInterval(5);
    w.Timer1->start();
    w.BitBtn13Click();
    d.port.answer();
    std::vector<std::uint8_t> codes;
    ASSERT_TRUE(run_until([&] {
        // The codes are gathered over several turns, since the second request leaves only after a
        // timer tick has handled the version answer.
        for (const std::uint8_t c : d.sent_codes()) codes.push_back(c);
        return codes.size() >= 2;
    }));
    ASSERT_EQ(codes, (std::vector<std::uint8_t>{cmd_get_version, cmd_get_others_param}));
    d.port.answer();
    ASSERT_TRUE(run_until([&] { return closed_at != 0; }));
    w.Timer1->stop();

    EXPECT_EQ(d.dialogs.messages, (QStringList{kObtained, kTimeout}));
    EXPECT_EQ(timed_out_at - armed_at, 20u);
    // The 30 ticks are the 20 of the time-out plus the 10 waited after it, all of them while the
    // first box was open.
    EXPECT_GE(closed_at - opened_at, 30u);
}

}  // namespace
