// The answer deadline over fake time: what a request may wait on a serial
// port and on links of a network port as their answers show them, and the
// link figures the answers add up to.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/transactions.h"
#include "session/answer_timing.h"

namespace {

// An AnswerTiming on a clock that moves only when told.
struct FakeLink {
    std::int64_t now = 1000000;
    AnswerTiming timing{[this] { return now; }};

    void connect(int connect_ms, bool network = true) {
        timing.connect_began();
        now += connect_ms;
        timing.connected(network);
    }
    // One request of `slot` answered after `ms`.
    void answer(int ms, int slot = slot_version) {
        timing.sent(slot);
        now += ms;
        timing.answered(slot);
    }
    // One request that gets no answer within its deadline.
    void lose(int slot = slot_version) {
        timing.sent(slot);
        now += timing.deadline_ms();
        timing.unanswered(slot);
    }
};

TEST(AnswerDeadline, FollowsTheLinkOnNetworkPortsOnly) {
    // Expected deadlines are the serial 2 s, the round trip and three of
    // TCP's retransmission timers (never below 300 ms, nor 200 ms above the
    // round trip), within 30 s.
    struct Case {
        std::string name;
        bool network;
        int connect_ms;
        std::vector<int> answers_ms;
        int lo_ms, hi_ms;
    };
    const std::vector<int> steady_300(40, 300);
    const std::vector<int> steady_2000(40, 2000);
    const std::vector<int> steady_8000(40, 8000);
    const Case cases[] = {
        // A cable answers in 2 s or not at all, whatever it measured.
        {"serial", false, 0, steady_8000, 2000, 2000},
        // A LAN: the timer's floor of 300 ms.
        {"lan, no answer yet", true, 0, {}, 2900, 2900},
        {"lan", true, 1, std::vector<int>(40, 5), 2905, 2910},
        // Seeded by the connect alone: a 2 s round trip, half as much again
        // its variation (RFC 6298's first measurement).
        {"slow connect, no answer yet", true, 2000, {}, 2000 + 2000 + 3 * (2000 + 4 * 1000),
         2000 + 2000 + 3 * (2000 + 4 * 1000)},
        {"steady 0.3 s", true, 300, steady_300, 2000 + 300 + 3 * 500, 2000 + 300 + 3 * 500 + 10},
        // Once the variation has settled, three timers of one round trip
        // and the 200 ms above it.
        {"steady 2 s", true, 2000, steady_2000, 2000 + 2000 + 3 * 2200, 2000 + 2000 + 3 * 2200 + 10},
        {"steady 8 s: capped", true, 8000, steady_8000, 30000, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink l;
        l.connect(c.connect_ms, c.network);
        for (const int ms : c.answers_ms) l.answer(ms);
        EXPECT_GE(l.timing.deadline_ms(), c.lo_ms);
        EXPECT_LE(l.timing.deadline_ms(), c.hi_ms);
        EXPECT_EQ(l.timing.deadline_ticks(), (l.timing.deadline_ms() + 99) / 100);
    }
}

TEST(AnswerDeadline, ASerialPortWaitsTheTicksItAlwaysHas) {
    FakeLink l;
    l.connect(0, false);
    l.answer(1500);
    EXPECT_EQ(l.timing.deadline_ticks(), kTimeoutTicks);
    EXPECT_EQ(l.timing.longest_deadline_ms(), 2000);
    // A deadline set by hand is for network ports.
    l.timing.set_fixed_ms(9000);
    EXPECT_EQ(l.timing.deadline_ticks(), kTimeoutTicks);
}

TEST(AnswerDeadline, GrowsWithALinkWhoseDelayGrows) {
    FakeLink l;
    l.connect(200);
    const int first = l.timing.deadline_ms();
    // A radio link that gets slower: 0.2 s to 3.1 s round trip.
    for (int ms = 200; ms <= 3100; ms += 100) {
        l.answer(ms);
        // Every answer of this pace, even with a segment sent twice by TCP
        // on the way, comes within the deadline.
        EXPECT_GT(l.timing.deadline_ms(), 2000 + ms + 2 * (ms + 200)) << ms;
    }
    EXPECT_GT(l.timing.deadline_ms(), first + 3 * 2900);
}

TEST(AnswerDeadline, ASingleLateAnswerWidensItForAWhile) {
    FakeLink l;
    l.connect(300);
    for (int i = 0; i < 30; ++i) l.answer(300);
    const int steady = l.timing.deadline_ms();
    // One segment lost: TCP's resend brings the answer a timer later.
    l.answer(1300);
    const int after_late = l.timing.deadline_ms();
    EXPECT_GT(after_late, steady + 1000);
    EXPECT_EQ(l.timing.figures().late, 0);  // 1.3 s is within the serial 2 s
    l.answer(4300);
    EXPECT_EQ(l.timing.figures().late, 1);
    EXPECT_GT(l.timing.deadline_ms(), after_late);
    // The link steady again: the deadline comes back down to the steady one.
    for (int i = 0; i < 60; ++i) l.answer(300);
    EXPECT_LE(l.timing.deadline_ms(), steady + 10);
}

TEST(AnswerDeadline, IsCappedAndMayBeSetByHand) {
    FakeLink l;
    l.connect(20000);
    EXPECT_EQ(l.timing.deadline_ms(), RttEstimator::kCapMs);
    EXPECT_EQ(l.timing.longest_deadline_ms(), RttEstimator::kCapMs);
    // By hand: past the cap as well as below the estimate.
    l.timing.set_fixed_ms(45000);
    EXPECT_EQ(l.timing.deadline_ms(), 45000);
    EXPECT_EQ(l.timing.deadline_ticks(), 450);
    EXPECT_EQ(l.timing.longest_deadline_ms(), 45000);
    l.timing.set_fixed_ms(1500);
    EXPECT_EQ(l.timing.deadline_ticks(), 15);
    l.timing.set_fixed_ms(0);
    EXPECT_EQ(l.timing.deadline_ms(), RttEstimator::kCapMs);
}

TEST(AnswerDeadline, AnAnswerToARequestSentTwiceGivesNoSample) {
    struct Case {
        const char* name;
        bool timed_out_first;  // else sent again while the first still waited
    };
    for (const Case c : {Case{"after a time-out", true}, Case{"over a waiting request", false}}) {
        SCOPED_TRACE(c.name);
        FakeLink l;
        l.connect(100);
        l.answer(100);
        const int deadline = l.timing.deadline_ms();
        if (c.timed_out_first) {
            l.lose();
        } else {
            l.timing.sent(slot_version);
            l.now += 4000;
        }
        // The answer may be to the first send (long ago) or to this one.
        l.answer(50);
        EXPECT_EQ(l.timing.deadline_ms(), deadline);
        EXPECT_EQ(l.timing.figures().answers, 1);
        // The next, unambiguous, answer counts again.
        l.answer(100);
        EXPECT_EQ(l.timing.figures().answers, 2);
    }
    // An answer that comes after its time-out, with nothing sent since,
    // times nothing; nor does an answer nobody asked for.
    FakeLink l;
    l.connect(100);
    l.lose(slot_get_loop_info);
    l.now += 500;
    l.timing.answered(slot_get_loop_info);
    l.timing.answered(slot_get_others_param);
    l.timing.answered(-1);
    EXPECT_EQ(l.timing.figures().answers, 0);
    EXPECT_EQ(l.timing.figures().late, 0);
}

TEST(LinkFiguresOfAConnection, TimesTheAnswersAndStartAfreshOnEachConnection) {
    FakeLink l;
    EXPECT_EQ(l.timing.figures().connect_ms, -1);
    l.connect(250);
    EXPECT_EQ(l.timing.figures().connect_ms, 250);
    EXPECT_EQ(l.timing.figures().rtt_median_ms, -1);
    EXPECT_EQ(l.timing.figures().rtt_worst_ms, -1);
    for (const int ms : {300, 100, 2600, 200, 400}) l.answer(ms, slot_get_others_param);
    LinkFigures f = l.timing.figures();
    EXPECT_EQ(f.answers, 5);
    EXPECT_EQ(f.rtt_median_ms, 300);
    EXPECT_EQ(f.rtt_worst_ms, 2600);
    EXPECT_EQ(f.late, 1);
    EXPECT_EQ(f.retries, 0);

    // A serial port is timed too; an answer its ticks let in past the
    // clock's 2 s is not late.
    l.connect(3, false);
    f = l.timing.figures();
    EXPECT_EQ(f.connect_ms, 3);
    EXPECT_EQ(f.answers, 0);
    EXPECT_EQ(f.late, 0);
    l.answer(40);
    l.answer(2050);
    l.answer(30);
    f = l.timing.figures();
    EXPECT_EQ(f.rtt_median_ms, 40);
    EXPECT_EQ(f.rtt_worst_ms, 2050);
    EXPECT_EQ(f.late, 0);

    // An attempt that does not connect leaves no figures of the last one.
    l.timing.connect_began();
    EXPECT_EQ(l.timing.figures().connect_ms, -1);
    EXPECT_EQ(l.timing.figures().answers, 0);
    // A connection made without its start seen (none known) has no connect time.
    l.timing.connected(true);
    EXPECT_EQ(l.timing.figures().connect_ms, 0);
    l.timing.connected(true);
    EXPECT_EQ(l.timing.figures().connect_ms, -1);
    EXPECT_EQ(l.timing.deadline_ms(), 2900);
}

}  // namespace
