// The session core driven directly: a recording view stands in for the
// window, an in-memory port for the line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "device/transactions.h"
#include "link/frame_codec.h"
#include "link/memory_port.h"
#include "session/client_core.h"
#include "support/core_probe.h"
#include "support/session_fixture.h"
#include "support/user_command.h"
#include "wave/sample_store.h"

TEST(SessionCore, SampleFramesDrawAColumnEachAndChangeTheControlsOnlyOnce) {
    Session s;
    for (int i = 0; i < 3; ++i) s.port.inject(sample_wire(0x81, 100 + i));
    // One column per sample; the caption and the locked boxes are told once,
    // not per sample (a caption set to what it shows still costs a repaint).
    EXPECT_EQ(s.view.calls, (QStringList{"channels enabled 0", "text 2: Stop", "column", "column", "column"}));
    EXPECT_TRUE(s.core.wave_running());
    EXPECT_TRUE(s.core.wave_active());
    EXPECT_EQ(s.core.store().wave_hist_count, 3);

    // The poll follows the mask into the boxes once while it stays the same.
    s.view.calls.clear();
    s.core.Timer1Timer();
    s.core.Timer1Timer();
    EXPECT_EQ(s.view.count("channel mask"), 1);
    EXPECT_EQ(s.view.calls.filter("channel mask"), QStringList{"channel mask 129"});
}

TEST(SessionCore, TheSamplesOfAHandOverAreToldOnceInOneBatch) {
    struct Listener : SampleListener {
        std::vector<std::vector<std::uint16_t>> batches;
        void samples_added(const SampleBatch& b, int) override {
            batches.emplace_back();
            for (int k = 0; k < b.count; ++k) batches.back().push_back(b[k].v[7]);
        }
    } heard;
    Session s;
    s.core.add_sample_listener(&heard);
    // Three samples with a vehicle's event frame among them, in one read.
    const Bytes event{0x7E, 0xF9, 0x01, 0x02, 0x7F};
    Bytes handover;
    for (const Bytes& part : {sample_wire(0xFF, 11), event, sample_wire(0xFF, 12), sample_wire(0xFF, 13)})
        handover.insert(handover.end(), part.begin(), part.end());
    s.port.inject(handover);
    s.port.inject(event);  // no sample: nothing to tell
    ASSERT_EQ(heard.batches.size(), 1u);
    EXPECT_EQ(heard.batches[0], (std::vector<std::uint16_t>{11, 12, 13}));
    EXPECT_EQ(s.view.count("column"), 3);
    s.core.remove_sample_listener(&heard);
    s.port.inject(sample_wire(0xFF, 14));
    EXPECT_EQ(heard.batches.size(), 1u);
    EXPECT_EQ(s.view.count("column"), 4);
}

TEST(SessionCore, ThePollShowsTheRxCountOnlyWhenItChanged) {
    Session s;
    s.core.Timer1Timer();
    s.core.Timer1Timer();
    EXPECT_EQ(s.view.calls, QStringList{"text 0: Rx: 0"});
    s.port.inject({0x00, 0x01, 0x02});
    s.core.Timer1Timer();
    EXPECT_EQ(s.view.calls.last(), "text 0: Rx: 3");
    EXPECT_EQ(s.core.poll_ticks(), 3u);
}

TEST(SessionCore, AVersionQueryGoesOutAndItsAnswerIsShownByThePoll) {
    Session s;
    start_user_command(s.core, cmd_get_version);
    // 7E, code 17, length 1, payload 00, check value, 7F.
    EXPECT_EQ(s.port.written, command_wire(cmd_get_version, {0x00}));
    EXPECT_EQ(s.port.written.size(), 7u);
    EXPECT_EQ(s.view.calls, QStringList{"text 1: Tx: 7"});

    s.port.answer();
    EXPECT_EQ(s.view.count("text 3"), 0);  // shown by the poll, not on arrival
    s.core.Timer1Timer();
    EXPECT_EQ(s.view.calls.filter("text 3"), QStringList{"text 3: Software version: 24.5.13.2.130.162"});
    EXPECT_EQ(s.view.count("message"), 0);
}

