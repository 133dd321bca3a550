// The hand-over from a reader thread to the receiving thread: order, chunks,
// the bound, and the one report of what was lost.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/rx_handover.h"

namespace {

// Checks RxHandover by pushing bytes, from a second thread or from the test itself, and collecting
// what comes out when the test's thread runs its event loop. Pushing only stores; the callbacks
// run while events are processed, so a test can fill the buffer, clear it or report a loss before
// anything is delivered. The sink keeps bytes, chunk sizes, drop reports and losses apart, so that
// order and number can each be checked.
struct Sink {
    std::vector<std::uint8_t> got;
    std::vector<std::size_t> chunks;
    std::vector<std::uint64_t> dropped;
    // Bytes received when the loss was told, and its reason.
    std::vector<std::pair<std::size_t, std::string>> lost;
    // Declared after the vectors its callbacks fill, so it is built last and destroyed first. The
    // callbacks hold `this`, so a Sink has to stay where it was made.
    RxHandover h{[this](const std::uint8_t* d, std::size_t n) {
                     got.insert(got.end(), d, d + n);
                     chunks.push_back(n);
                 },
                 [this](std::uint64_t n) { dropped.push_back(n); },
                 [this](const std::string& why) { lost.emplace_back(got.size(), why); }};
};

// Returns quietly after ten seconds, so the checks after it have to notice that something did not
// arrive.
void drain(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents();
}

// Neighbouring values differ by 7 modulo 256, so they repeat only after 256 bytes, and lost or
// swapped bytes show up in a comparison. `from` continues an earlier run: pattern(3000, 3000) is
// the second half of pattern(6000).
std::vector<std::uint8_t> pattern(std::size_t n, std::size_t from = 0) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((from + i) * 7 + 3);
    return v;
}

TEST(RxHandover, BytesFromAnotherThreadArriveInOrderInBoundedChunks) {
    Sink s;
    // More than three chunks, so the delivery has to be split, with a remainder that does not fill
    // a chunk.
    const auto data = pattern(3 * RxHandover::kChunk + 123);
    std::thread reader([&] {
        // Reads of odd sizes, as a device hands them out.
        for (std::size_t at = 0; at < data.size(); at += 1000)
            s.h.push(data.data() + at, std::min<std::size_t>(1000, data.size() - at));
    });
    reader.join();
    drain([&] { return s.got.size() == data.size(); });
    EXPECT_EQ(s.got, data);
    for (std::size_t n : s.chunks) EXPECT_LE(n, RxHandover::kChunk);
    EXPECT_TRUE(s.dropped.empty());
    EXPECT_EQ(s.h.pending(), 0u);
}

TEST(RxHandover, BeyondTheBoundTheNewestBytesAreDroppedAndToldOnce) {
    Sink s;
    const std::size_t over = 5000;
    // The receiving thread does not run meanwhile (a stalled window).
    const auto data = pattern(RxHandover::kCapacity + over);
    // The bound applies to everything waiting, not to a single call, hence two pushes.
    s.h.push(data.data(), 600000);
    s.h.push(data.data() + 600000, data.size() - 600000);
    EXPECT_EQ(s.h.pending(), RxHandover::kCapacity);
    // The count is up to date at once, while the report to the sink waits for the event loop.
    EXPECT_EQ(s.h.dropped_total(), over);

    drain([&] { return !s.dropped.empty(); });
    // The wait ended at the drop report, so finding every kept byte here shows that the report
    // came after them.
    ASSERT_EQ(s.got.size(), RxHandover::kCapacity);
    // The oldest bytes are kept: what arrived is the beginning of the data, and its last 5000
    // bytes are missing.
    EXPECT_TRUE(std::equal(s.got.begin(), s.got.end(), data.begin()));
    EXPECT_EQ(s.dropped, std::vector<std::uint64_t>{over});

    // Caught up: later bytes flow again and nothing more is reported.
    const auto more = pattern(10, 99);
    s.h.push(more.data(), more.size());
    drain([&] { return s.got.size() == RxHandover::kCapacity + more.size(); });
    EXPECT_TRUE(std::equal(more.begin(), more.end(), s.got.end() - 10));
    EXPECT_EQ(s.dropped.size(), 1u);
}

