// The waveform monitor through the window: sample frames on the line, the
// Start/Stop button, the waveform timer and the waveform files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "device/transactions.h"
#include "log/event_log.h"
#include "support/wave_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes command_wire(std::uint8_t code, const Bytes& payload) {
    std::uint8_t out[kMaxWireFrame];
    return Bytes(out, out + build_command_frame(code, payload.data(), payload.size(), out));
}

bool ends_with(const Bytes& all, const Bytes& tail) {
    return all.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), all.end() - static_cast<long>(tail.size()));
}

const char* kSaved = "The wareform file has been saved!";

TEST(WaveStream, SampleFramesDriveTheMonitorAndOtherTypesDoNot) {
    WaveFixture f;
    TForm1& w = *f.form;

    // Types B0 and B1 (and unknown ones) are consumed without effect.
    for (std::uint8_t type : {0xB0, 0xB1, 0xFE, 0x11}) {
        f.port.inject({0x7E, type, 0x03, 0x01, 0x02, 0x03, 0x7F});
    }
    EXPECT_EQ(w.core.store().wave_hist_count, 0);
    EXPECT_FALSE(w.core.wave_active());
    EXPECT_EQ(w.BitBtn12->text(), "Start");
    EXPECT_TRUE(w.CheckBox3->isEnabled());
    EXPECT_EQ(w.Memo1->line_count(), 0);

    f.port.inject(WaveFixture::sample(0x03, {512, 498}));
    EXPECT_EQ(record_string(w.core.store().wave_hist[1]), "3&512&498&0&0&0&0&0&0");
    EXPECT_EQ(w.core.store().wave_save_count, 1);
    EXPECT_TRUE(w.core.wave_active());
    EXPECT_EQ(w.BitBtn12->text(), "Stop");
    for (QCheckBox* b : w.channel_boxes()) EXPECT_FALSE(b->isEnabled());

    // The slider's maximum follows the history, one page per plot width.
    f.samples(1000);
    EXPECT_EQ(w.TrackBar1->maximum(), 1001 / 926);

    // A caption other than "Start" stays as it is.
    w.BitBtn12->setText("Busy");
    f.samples(1);
    EXPECT_EQ(w.BitBtn12->text(), "Busy");
}

TEST(WaveStream, AllEightBoxesFollowTheDetectorsMask) {
    WaveFixture f;
    f.port.detector().streaming = true;
    f.port.detector().stream_mask = 0x81;
    f.port.run_for(1);
    f.form->Timer1Timer();
    const auto boxes = f.form->channel_boxes();
    for (std::size_t n = 0; n < 8; ++n) EXPECT_EQ(boxes[n]->isChecked(), n == 0 || n == 7) << n;
    // The acknowledged stop gives the boxes back.
    f.form->BitBtn12Click();
    f.port.answer();
    f.form->Timer1Timer();
    for (QCheckBox* b : boxes) EXPECT_TRUE(b->isEnabled());
}

TEST(WaveStream, WrapWritesTheAutosaveSnapshotOnlyWhenTicked) {
    for (bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "ticked" : "unticked");
        WaveFixture f;
        TForm1& w = *f.form;
        w.CheckBox7->setChecked(ticked);
        f.samples(kHistWrap);
        // Page 32 of the history is on show; the wrap pulls the slider back
        // to 0 without redrawing the page.
        w.TrackBar1->setValue(32);
        ASSERT_EQ(w.TrackBar1->value(), 32);
        w.image1_canvas.setPixel(700, 300, qRgb(1, 2, 3));

        f.samples(1, 5000);
        EXPECT_EQ(w.core.store().wave_hist_count, 0);
        EXPECT_EQ(w.core.store().wave_save_count, 1);
        EXPECT_EQ(w.TrackBar1->maximum(), 0);
        EXPECT_EQ(w.TrackBar1->value(), 0);
        EXPECT_EQ(w.image1_canvas.pixel(700, 300), qRgb(1, 2, 3));
        EXPECT_EQ(w.core.store().wave_autosave_req, ticked);

        w.Timer2Timer();
        EXPECT_FALSE(w.core.store().wave_autosave_req);
        const QByteArray file = f.read(kAutosaveFileName);
        if (!ticked) {
            EXPECT_EQ(file, "<missing>");
            continue;
        }
        ASSERT_TRUE(file.endsWith(" \r\n"));
        EXPECT_EQ(file.count('\n'), 1);
        const QList<QByteArray> records = file.chopped(3).split(' ');
        ASSERT_EQ(records.size(), kHistWrap);
        EXPECT_EQ(records.front(), "1&1&0&0&0&0&0&0&0");
        EXPECT_EQ(records.back(), QByteArray("1&") + QByteArray::number(kHistWrap % 1024) + "&0&0&0&0&0&0&0");
        EXPECT_TRUE(f.dialogs.all.isEmpty()) << f.dialogs.all.join("|").toStdString();
    }
}

