#include "session/answer_timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

// A local port waits exactly as long as the slots always have.
static_assert(RttEstimator::kSerialMs == kTimeoutTicks * AnswerTiming::kTickMs);

void RttEstimator::sample(double rtt_ms) {
    rtt_ms = std::max(0.0, rtt_ms);
    if (samples_++ == 0) {
        srtt_ = rtt_ms;
        rttvar_ = rtt_ms / 2;
        return;
    }
    rttvar_ = 0.75 * rttvar_ + 0.25 * std::abs(srtt_ - rtt_ms);
    srtt_ = 0.875 * srtt_ + 0.125 * rtt_ms;
}

double RttEstimator::rto_ms() const {
    return std::max<double>(kMinRtoMs, srtt_ + std::max<double>(kGranularityMs, 4 * rttvar_));
}

int RttEstimator::deadline_ms() const {
    const double d = kSerialMs + srtt_ + kTimers * rto_ms();
    return static_cast<int>(std::min<double>(kCapMs, std::ceil(d)));
}

std::int64_t AnswerTiming::steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void AnswerTiming::connect_began() {
    // The figures are of the connection this attempt makes, or of none.
    figures_ = LinkFigures{};
    times_.clear();
    connect_began_ = clock_();
}

void AnswerTiming::connected(bool network) {
    network_ = network;
    est_.reset();
    requests_ = {};
    figures_ = LinkFigures{};
    times_.clear();
    if (connect_began_ >= 0) {
        figures_.connect_ms = static_cast<int>(std::max<std::int64_t>(0, clock_() - connect_began_));
        est_.sample(figures_.connect_ms);
    }
    connect_began_ = -1;
}

void AnswerTiming::sent(int slot) {
    Request& r = requests_.at(static_cast<std::size_t>(slot));
    r.ambiguous = r.waiting || r.unanswered;
    r.waiting = true;
    r.unanswered = false;
    r.sent_at = clock_();
}

void AnswerTiming::unanswered(int slot) {
    Request& r = requests_.at(static_cast<std::size_t>(slot));
    if (!r.waiting) return;
    r.waiting = false;
    r.unanswered = true;
}

void AnswerTiming::answered(int slot) {
    if (slot < 0) return;
    Request& r = requests_.at(static_cast<std::size_t>(slot));
    // An answer nobody waits for (it came after its time-out): nothing to
    // time it by, and the next request of the slot may be answered by it.
    if (!r.waiting) return;
    r.waiting = false;
    r.unanswered = false;
    const auto ms = static_cast<int>(std::clamp<std::int64_t>(clock_() - r.sent_at, 0, 1 << 30));
    // Late: waited for only because the link's deadline allows it (a serial
    // port's ticks may run a little behind the clock; its answers are never late).
    if (network_ && ms > RttEstimator::kSerialMs) ++figures_.late;
    if (r.ambiguous) return;
    est_.sample(ms);
    ++figures_.answers;
    figures_.rtt_worst_ms = std::max(figures_.rtt_worst_ms, ms);
    times_.push_back(ms);
    if (times_.size() > kKeptTimes) times_.pop_front();
}

int AnswerTiming::deadline_ms() const {
    if (!network_) return RttEstimator::kSerialMs;
    if (fixed_ms_ > 0) return fixed_ms_;
    return est_.deadline_ms();
}

int AnswerTiming::deadline_ticks() const { return (deadline_ms() + kTickMs - 1) / kTickMs; }

int AnswerTiming::longest_deadline_ms() const {
    if (!network_) return RttEstimator::kSerialMs;
    return fixed_ms_ > 0 ? fixed_ms_ : RttEstimator::kCapMs;
}

LinkFigures AnswerTiming::figures() const {
    LinkFigures f = figures_;
    if (!times_.empty()) {
        std::vector<int> sorted(times_.begin(), times_.end());
        const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::nth_element(sorted.begin(), mid, sorted.end());
        f.rtt_median_ms = *mid;
    }
    return f;
}