TEST(SessionCore, AnUnansweredRequestTimesOutOnTheTwentiethPollTickOnly) {
    Session s;
    start_user_command(s.core, cmd_get_loop_info);
    for (int i = 0; i < 19; ++i) s.core.Timer1Timer();
    EXPECT_EQ(s.view.count("message"), 0);
    s.core.Timer1Timer();
    EXPECT_EQ(s.view.calls.filter("message"), QStringList{"message: Serial port response timeout!"});
    for (int i = 0; i < 30; ++i) s.core.Timer1Timer();
    EXPECT_EQ(s.view.count("message"), 1);
}

TEST(SessionCore, RefusalsComeBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        bool connected;
        bool streaming;
        QString box;
    };
    const Case cases[] = {
        {"not connected", false, false, "error: Serial port is not connected yet\r\n\r\nCommand execution failed!"},
        {"while streaming", true, true, "message: Command cannot be executed while waveform output is active!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        if (!c.connected) s.core.disconnect_port();
        if (c.streaming) {
            s.port.detector().streaming = true;
            s.port.run_for(1);
        }
        s.port.written.clear();
        s.view.calls.clear();
        start_user_command(s.core, cmd_get_dual_loop_param);
        EXPECT_TRUE(s.port.written.empty());
        EXPECT_EQ(s.view.calls, QStringList{c.box});
    }
}

TEST(SessionCore, LostBytesAreToldInTheEventLogOnce) {
    Session s;
    s.core.set_log_clock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45)); });
    ClientCoreProbe::receive_dropped(s.core, 1234);
    EXPECT_EQ(s.view.calls, QStringList{"log: 2024-03-05 14:07:09:045 Receive buffer full: 1234 bytes lost"});
    EXPECT_EQ(s.core.rx_dropped(), 1234u);
    EXPECT_EQ(s.core.log_lines(), 1);
}

// The timers as the program runs them (not by hand): each runs only while it
// has work. The ticks are called directly; no event loop runs, so the
// QTimers never fire on their own here and only their state is read.
// Only a poll that stopped for good runs into this: it is no measure of speed.
constexpr int kHangGuardMs = 30000;

struct LiveSession {
    ModelPort port;
    RecordingView view;
    ClientCore core{&port};
    Presenter presenter{core, view};
    LiveSession() {
        core.set_page_width(926);
        port.settings.name = "COM3";
        core.connect_port();
    }
    bool poll_on() const { return core.poll_timer()->isActive(); }
    bool wave_on() const { return core.wave_timer()->isActive(); }
};

TEST(SessionCoreTimers, AConnectedClientWithNothingToDoHasNoTimerRunning) {
    LiveSession s;
    EXPECT_FALSE(s.poll_on());
    EXPECT_FALSE(s.wave_on());
}

TEST(SessionCoreTimers, ThePollRunsFromASendUntilTheTickThatEndsTheTransaction) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "silent");
        LiveSession s;
        s.port.detector().settings().silent = !answered;
        start_user_command(s.core, cmd_get_loop_info);
        ASSERT_TRUE(s.poll_on());
        if (answered) {
            s.port.answer();
            s.core.Timer1Timer();  // shows Rx, sends the second step
            ASSERT_TRUE(s.poll_on());
            s.port.answer();
            s.core.Timer1Timer();  // completes it; the new count is shown
            EXPECT_TRUE(s.poll_on());
            s.core.Timer1Timer();  // nothing left
            EXPECT_FALSE(s.poll_on());
            EXPECT_EQ(s.view.count("message:"), 0);
        } else {
            // The time-out is still counted in ticks: 19 keep waiting, the
            // 20th ends the transaction and, with nothing else to do, the poll.
            for (int i = 0; i < kTimeoutTicks - 1; ++i) s.core.Timer1Timer();
            EXPECT_TRUE(s.poll_on());
            EXPECT_EQ(s.view.count("message:"), 0);
            s.core.Timer1Timer();
            EXPECT_EQ(s.view.count("message: Serial port response timeout!"), 1);
            EXPECT_FALSE(s.poll_on());
        }
    }
}