TEST(WaveCapture, StartSendsTheMaskOfTheTickedBoxes) {
    struct Case {
        const char* what;
        std::array<bool, 8> ticks;
        std::uint8_t mask;
    };
    const std::vector<Case> cases = {
        {"all", {true, true, true, true, true, true, true, true}, 0xFF},
        {"CH 1 and CH 8", {true, false, false, false, false, false, false, true}, 0x81},
        {"none", {}, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveFixture f;
        TForm1& w = *f.form;
        // A stream that was stopped: the button shows "Start" again.
        f.samples(3);
        w.BitBtn12Click();
        f.port.answer();
        w.Timer1Timer();
        ASSERT_EQ(w.BitBtn12->text(), "Start");
        f.port.written.clear();
        for (std::size_t n = 0; n < 8; ++n) w.channel_boxes()[n]->setChecked(c.ticks[n]);
        // A disabled box counts by its tick all the same.
        w.show_channels_enabled(false);
        w.plot.wave_plot_x = 40;
        w.image1_canvas.setPixel(500, 300, qRgb(1, 2, 3));

        w.BitBtn12Click();
        EXPECT_TRUE(ends_with(f.port.written, command_wire(cmd_wave_start, {0x00, c.mask, 0x01})));
        EXPECT_EQ(w.core.transactions().waiting(slot_wave_start), 1);
        EXPECT_EQ(w.core.store().wave_hist_count, 0);
        EXPECT_EQ(w.core.store().wave_save_count, 0);
        EXPECT_EQ(w.plot.wave_plot_x, 0);
        EXPECT_EQ(w.image1_canvas.pixel(500, 300), qRgb(255, 255, 255));
        EXPECT_EQ(w.image1_canvas.pixel(0, 300), qRgb(0, 0, 0));
        EXPECT_EQ(w.BitBtn12->text(), "Start");  // until acknowledged
        EXPECT_TRUE(f.dialogs.all.isEmpty());
    }
}

TEST(WaveCapture, NotConnectedRefusesStartAndStop) {
    for (const char* caption : {"Start", "Stop"}) {
        WaveFixture f;
        f.form->core.disconnect_port();
        f.form->BitBtn12->setText(caption);
        f.form->BitBtn12Click();
        EXPECT_TRUE(f.port.written.empty());
        EXPECT_EQ(f.dialogs.errors, QStringList{"Serial port is not connected yet\r\n\r\nCommand execution failed!"});
    }
}

TEST(WaveCapture, StopWhileFramesArriveIsSentAndTheButtonFollowsTheAcknowledgement) {
    WaveFixture f;
    TForm1& w = *f.form;
    f.samples(1);
    ASSERT_EQ(w.BitBtn12->text(), "Stop");
    ASSERT_TRUE(w.core.wave_active());

    // The detector streams until it is told to stop: the click must reach it
    // while frames still arrive.
    w.BitBtn12Click();
    EXPECT_EQ(f.port.written, command_wire(cmd_wave_stop, {0x00}));
    EXPECT_EQ(w.core.transactions().waiting(slot_wave_stop), 1);
    EXPECT_TRUE(f.dialogs.all.isEmpty());
    f.samples(2);
    EXPECT_EQ(w.BitBtn12->text(), "Stop");  // until acknowledged

    f.port.answer();
    w.Timer1Timer();
    EXPECT_EQ(w.BitBtn12->text(), "Start");
    for (QCheckBox* b : w.channel_boxes()) EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(f.dialogs.all.isEmpty());

    // The parameter commands are still refused while the stream is active.
    w.BitBtn5Click();
    EXPECT_EQ(f.dialogs.messages, QStringList{"Command cannot be executed while waveform output is active!"});
}

TEST(WaveFiles, SaveNowAppendsOneLineAndEmptiesTheList) {
    WaveFixture f;
    TForm1& w = *f.form;

    // Nothing to save: no folder, no file, no message.
    w.BitBtn15Click();
    EXPECT_FALSE(QFileInfo::exists(day_folder_path(w.core.base_dir(), f.today)));
    EXPECT_TRUE(f.dialogs.all.isEmpty());

    f.port.inject(WaveFixture::sample(0x03, {512, 498}));
    f.port.inject(WaveFixture::sample(0x01, {1}));
    f.port.inject(WaveFixture::sample(0x00, {}));
    w.BitBtn15Click();
    const QByteArray first = "3&512&498&0&0&0&0&0&0 1&1&498&0&0&0&0&0&0 0&1&498&0&0&0&0&0&0 \r\n";
    EXPECT_EQ(f.read(kSaveNowFileName), first);
    EXPECT_EQ(f.dialogs.messages, QStringList{kSaved});
    EXPECT_EQ(w.core.store().wave_save_count, 0);

    // A second click with no sample between writes nothing.
    w.BitBtn15Click();
    EXPECT_EQ(f.read(kSaveNowFileName), first);

    // Same day: appended. After midnight: a new day folder.
    f.samples(1, 9);
    w.BitBtn15Click();
    EXPECT_EQ(f.read(kSaveNowFileName), first + "1&9&498&0&0&0&0&0&0 \r\n");
    f.today = f.today.addDays(1);
    f.samples(1, 10);
    w.BitBtn15Click();
    EXPECT_EQ(f.read(kSaveNowFileName), "1&10&498&0&0&0&0&0&0 \r\n");
    EXPECT_EQ(f.dialogs.messages.size(), 3);
    EXPECT_TRUE(f.dialogs.errors.isEmpty());
}

TEST(WaveFiles, SamplesArrivingWhileTheSavedBoxIsOpenAreKept) {
    WaveFixture f;
    TForm1& w = *f.form;
    f.samples(3, 1);
    f.dialogs.on_box = [&](const QString&) { f.samples(2, 100); };
    w.BitBtn15Click();
    f.dialogs.on_box = nullptr;
    EXPECT_EQ(f.read(kSaveNowFileName), "1&1&0&0&0&0&0&0&0 1&2&0&0&0&0&0&0&0 1&3&0&0&0&0&0&0&0 \r\n");
    ASSERT_EQ(w.core.store().wave_save_count, 2);

    // The next save writes exactly the two that arrived meanwhile.
    w.BitBtn15Click();
    EXPECT_EQ(f.read(kSaveNowFileName),
              "1&1&0&0&0&0&0&0&0 1&2&0&0&0&0&0&0&0 1&3&0&0&0&0&0&0&0 \r\n"
              "1&100&0&0&0&0&0&0&0 1&101&0&0&0&0&0&0&0 \r\n");
    EXPECT_EQ(w.core.store().wave_save_count, 0);

    // A start while the box is open empties the list; what follows it stays.
    f.samples(3, 200);
    f.dialogs.on_box = [&](const QString&) {
        w.BitBtn12->setText("Start");
        w.BitBtn12Click();
        f.samples(1, 300);
    };
    w.BitBtn15Click();
    ASSERT_EQ(w.core.store().wave_save_count, 1);
    EXPECT_EQ(w.core.store().wave_save_list[1].v[0], 300);
}

TEST(WaveFiles, AFailedWriteShowsTheErrorAndKeepsTheList) {
    struct Case {
        const char* what;
        std::function<void(WaveFixture&)> spoil;
    };
    const std::vector<Case> cases = {
        {"base directory missing", [](WaveFixture& f) { f.form->core.set_base_dir(f.form->core.base_dir() + QDir::separator() + QString("gone")); }},
        {"a file where the day folder goes",
         [](WaveFixture& f) {
             QFile file(day_folder_path(f.form->core.base_dir(), f.today));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveFixture f;
        TForm1& w = *f.form;
        c.spoil(f);
        f.samples(4);
        w.BitBtn15Click();
        ASSERT_EQ(f.dialogs.errors.size(), 1);
        EXPECT_TRUE(f.dialogs.errors.front().contains(day_folder_path(w.core.base_dir(), f.today)))
            << f.dialogs.errors.front().toStdString();
        EXPECT_TRUE(f.dialogs.messages.isEmpty());
        EXPECT_EQ(w.core.store().wave_save_count, 4);

        // The autosave reports the same way; its request is not repeated.
        w.core.request_autosave();
        w.Timer2Timer();
        EXPECT_EQ(f.dialogs.errors.size(), 2);
        EXPECT_FALSE(w.core.store().wave_autosave_req);
    }
}

TEST(WaveStream, FloodsAndGarbageStayBounded) {
    WaveFixture f;
    TForm1& w = *f.form;
    w.CheckBox7->setChecked(true);
    std::uint32_t x = 99;
    auto next = [&] {
        x = x * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(x >> 24);
    };
    // A garbage frame holds at most this many raw bytes after its type;
    // longer ones overflow the assembler and are never completed.
    constexpr int kLongestKept = static_cast<int>(kStreamBufferSize) - 3;
    // Frames of every type with lengths 0 to 130, garbage between them, and
    // stretches of good sample and event frames. Counted on the way: the
    // garbage frames that complete as sample frames (type B2, or a type 7E
    // that restarts the frame so that its first byte becomes the type).
    int good = 0, damaged = 0;
    for (int round = 0; round < 40; ++round) {
        Bytes chunk;
        for (int t = 0; t < 256; ++t) {
            chunk.push_back(next());
            chunk.push_back(0x7E);
            chunk.push_back(static_cast<std::uint8_t>(t));
            const int len = next() % 131;
            for (int i = 0; i < len; ++i) {
                std::uint8_t b = next();
                if (b == 0x7E || b == 0x7F) b = 0x7D;
                chunk.push_back(b);
                if (t == 0x7E && i == 0 && b == 0xB2 && len - 1 <= kLongestKept) ++damaged;
            }
            if (t == 0xB2 && len <= kLongestKept) ++damaged;
            chunk.push_back(0x7F);
        }
        for (int i = 0; i < 200; ++i) {
            const Bytes s = WaveFixture::sample(next(), {next(), next(), next()});
            chunk.insert(chunk.end(), s.begin(), s.end());
            ++good;
            chunk.insert(chunk.end(), {0x7E, 0xFB, next(), 0x7F});
        }
        f.port.inject(chunk);
    }
    ASSERT_GT(damaged, 0);  // the garbage does reach the sample path
    const SampleStore& st = w.core.store();
    // Every completed sample frame is one record, a damaged one too (it
    // repeats the previous sample); nothing else is.
    EXPECT_EQ(st.samples_total, static_cast<std::uint64_t>(good + damaged));
    EXPECT_EQ(st.samples_bad, static_cast<std::uint64_t>(damaged));
    // Fewer than a history's worth: no wrap, so both tables hold them all.
    ASSERT_LT(good + damaged, kHistWrap);
    EXPECT_EQ(st.wave_hist_count, good + damaged);
    EXPECT_EQ(st.wave_save_count, good + damaged);
    EXPECT_LE(w.Memo1->line_count(), kEventLogLineLimit);
    EXPECT_EQ(st.wave_hist.size(), static_cast<std::size_t>(kHistSlots));
    EXPECT_TRUE(f.dialogs.all.isEmpty());
}

}  // namespace
