// A pulled cable and a re-plugged adapter, and a detector left streaming,
// against the simulator: its terminal is reached through a link that
// vanishes (SIGUSR1) and returns under the same path (SIGUSR2), as a USB
// adapter's device name does. POSIX only: the Windows port has its own.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "e2e/e2e_fixture.h"

namespace {

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// The window on the simulator's link; the cable is the test's to pull.
struct Cable {
    QTemporaryDir dir;
    QString link = dir.filePath("ttyDET");
    std::unique_ptr<E2eSession> s;

    explicit Cable(const QStringList& args) {
        s = std::make_unique<E2eSession>(QStringList{"--link", link} + args);
    }
    void signal(int sig) { ::kill(static_cast<pid_t>(s->sim.proc.processId()), sig); }
    // Pulls the cable; true once the window has noticed.
    bool pull() {
        const long long before = s->stat("unplugs");
        signal(SIGUSR1);
        return s->run_until([&] { return s->stat("unplugs") > before && !s->form->core.connected(); });
    }
    // Plugs it back in; true once the window has reconnected by itself.
    bool plug() {
        signal(SIGUSR2);
        return s->run_until([&] { return s->form->core.connected(); });
    }
    QString log() const { return s->form->Memo1->text(); }
};

TEST(PortLossE2e, LossDuringCaptureThenReconnectAndQuery) {
    Cable c({"--no-events"});
    E2eSession& s = *c.s;
    ASSERT_TRUE(s.connected());
    TForm1& w = *s.form;
    w.BitBtn12Click();  // Start
    ASSERT_TRUE(s.run_until([&] { return w.BitBtn12->text() == "Stop" && w.core.store().samples_total > 100; }));

    ASSERT_TRUE(c.pull());
    // Every byte sent before the cable came out was received before the loss.
    EXPECT_EQ(w.core.link().rx_count(), s.stat("bytes_sent_at_unplug"));
    EXPECT_FALSE(w.BitBtn1->isHidden());
    EXPECT_EQ(w.BitBtn12->text(), "Start");
    for (QCheckBox* b : w.channel_boxes()) EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(c.log().contains(" Serial port " + c.link + " lost: "));
    EXPECT_FALSE(w.LabelPortNote->isHidden());
    EXPECT_TRUE(w.LabelPortNote->text().contains("reconnecting when it returns"));
    EXPECT_TRUE(s.dialogs.all.isEmpty());

    const long long commands = s.stat("commands_received");
    ASSERT_TRUE(c.plug());
    EXPECT_TRUE(c.log().contains(" Serial port " + c.link + " returned: reconnected"));
    EXPECT_TRUE(w.LabelPortNote->isHidden());
    EXPECT_EQ(w.windowTitle(), kAppTitle);

    // The detector streamed on behind the cable: its frames show as a stream
    // of its own, which the user stops; nothing of the old session was sent.
    ASSERT_TRUE(s.run_until([&] { return w.BitBtn12->text() == "Stop"; }));
    EXPECT_EQ(s.stat("commands_received"), commands);
    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return w.BitBtn12->text() == "Start" && !w.core.wave_active(); }));
    w.BitBtn5Click();  // Query Version
    ASSERT_TRUE(s.run_until([&] { return !w.Memo2->toPlainText().isEmpty(); }));
    EXPECT_EQ(w.Memo2->toPlainText(), "Software version: 24.5.13.2.130.162");
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

TEST(PortLossE2e, LossDuringATransactionEndsItWithoutABox) {
    Cable c({"--silent", "--no-events"});
    E2eSession& s = *c.s;
    ASSERT_TRUE(s.connected());
    s.form->BitBtn6Click();  // Query Frequency: the version check waits
    ASSERT_TRUE(s.run_until([&] { return s.stat("commands_received") == 1; }));
    ASSERT_TRUE(c.pull());
    EXPECT_TRUE(s.run_ticks(25));
    EXPECT_TRUE(s.dialogs.all.isEmpty());
    ASSERT_TRUE(c.plug());

    // After the user's own disconnect a returning port stays alone.
    s.form->BitBtn2Click();
    ASSERT_TRUE(c.pull());
    c.signal(SIGUSR2);
    ASSERT_TRUE(s.run_until([&] { return s.stat("replugs") == 2; }));
    EXPECT_TRUE(s.run_ticks(15));
    EXPECT_FALSE(s.form->core.connected());
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

TEST(PortLossE2e, RepeatedCyclesLeaveNoDescriptorBehind) {
    Cable c({"--stream", "--noise"});
    E2eSession& s = *c.s;
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.run_until([&] { return s.form->core.link().rx_count() > 1000; }));
    const int at_start = open_descriptors();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(c.pull()) << i;
        EXPECT_EQ(s.form->core.link().rx_count(), s.stat("bytes_sent_at_unplug")) << i;
        ASSERT_TRUE(c.plug()) << i;
        const std::int64_t rx = s.form->core.link().rx_count();
        ASSERT_TRUE(s.run_until([&] { return s.form->core.link().rx_count() > rx + 500; })) << i;
        // A leak grows with every cycle; Qt may hold one or two fewer at times.
        EXPECT_LE(open_descriptors(), at_start) << i;
    }
    EXPECT_EQ(s.stat("connects"), 9);
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

TEST(PortLossE2e, ClosingTheWindowWhileStreamingStopsTheDetector) {
    E2eSession s({"--stream", "--no-events"});
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.run_until([&] { return s.form->BitBtn12->text() == "Stop"; }));
    s.form->close();
    ASSERT_TRUE(s.run_until([&] { return s.stat("stops_received") == 1; }));
    EXPECT_TRUE(s.rx_log().contains("7E 51 01 00 "));
    EXPECT_TRUE(s.run_until([&] { return s.stat("streaming") == 0; }));
}

TEST(PortLossE2e, SampleFramesAfterAnAcknowledgedStopLeaveTheMonitorStopped) {
    E2eSession s({"--late-samples", "5", "--no-events"});
    ASSERT_TRUE(s.connected());
    TForm1& w = *s.form;
    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return w.BitBtn12->text() == "Stop" && w.core.store().samples_total > 50; }));
    w.BitBtn12Click();  // Stop, while frames still come
    ASSERT_TRUE(s.run_until([&] { return w.BitBtn12->text() == "Start"; }));
    w.CheckBox4->setChecked(false);  // the user unticks "CH 2 " at once

    // The five late frames are stored, and change nothing the user sees.
    ASSERT_TRUE(s.run_until([&] {
        return s.stat("late_samples") == 5 &&
               w.core.store().samples_total == static_cast<std::uint64_t>(s.stat("sample_frames"));
    }));
    EXPECT_TRUE(s.run_ticks(5));
    EXPECT_EQ(w.BitBtn12->text(), "Start");
    for (QCheckBox* b : w.channel_boxes()) EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(w.CheckBox4->isChecked());
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

}  // namespace
#endif
