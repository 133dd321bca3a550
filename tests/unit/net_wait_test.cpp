// How long a step of the network thread asks to wait for a time to come.
// Rounded down, a port that finds its read pause not quite over asks for
// 0 ms and is stepped again at once, over and over: a busy loop of up to a
// millisecond at the end of every pause.
#include <gtest/gtest.h>

#include <chrono>

#include "link/net_io_loop.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(NetWait, AWaitNeverEndsBeforeItsTime) {
    const auto now = std::chrono::steady_clock::now();
    const struct {
        std::chrono::steady_clock::duration left;
        int ms;
    } cases[] = {
        {microseconds(1), 1},       // almost over: still a real wait
        {microseconds(900), 1},
        {milliseconds(1), 1},
        {microseconds(32'100), 33},  // a read pause just after the read
        {milliseconds(33), 33},
        {milliseconds(0), 0},       // due: step now
        {milliseconds(-5), 0},      // overdue
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::ms_until(now + c.left, now), c.ms)
            << std::chrono::duration_cast<microseconds>(c.left).count() << " us left";
}

}  // namespace
