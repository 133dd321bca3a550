// The simulator's own frame encoder against the client's decoder: what it
// builds is read back whole, and a payload too long for a frame builds
// nothing instead of running past its buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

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

// A newcomer's first look: with every channel streaming and vehicles
// passing, each of the eight traces stays within the plot at "Y-axis 1x".
TEST(SimWaveform, EveryChannelStaysWithinThePlotAtTheDefaultScale) {
    DetectorModel m(ModelOptions{});
    m.stream_mask = 0xFF;
    std::vector<Bytes> events;
    std::array<int, 8> lowest{}, highest{};
    lowest.fill(1 << 20);
    for (int i = 0; i < 120 * 1000; ++i) {  // two minutes at 1 kHz
        const double t = i / 1000.0;
        m.poll_events(t, events);
        std::string record;
        m.sample_frame(t, record);
        // "mask&v1&...&v8"
        std::istringstream in(record);
        std::string field;
        std::getline(in, field, '&');
        for (int ch = 0; ch < 8 && std::getline(in, field, '&'); ++ch) {
            const int v = std::stoi(field);
            lowest[ch] = std::min(lowest[ch], v);
            highest[ch] = std::max(highest[ch], v);
        }
    }
    for (int ch = 0; ch < 8; ++ch) {
        EXPECT_GT(lowest[ch], 0) << "channel " << ch + 1;
        EXPECT_LT(highest[ch], DetectorModel::kPlotLevelLimit) << "channel " << ch + 1;
        EXPECT_GT(highest[ch] - lowest[ch], 50) << "channel " << ch + 1 << " saw no vehicle";
    }
}