TEST(RxHandover, TheRingGrowsWithNeedKeepingTheOrderAcrossItsWrap) {
    Sink s;
    EXPECT_EQ(s.h.capacity(), RxHandover::kFirstCapacity);
    const auto first = pattern(3000);
    s.h.push(first.data(), first.size());
    drain([&] { return s.got.size() == first.size(); });
    // What follows wraps round the end of the small ring, then more than it
    // holds comes before the window takes any.
    const auto wrapped = pattern(3000, 3000);
    const auto more = pattern(10000, 6000);
    s.h.push(wrapped.data(), wrapped.size());
    s.h.push(more.data(), more.size());
    // Nothing was delivered between the two pushes, so 3000 + 10000 = 13000 bytes must fit at
    // once.
    EXPECT_GE(s.h.capacity(), wrapped.size() + more.size());
    EXPECT_LE(s.h.capacity(), RxHandover::kCapacity);
    EXPECT_EQ(s.h.dropped_total(), 0u);
    drain([&] { return s.got.size() == 16000; });
    // The three runs start at 0, 3000 and 6000 and join into one pattern of 16000, so a mistake in
    // copying the wrapped ring while it grows would break the sequence.
    EXPECT_EQ(s.got, pattern(16000));
}

TEST(RxHandover, ClearForgetsWhatWasNotDeliveredAndThePendingLoss) {
    Sink s;
    // Ten bytes over the bound, so that a drop report is pending as well as the bytes.
    const auto data = pattern(RxHandover::kCapacity + 10);
    s.h.push(data.data(), data.size());
    s.h.clear();
    const auto next = pattern(5, 1);
    s.h.push(next.data(), next.size());
    // Uses >= so that stale bytes also end the wait and then fail the comparison.
    drain([&] { return s.got.size() >= next.size(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(s.got, next);
    EXPECT_TRUE(s.dropped.empty());
}

TEST(RxHandover, ADeliveryNestedInTheSinkWaitsForTheChunkBeingWorkedThrough) {
    std::vector<std::uint8_t> got;
    bool nested_seen = false;
    // Declared before the callback is made, since the callback pushes into it through this
    // reference.
    std::unique_ptr<RxHandover> h;
    h = std::make_unique<RxHandover>(
        [&](const std::uint8_t* d, std::size_t n) {
            const bool first = got.empty();
            got.insert(got.end(), d, d + n);
            if (first) {
                // A modal box in the middle of the first chunk: more bytes
                // come and the event loop runs.
                const std::uint8_t later[] = {9, 9};
                h->push(later, 2);
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                // Had the nested loop delivered the two later bytes, `got` would hold 5 here
                // against a chunk of 3.
                nested_seen = got.size() > n;
            }
        },
        [](std::uint64_t) {});
    const std::uint8_t first[] = {1, 2, 3};
    h->push(first, 3);
    drain([&] { return got.size() == 5; });
    EXPECT_FALSE(nested_seen);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3, 9, 9}));
}

TEST(RxHandover, LossIsToldOnceAfterEveryByteReceivedBeforeIt) {
    Sink s;
    // Spans more than two chunks, so a loss told after the first delivery would be recorded with
    // too small a count.
    const auto data = pattern(2 * RxHandover::kChunk + 5);
    std::thread reader([&] {
        s.h.push(data.data(), data.size());
        s.h.push_lost("Input/output error");
        s.h.push_lost("a second reason is not told");
    });
    reader.join();
    drain([&] { return !s.lost.empty(); });
    QCoreApplication::processEvents();
    ASSERT_EQ(s.lost.size(), 1u);
    EXPECT_EQ(s.lost[0].first, data.size());
    EXPECT_EQ(s.lost[0].second, "Input/output error");
    EXPECT_EQ(s.got, data);
}

TEST(RxHandover, ClearForgetsAPendingLoss) {
    Sink s;
    s.h.push_lost("gone");
    s.h.clear();
    // No condition can signal that nothing happens, so one pass of the loop gives a leftover loss
    // the chance to appear.
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.lost.empty());
}

}  // namespace
