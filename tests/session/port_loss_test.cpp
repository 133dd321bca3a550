// A port that fails under a connected session: what the session shows, what
// it forgets, and when it reconnects by itself.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "device/transactions.h"
#include "session/port_watch.h"
#include "present/stream_stop.h"
#include "support/session_fixture.h"
#include "support/user_command.h"

namespace {

const QDateTime kAt(QDate(2024, 3, 5), QTime(14, 7, 9, 45));

// Streaming, with a parameter read waiting: the state a pulled cable meets.
void stream_and_wait_for_answer(Session& s) {
    s.core.set_log_clock([] { return kAt; });
    s.core.wave_start(0xFF);
    s.port.answer();
    s.core.Timer1Timer();
    s.port.run_for(100);
    // Its answer still on the way when the line goes.
    ClientCoreProbe::send_request(s.core, slot_get_loop_info, cmd_get_loop_info, Bytes{0x00}.data(), 1);
    s.core.Timer1Timer();
    ASSERT_TRUE(s.core.wave_running());
    ASSERT_EQ(s.core.transactions().waiting(slot_get_loop_info), 1);
    s.view.calls.clear();
}

TEST(PortLoss, MidStreamTheSessionShowsDisconnectedStartAndFreeBoxesAndLogsWhy) {
    Session s;
    stream_and_wait_for_answer(s);
    s.port.existing.clear();  // the adapter is gone
    s.port.lose("Input/output error");

    EXPECT_FALSE(s.core.connected());
    EXPECT_FALSE(s.core.wave_running());
    EXPECT_FALSE(s.core.wave_active());
    EXPECT_EQ(s.view.calls,
              (QStringList{"connected 0", "channels enabled 1", "text 2: Start",
                           "log: 2024-03-05 14:07:09:045 Serial port COM3 lost: Input/output error",
                           "note: Serial port COM3 lost: Input/output error. Reconnecting when it returns."}));
    EXPECT_EQ(s.core.lost_reason(), "Input/output error");

    // The waiting read ends without a box; the poll has nothing left to time out.
    s.view.calls.clear();
    for (int i = 0; i < 25; ++i) s.core.Timer1Timer();
    EXPECT_EQ(s.view.count("message"), 0);
    EXPECT_EQ(s.view.count("error"), 0);
    for (const int slot : kPolledSlots) EXPECT_EQ(s.core.transactions().waiting(slot), 0) << slot;
}

TEST(PortLoss, AFrameSentAfterThePortDiedIsNeitherCountedNorReportedTwice) {
    Session s;
    s.port.close();  // dead, the loss not told yet
    start_user_command(s.core, cmd_get_version);
    EXPECT_EQ(s.core.link().tx_count(), 0);
    EXPECT_EQ(s.view.count("error"), 0);  // the loss that follows is the report
    s.port.lose("Input/output error");
    EXPECT_EQ(s.view.count("log: "), 1);
    for (int i = 0; i < 25; ++i) s.core.Timer1Timer();
    EXPECT_EQ(s.view.count("message"), 0);

    // A port that is open and refuses is reported as before.
    Session t;
    t.port.refuse_after = 3;
    start_user_command(t.core, cmd_get_version);
    EXPECT_EQ(t.core.link().tx_count(), 3);
    EXPECT_EQ(t.view.calls.filter("error"), QStringList{"error: Data sending failed!"});
}

TEST(PortLoss, TheSamePortReturningIsReconnectedWithNothingReplayed) {
    Session s;
    stream_and_wait_for_answer(s);
    s.port.existing.clear();
    s.port.lose("Input/output error");
    ASSERT_TRUE(s.core.port_watch().watching());
    const int opens = s.port.open_calls;
    s.port.written.clear();
    s.view.calls.clear();

    s.core.port_watch().look();  // not back yet: not even tried
    EXPECT_EQ(s.port.open_calls, opens);
    EXPECT_FALSE(s.core.connected());

    s.port.existing = {"COM3"};
    s.core.port_watch().look();
    EXPECT_TRUE(s.core.connected());
    EXPECT_FALSE(s.core.port_watch().watching());
    EXPECT_EQ(s.view.calls, (QStringList{"connected 1", "log: 2024-03-05 14:07:09:045 Serial port COM3 returned: reconnected",
                                         "note: "}));
    EXPECT_TRUE(s.port.written.empty());
    EXPECT_FALSE(s.core.wave_running());
    EXPECT_TRUE(s.core.lost_reason().isEmpty());
}

TEST(PortLoss, TheSameAdapterUnderANewNameIsReconnectedThere) {
    Session s;
    s.core.set_log_clock([] { return kAt; });
    s.serials["COM3"] = "FT4X9QK";
    s.core.disconnect_port();
    s.core.connect_port();  // the adapter's serial number is taken now
    s.port.existing.clear();
    s.port.lose("The device does not recognize the command.");
    s.view.calls.clear();

    s.port.existing = {"COM5", "COM4"};
    s.serials["COM5"] = "OTHER1";
    s.serials["COM4"] = "FT4X9QK";
    s.core.port_watch().look();
    EXPECT_TRUE(s.core.connected());
    EXPECT_EQ(s.port.settings.name, "COM4");
    EXPECT_EQ(s.view.calls, (QStringList{"connected 1", "port name: COM4",
                                         "log: 2024-03-05 14:07:09:045 Serial port COM3 returned as COM4: reconnected",
                                         "note: "}));
}

TEST(PortLoss, AReturnedPortThatCannotBeOpenedYetIsTriedAgain) {
    Session s;
    s.port.lose("Input/output error");
    // Listed again, but its open is refused (device permissions not set up yet).
    s.core.port_watch().lister = [](const std::string&) { return std::vector<PortId>{{"COM3", {}, 0, 0}}; };
    s.port.existing = {"COM9"};
    s.core.port_watch().look();
    EXPECT_FALSE(s.core.connected());
    EXPECT_TRUE(s.core.port_watch().watching());
    EXPECT_EQ(s.view.count("error"), 0);
    s.port.existing = {"COM3"};
    s.core.port_watch().look();
    EXPECT_TRUE(s.core.connected());
}

TEST(PortLoss, NoReconnectAfterTheUserTookOverOrWithReconnectOff) {
    const std::vector<std::pair<const char*, std::function<void(Session&)>>> cases = {
        {"disconnect", [](Session& s) { s.core.disconnect_port(); }},
        {"port change", [](Session& s) { s.core.select_port("COM3"); }},
        {"baud change", [](Session& s) { s.core.select_baud(9600); }},
    };
    for (const auto& [what, action] : cases) {
        Session s;
        s.port.lose("Input/output error");
        action(s);
        EXPECT_FALSE(s.core.port_watch().watching()) << what;
        EXPECT_TRUE(s.core.lost_reason().isEmpty()) << what;
        EXPECT_EQ(s.view.calls.last(), "note: ") << what;
        s.core.port_watch().look();
        EXPECT_FALSE(s.core.connected()) << what;
    }
    Session off;
    off.core.set_auto_reconnect(false);
    off.port.lose("Input/output error");
    EXPECT_FALSE(off.core.port_watch().watching());
    EXPECT_EQ(off.view.calls.last(), "note: Serial port COM3 lost: Input/output error.");
}

TEST(PortLoss, ALossToldAfterTheUserDisconnectedChangesNothing) {
    Session s;
    s.core.disconnect_port();
    s.view.calls.clear();
    s.port.lose("Input/output error");
    EXPECT_TRUE(s.view.calls.isEmpty());
    EXPECT_FALSE(s.core.port_watch().watching());
}

TEST(PortWatch, FindsTheLostPortByNameElseBySerialNumber) {
    struct Case {
        const char* what;
        PortId lost;
        std::vector<PortId> present;
        std::string found;
    };
    const std::vector<Case> cases = {
        {"same name", {"/dev/ttyUSB0", "A1", 0x403, 0x6001}, {{"/dev/ttyUSB0", {}, 0, 0}}, "/dev/ttyUSB0"},
        {"new name, same serial", {"/dev/ttyUSB0", "A1", 0x403, 0x6001},
         {{"/dev/ttyS0", {}, 0, 0}, {"/dev/ttyUSB1", "A1", 0x403, 0x6001}}, "/dev/ttyUSB1"},
        {"same serial, other maker", {"/dev/ttyUSB0", "A1", 0x403, 0x6001}, {{"/dev/ttyUSB1", "A1", 0x67b, 0x2303}}, ""},
        {"same serial, ids unknown", {"COM3", "A1", 0, 0}, {{"COM4", "A1", 0x403, 0x6001}}, "COM4"},
        {"no serial: the name only", {"/dev/ttyUSB0", "", 0x403, 0x6001}, {{"/dev/ttyUSB1", "", 0x403, 0x6001}}, ""},
        {"nothing present", {"COM3", "A1", 0, 0}, {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(find_returned(c.lost, c.present), c.found) << c.what;
}

// Only a watch that stopped looking for good runs into this: no measure of speed.
constexpr int kWatchHangGuardMs = 30000;

TEST(PortWatch, LooksOnATimerOfAFewTicksASecondOnlyWhileWatching) {
    PortWatch w;
    int looks = 0;
    QEventLoop loop;
    w.lister = [&](const std::string&) {
        if (++looks == 2) loop.quit();
        return std::vector<PortId>{};
    };
    EXPECT_FALSE(w.watching());
    QElapsedTimer since_start;
    since_start.start();
    w.start(PortId{"COM3", {}, 0, 0});
    EXPECT_TRUE(w.watching());
    EXPECT_EQ(looks, 0);  // on the timer, not at once
    // Until the second look; the guard only ends a watch that never looks.
    QTimer::singleShot(kWatchHangGuardMs, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(looks, 2);
    // Never a busy loop: the second look comes two intervals after the
    // start at the earliest (a busy machine only makes it later), so at
    // least one whole interval has passed.
    EXPECT_GE(since_start.elapsed(), PortWatch::kIntervalMs);
    w.stop();
    EXPECT_FALSE(w.watching());
    QEventLoop after;
    QTimer::singleShot(2 * PortWatch::kIntervalMs, &after, &QEventLoop::quit);
    after.exec();
    EXPECT_EQ(looks, 2);  // nothing once stopped
}

// ---- the stop mend and leaving a detector quiet ---------------------------------

TEST(StopGrace, FramesAfterTheStopIsAcknowledgedAreStoredButDoNotRestartTheMonitor) {
    Session s;
    s.core.wave_start(0xFF);
    s.port.answer();
    s.core.Timer1Timer();
    s.port.run_for(20);
    s.core.wave_stop();  // Stop, while frames still come
    s.port.answer();
    s.core.Timer1Timer();
    ASSERT_FALSE(s.core.wave_running());
    s.view.calls.clear();
    const int stored = s.core.store().wave_hist_count;

    // Frames that were on their way (built by hand: the detector here
    // sends none after its acknowledgement).
    for (int i = 0; i < 3; ++i) {
        s.port.inject(sample_wire(0x0F, 310));
        s.core.Timer1Timer();
        s.core.Timer2Timer();
    }
    EXPECT_EQ(s.core.store().wave_hist_count, stored + 3);
    EXPECT_FALSE(s.core.wave_running());
    EXPECT_EQ(s.view.count("text 2"), 0);            // the caption stays "Start"
    EXPECT_EQ(s.view.count("channels enabled"), 0);  // the boxes stay free
    EXPECT_EQ(s.view.count("channel mask"), 0);      // and keep the user's ticks

    // A stream that goes on past the grace is one of its own: the monitor
    // follows it again, so that it can be stopped.
    for (int i = 0; i < 12; ++i) {
        s.port.inject(sample_wire(0x0F, 320));
        s.core.Timer2Timer();
    }
    EXPECT_TRUE(s.core.wave_running());
    EXPECT_EQ(s.view.calls.filter("text 2"), QStringList{"text 2: Stop"});
}

TEST(StreamStop, StopsAStreamAndWaitsForTheAcknowledgementWithinTheBound) {
    Session s;
    s.core.poll_timer()->start();
    s.port.detector().streaming = true;  // a detector found streaming
    s.port.run_for(1);
    s.port.written.clear();
    s.port.answer_on_event_loop = true;
    EXPECT_EQ(stop_stream(s.core, 5000), StreamStop::stopped);
    EXPECT_EQ(s.port.written, command_wire(cmd_wave_stop, {0x00}));

    // No answer: back after the bound, and no time-out box later.
    Session t;
    t.port.detector().settings().silent = true;
    t.port.detector().streaming = true;
    t.port.run_for(1);
    EXPECT_EQ(stop_stream(t.core, 50), StreamStop::no_answer);
    for (int i = 0; i < 25; ++i) t.core.Timer1Timer();
    EXPECT_EQ(t.view.count("message"), 0);

    // Nothing seen streaming: nothing sent.
    Session q;
    EXPECT_EQ(stop_stream(q.core, 50), StreamStop::quiet);
    EXPECT_TRUE(q.port.written.empty());
}

}  // namespace
