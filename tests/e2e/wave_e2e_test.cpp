// The waveform monitor against the simulated detector: start the output,
// receive a stream, save it, and stop once the stream has fallen silent.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QPushButton>

#include "e2e/e2e_fixture.h"
#include "wave/wave_file.h"

namespace {

constexpr int kSamples = 300;

TEST(WaveE2e, StartStreamSaveAndStop) {
    E2eSession s({"--no-events", "--count", QString::number(kSamples)});
    ASSERT_TRUE(s.connected());
    TForm1& w = *s.form;
    // A fixed day: the file is looked for in the folder of the day it was
    // written on, also when the test runs across midnight.
    const QDate day(2024, 3, 5);
    w.core.set_wave_clock([day] { return day; });
    // Channels 1, 2 and 8 only.
    const auto boxes = w.channel_boxes();
    for (std::size_t n = 0; n < 8; ++n) boxes[n]->setChecked(n == 0 || n == 1 || n == 7);

    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return w.core.store().wave_save_count > 0; }));
    EXPECT_EQ(w.BitBtn12->text(), "Stop");
    for (QCheckBox* b : boxes) EXPECT_FALSE(b->isEnabled());

    // The simulator's counters lag a little: wait until they show the start.
    ASSERT_TRUE(s.run_until([&] { return s.stat("commands_received") == 1; }));
    const long long received_before = 1;

    ASSERT_TRUE(s.run_until([&] { return w.core.store().wave_save_count == kSamples; }))
        << w.core.store().wave_save_count;
    ASSERT_TRUE(s.run_until([&] { return s.stat("sample_frames") == kSamples; }));

    w.BitBtn15Click();
    EXPECT_EQ(s.dialogs.messages, QStringList{"The wareform file has been saved!"});
    EXPECT_EQ(w.core.store().wave_save_count, 0);
    QFile f(day_folder_path(w.core.base_dir(), day) + QDir::separator() + kSaveNowFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    ASSERT_TRUE(file.endsWith(" \r\n"));
    EXPECT_EQ(file.count('\n'), 1);
    const QStringList written = QString::fromLatin1(file.chopped(3)).split(' ');
    const QStringList sent = s.records();
    ASSERT_EQ(sent.size(), kSamples);
    EXPECT_EQ(written, sent);
    EXPECT_TRUE(written.front().startsWith("131&"));

    // Silence: the active flag drops after eleven waveform ticks, then Stop
    // goes out and its acknowledgement turns the button back.
    ASSERT_TRUE(s.run_until([&] { return !w.core.wave_active(); }));
    EXPECT_EQ(s.stat("commands_received"), received_before);
    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return w.BitBtn12->text() == "Start"; }));
    for (QCheckBox* b : boxes) EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(s.run_until([&] { return s.stat("streaming") == 0 && s.stat("commands_received") == 2; }));
    EXPECT_TRUE(s.dialogs.errors.isEmpty());
    EXPECT_EQ(s.dialogs.messages.size(), 1);
}

TEST(WaveE2e, StopReachesADetectorThatStreamsUntilToldTo) {
    E2eSession s({"--no-events"});
    ASSERT_TRUE(s.connected());
    TForm1& w = *s.form;
    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return w.core.store().wave_save_count > 20; }));
    ASSERT_TRUE(w.core.wave_active());

    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return w.BitBtn12->text() == "Start"; }));
    EXPECT_TRUE(s.run_until([&] { return s.stat("streaming") == 0 && s.stat("commands_received") == 2; }));
    EXPECT_TRUE(s.dialogs.all.isEmpty()) << s.dialogs.all.join(" | ").toStdString();
}

}  // namespace
