// The answer deadline in the session: a detector behind a device server may
// answer late within the deadline its link earned; a cable still times out
// at 2 s, and the window's box comes only once the deadline has passed.
#include <gtest/gtest.h>

#include <cstdint>

#include "device/transactions.h"
#include "session/answer_timing.h"
#include "support/session_fixture.h"

namespace {

// The session fixture on a fake clock that moves with the poll's ticks,
// connected over a network port or a cable. The detector's answers arrive
// when the test hands them over: as late as the line makes them.
struct TimedSession : Session {
    std::int64_t now = 0;

    explicit TimedSession(bool network) {
        core.answer_timing().set_clock([this] { return now; });
        core.disconnect_port();
        port.behind_server = network;
        core.connect_port();
        view.calls.clear();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            now += 100;
            core.Timer1Timer();
        }
    }
    int timeouts() const { return view.count("message: Serial port response timeout!"); }
};

TEST(AnswerDeadlineInSession, ALateAnswerCompletesOnANetworkPortOnly) {
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "network" : "serial");
        TimedSession s(network);
        s.core.query_version();
        s.ticks(kTimeoutTicks - 1);
        EXPECT_EQ(s.timeouts(), 0);
        s.ticks(1);
        // The cable's 2 s are up: the box, as always.
        EXPECT_EQ(s.timeouts(), network ? 0 : 1);
        // The answer a lost segment held up for half a second more.
        s.ticks(5);
        s.port.answer();
        s.ticks(1);
        EXPECT_EQ(s.view.count("text 3: Software version: 24.5.13.2.130.162"), network ? 1 : 0);
        s.ticks(100);
        EXPECT_EQ(s.timeouts(), network ? 0 : 1);
        // It was late, and timed.
        const LinkFigures f = s.core.link_figures();
        EXPECT_EQ(f.late, network ? 1 : 0);
        EXPECT_EQ(f.answers, network ? 1 : 0);
        EXPECT_EQ(f.connect_ms, 0);
    }
}

TEST(AnswerDeadlineInSession, TheBoxComesOnlyOnceTheGrownDeadlineHasPassed) {
    TimedSession s(true);
    // A 2.5 s round trip, as answers show it.
    for (int i = 0; i < 3; ++i) {
        s.core.query_version();
        s.ticks(25);
        s.port.answer();
        s.ticks(1);
    }
    ASSERT_EQ(s.timeouts(), 0);
    const int deadline = s.core.answer_deadline_ms();
    EXPECT_GT(deadline, 2000 + 2500 + 3 * 2500);
    EXPECT_LE(deadline, 30000);
    // Its ticks of 100 ms, rounded up.
    const int ticks = s.core.answer_timing().deadline_ticks();
    EXPECT_EQ(ticks, (deadline + 99) / 100);
    s.core.query_loop_info();
    s.ticks(ticks - 1);
    EXPECT_EQ(s.timeouts(), 0);
    s.ticks(1);
    EXPECT_EQ(s.timeouts(), 1);
    EXPECT_EQ(s.core.link_figures().late, 3);
}

TEST(AnswerDeadlineInSession, ByHandOnNetworkPortsOnly) {
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "network" : "serial");
        TimedSession s(network);
        s.core.set_answer_timeout_ms(8000);
        s.core.query_version();
        s.ticks(network ? 79 : kTimeoutTicks - 1);
        EXPECT_EQ(s.timeouts(), 0);
        s.ticks(1);
        EXPECT_EQ(s.timeouts(), 1);
    }
}

TEST(AnswerDeadlineInSession, EachConnectionMeasuresItsOwnLink) {
    TimedSession s(true);
    s.core.query_version();
    s.ticks(25);
    s.port.answer();
    s.ticks(1);
    ASSERT_EQ(s.core.link_figures().answers, 1);
    const int fresh = RttEstimator::kSerialMs + RttEstimator::kTimers * RttEstimator::kMinRtoMs;
    ASSERT_GT(s.core.answer_deadline_ms(), fresh);
    s.core.disconnect_port();
    s.core.connect_port();
    const LinkFigures f = s.core.link_figures();
    EXPECT_EQ(f.answers, 0);
    EXPECT_EQ(f.late, 0);
    EXPECT_EQ(f.rtt_worst_ms, -1);
    EXPECT_EQ(s.core.answer_deadline_ms(), fresh);
}

}  // namespace
