// How long a request may wait for its answer, and what the answers of this
// connection showed of its link.
//
// A serial line answers within its own 2 s or not at all. A detector behind
// a device server is reached through TCP, and TCP hides a lost segment by
// sending it again, but only after its own retransmission timer: about
// SRTT + 4·RTTVAR, doubled at each further loss. The kernels keep that
// timer lower than the 1 s the standard suggests (Linux adds at least
// 200 ms to the smoothed round trip, Windows never goes below 300 ms), and
// the deadline follows what they really do: on a LAN it is 2.9 s, not 5 s,
// so a silent detector there is found silent soon. An answer
// held up by one loss therefore comes a whole timer late, and on a link of a
// second or two round trip that is long past the serial 2 s. So on a
// network port the deadline follows the link as this connection measured
// it, the way TCP's own timer does (a smoothed round trip and its
// variation, seeded with the connect's time): the serial 2 s for the
// detector, one round trip, and three retransmission timers, which is when
// the answer to a segment sent a third time (lost twice, the second wait
// doubled) is back. Waiting only one timer would give up at about the
// moment the kernel's first resend is answered. The total is capped, so
// that a silent detector is found silent within half a minute; a deadline
// set by hand replaces the estimate.
//
// An answer to a request sent again while its earlier one was still
// unanswered (after a time-out, or a new command over an old one) tells
// nothing of the link: it may answer either send, so it gives no sample.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <tuple>

#include "device/transactions.h"
#include "session/link_figures.h"

// The smoothed round trip and its variation (RFC 6298's arithmetic), and
// the deadline they give. No clock: fed with measured times.
class RttEstimator {
public:
    static constexpr int kSerialMs = 2000;
    // The kernels' floors of the retransmission timer: none below 300 ms
    // (Windows), and never less than 200 ms above the round trip (Linux's
    // least addition, in the place of the standard's clock granularity).
    static constexpr int kMinRtoMs = 300;
    static constexpr int kGranularityMs = 200;
    static constexpr int kCapMs = 30000;
    // The retransmission timers a deadline allows for (see above).
    static constexpr int kTimers = 3;

    // Forgets every sample.
    void reset() { samples_ = 0; srtt_ = rttvar_ = 0; }
    // One measured round trip, in ms.
    void sample(double rtt_ms);
    bool measured() const { return samples_ > 0; }
    double srtt_ms() const { return srtt_; }
    double rttvar_ms() const { return rttvar_; }
    // TCP's retransmission timer as these samples give it.
    double rto_ms() const;
    // The serial 2 s, one round trip and kTimers timers, at most kCapMs.
    int deadline_ms() const;

private:
    int samples_ = 0;
    double srtt_ = 0;
    double rttvar_ = 0;
};

// The answer deadline of one session's requests, per connection: which
// kind of port it is, when each slot's request went out, the estimate the
// answers feed, and the figures of the link they add up to.
class AnswerTiming {
public:
    // A monotonic clock in ms; tests give a fake one.
    using Clock = std::function<std::int64_t()>;
    static std::int64_t steady_ms();

    explicit AnswerTiming(Clock clock = &AnswerTiming::steady_ms) : clock_(std::move(clock)) {}
    void set_clock(Clock clock) { clock_ = std::move(clock); }

    // The deadline of network ports set by hand, in ms (0: follow the link;
    // the command lines take kFixedMinMs to kFixedMaxMs).
    void set_fixed_ms(int ms) { fixed_ms_ = ms; }
    static constexpr int kFixedMinMs = 1000;
    static constexpr int kFixedMaxMs = 120000;
    int fixed_ms() const { return fixed_ms_; }

    // A connection is being made (the last one's figures are forgotten);
    // then made, over a network port or not: what the last one measured is
    // forgotten, and its connect time seeds the estimate (the connect is a
    // round trip too).
    void connect_began();
    void connected(bool network);
    bool network() const { return network_; }

    // The request of `slot` went out; it timed out (or nobody waits for it
    // any more) with no answer; its answer was recorded.
    void sent(int slot);
    void unanswered(int slot);
    void answered(int slot);

    // What a request sent now may wait, in ms and in poll ticks of 100 ms.
    int deadline_ms() const;
    int deadline_ticks() const;
    // The most deadline_ms() can come to on this connection's kind of port.
    int longest_deadline_ms() const;

    const RttEstimator& estimator() const { return est_; }
    LinkFigures figures() const;

    static constexpr int kTickMs = 100;
    // Answer times kept for the median (the most recent).
    static constexpr std::size_t kKeptTimes = 4096;

private:
    struct Request {
        std::int64_t sent_at = 0;
        bool waiting = false;
        // Sent while an earlier request of the slot was unanswered.
        bool ambiguous = false;
        // The slot's last request got no answer.
        bool unanswered = false;
    };

    Clock clock_;
    int fixed_ms_ = 0;
    bool network_ = false;
    std::int64_t connect_began_ = -1;
    RttEstimator est_;
    std::array<Request, std::tuple_size_v<CmdStateTable>> requests_{};
    LinkFigures figures_;
    std::deque<int> times_;
};
