// The simulator's own frame encoder against the client's decoder: what it
// builds is read back whole, and a payload too long for a frame builds
// nothing instead of running past its buffer.
#include <gtest/gtest.h>

#include "link/frame_codec.h"
#include "tools/detector_model.h"

TEST(SimFrame, BuildsEveryLengthAFrameCarriesAndNothingLonger) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, kMaxPayload}) {
        // Every byte a delimiter: the longest wire form of its length.
        const Bytes payload(n, kStartByte);
        const Bytes wire = sim_command_frame(0x33, payload);
        CommandAssembler rx;
        int frames = 0;
        for (std::size_t i = 0; i < wire.size(); ++i) {
            if (!command_feed(rx, wire[i])) continue;
            ++frames;
            EXPECT_EQ(i, wire.size() - 1) << n;
        }
        ASSERT_EQ(frames, 1) << n;
        EXPECT_EQ(rx.code, 0x33);
        ASSERT_EQ(rx.payload_count, n);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), rx.buf.begin())) << n;
    }
    for (const std::size_t n : {kMaxPayload + 1, std::size_t{255}, std::size_t{256}, std::size_t{4096}})
        EXPECT_TRUE(sim_command_frame(0x33, Bytes(n, 0x01)).empty()) << n;
}

TEST(SimFrame, ACorruptedCheckValueIsRefusedByTheClient) {
    const Bytes wire = sim_command_frame(0x11, {1, 2, 3}, true);
    CommandAssembler rx;
    bool good = false;
    for (const std::uint8_t b : wire) good = command_feed(rx, b) || good;
    EXPECT_FALSE(wire.empty());
    EXPECT_FALSE(good);
}