TEST(SessionCoreTimers, ReceivedBytesKeepThePollShowingTheCountAtItsRate) {
    LiveSession s;
    s.port.inject(Bytes{0x01, 0x02});
    ASSERT_TRUE(s.poll_on());
    s.core.Timer1Timer();
    EXPECT_EQ(s.view.count("text 0: Rx: 2"), 1);
    s.port.inject(Bytes{0x03});
    s.core.Timer1Timer();
    EXPECT_EQ(s.view.count("text 0: Rx: 3"), 1);
    EXPECT_TRUE(s.poll_on());
    s.core.Timer1Timer();
    EXPECT_FALSE(s.poll_on());
    s.port.inject(Bytes{0x04});
    EXPECT_TRUE(s.poll_on());
}

// While data flows, the poll's ticks are taken with the hand-overs that
// bring it, not by a wake-up of their own: a tick due by the time of a
// hand-over (or within half a read pause of it) runs in the same turn of the
// event loop, and a hand-over before that leaves the count to the poll. A
// tick taken with a hand-over has counted everything: the poll stops there
// (no transaction waits), and the next hand-over starts it again.
TEST(SessionCoreTimers, TicksRideOnTheHandOversWhileDataFlows) {
    struct Case {
        const char* name;
        std::int64_t since_tick_ms;  // from the first hand-over's tick to the second hand-over
        bool second_tick;
    };
    const Case cases[] = {
        {"right after the tick", 0, false},
        {"more than half a pause before the next is due", 100 - ClientCore::kTickEarlyMs - 1, false},
        {"within half a pause of the next", 100 - ClientCore::kTickEarlyMs, true},
        {"late", 250, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSession s;
        std::int64_t now = 1'000'000;
        ClientCoreProbe::set_tick_clock(s.core, [&now] { return now; });
        auto run_posted = [&] { QCoreApplication::sendPostedEvents(&s.core, QEvent::MetaCall); };
        // After a quiet spell the first hand-over is counted out at once.
        s.port.inject(Bytes{0x01, 0x02});
        run_posted();
        EXPECT_EQ(s.view.calls.filter("Rx:"), QStringList{"text 0: Rx: 2"});
        EXPECT_EQ(s.core.poll_ticks(), 1u);
        EXPECT_FALSE(s.poll_on());
        now += c.since_tick_ms;
        s.port.inject(Bytes{0x03});
        run_posted();
        EXPECT_EQ(s.core.poll_ticks(), c.second_tick ? 2u : 1u);
        EXPECT_EQ(s.view.calls.last(), c.second_tick ? "text 0: Rx: 3" : "text 0: Rx: 2");
        // A count not shown yet keeps the poll for it.
        EXPECT_EQ(s.poll_on(), !c.second_tick);
        if (!c.second_tick) {
            s.core.Timer1Timer();
            EXPECT_EQ(s.view.calls.last(), "text 0: Rx: 3");
        }
    }
}

TEST(SessionCoreTimers, AHandOverPushesTheRunningTimersPastTheNextHandOver) {
    // With the plot hidden the reader hands over once a period, a little
    // late. A timer restarted on its bare period would fire just before each
    // hand-over and wake the window apart; pushed back, it leaves the tick
    // to the hand-over, and once the data stops it ticks on its period again.
    LiveSession s;
    std::int64_t now = 1'000'000;
    ClientCoreProbe::set_tick_clock(s.core, [&now] { return now; });
    const int period = s.core.wave_timer()->interval();
    const int pushed = period + ClientCore::kHandoverSlackMs / 2;  // beyond a coarse timer's give
    start_user_command(s.core, cmd_get_loop_info);  // keeps the poll running
    s.port.inject(sample_wire(0xFF, 100));          // keeps the waveform timer running
    QCoreApplication::sendPostedEvents(&s.core, QEvent::MetaCall);
    ASSERT_TRUE(s.poll_on());
    ASSERT_TRUE(s.wave_on());
    // The next hand-over, a period later, takes both ticks with it; they
    // leave the timers as the hand-over set them.
    now += period;
    s.port.inject(sample_wire(0xFF, 100));
    QCoreApplication::sendPostedEvents(&s.core, QEvent::MetaCall);
    ASSERT_TRUE(s.poll_on());
    ASSERT_TRUE(s.wave_on());
    EXPECT_GT(s.core.poll_timer()->remainingTime(), pushed);
    EXPECT_GT(s.core.wave_timer()->remainingTime(), pushed);
    // The data stops: the timers fire, and go on at their period.
    QEventLoop loop;
    QObject::connect(s.core.wave_timer(), &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(kHangGuardMs, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(s.wave_on());
    EXPECT_EQ(s.core.wave_timer()->interval(), period);
    EXPECT_EQ(s.core.poll_timer()->interval(), period);
}

TEST(SessionCoreTimers, TheWaveformTimerRunsWhileSamplesFlowAndStopsWithTheSilence) {
    LiveSession s;
    s.port.detector().streaming = true;
    s.port.run_for(1);
    ASSERT_TRUE(s.wave_on());
    ASSERT_TRUE(s.core.wave_active());
    for (int i = 0; i < 10; ++i) s.core.Timer2Timer();
    EXPECT_TRUE(s.core.wave_active());
    EXPECT_TRUE(s.wave_on());
    s.core.Timer2Timer();  // the eleventh quiet tick ends the stream
    EXPECT_FALSE(s.core.wave_active());
    EXPECT_FALSE(s.wave_on());
    s.port.run_for(50);  // the next frames
    EXPECT_TRUE(s.wave_on());
}


TEST(SessionCore, TicksArePostedSoTheyGoOnWhileABoxOfThePollIsOpen) {
    // A box that stays open, as a modal box does, until the poll has ticked
    // three more times under it. A poll that stopped under the box never
    // gets there: the box then gives up after the hang guard.
    class ModalView : public RecordingView {
    public:
        ClientCore* core = nullptr;
        std::uint64_t ticks_during_box = 0;
        void message_box(const QString& t) override {
            RecordingView::message_box(t);
            const std::uint64_t before = core->poll_ticks();
            QEventLoop loop;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
                if (core->poll_ticks() - before >= 3) loop.quit();
            });
            watch.start(1);
            QTimer::singleShot(kHangGuardMs, &loop, &QEventLoop::quit);
            loop.exec();
            ticks_during_box = core->poll_ticks() - before;
        }
    };
    MemoryPort port;
    ModalView view;
    ClientCore core(&port);
    Presenter presenter(core, view);
    view.core = &core;
    // Only the count of ticks matters here, not their period.
    core.poll_timer()->setInterval(2);
    port.settings.name = "COM3";
    core.connect_port();
    start_user_command(core, cmd_get_loop_info);
    // The detector goes on sending while the box is open: the poll has the
    // Rx count to show, so it must keep ticking under the box.
    QTimer line;
    QObject::connect(&line, &QTimer::timeout, &core, [&] { port.inject(Bytes{0x00}); });
    line.start(1);
    QEventLoop loop;
    QTimer::singleShot(kHangGuardMs, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (view.ticks_during_box > 0) loop.quit();
    });
    poll.start(5);
    loop.exec();
    // The time-out box opened from inside the poll; the poll kept ticking.
    EXPECT_EQ(view.count("message: Serial port response timeout!"), 1);
    EXPECT_GE(view.ticks_during_box, 3u);
}
