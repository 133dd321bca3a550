// The simulator's own frame encoder against the client's decoder: what it
// builds is read back whole, and a payload too long for a frame builds
// nothing instead of running past its buffer. Its waveforms and its answers
// to the frequency query.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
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
    DetectorModel m(DetectorSettings{});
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

namespace {

// The counts of the model's answer to one frequency query (code 51).
std::array<std::uint16_t, 8> query_counts(DetectorModel& m) {
    CommandAssembler cmd;
    for (const std::uint8_t b : sim_command_frame(51, {})) command_feed(cmd, b);
    const Bytes reply = m.handle_command(cmd);
    CommandAssembler rx;
    bool whole = false;
    for (const std::uint8_t b : reply) whole = command_feed(rx, b) || whole;
    std::array<std::uint16_t, 8> counts{};
    EXPECT_TRUE(whole);
    EXPECT_EQ(rx.code, 51);
    EXPECT_EQ(rx.payload_count, 16u);
    for (int ch = 0; ch < 8; ++ch)
        counts[ch] = static_cast<std::uint16_t>((rx.buf[2 * ch] << 8) | rx.buf[2 * ch + 1]);
    return counts;
}

}  // namespace

// Counts given per channel replace the defaults; the jitter varies every
// non-zero count within its bounds on each query, never to 0 and never
// past 65535, and leaves a 0 (no oscillation) as it is.
TEST(SimLoopCounts, AnswersHoldTheGivenCountsVariedWithinTheJitter) {
    using Counts = std::array<std::optional<std::uint16_t>, 8>;
    const struct {
        const char* name;
        Counts given;
        double jitter;
    } cases[] = {
        {"defaults, steady", {}, 0},
        {"given, steady", {0, {}, 7200, {}, {}, {}, {}, 65535}, 0},
        {"defaults, 5 %", {}, 5},
        {"a fraction of a percent", {}, 0.5},
        {"the extremes at 50 %", {0, 65535, 2, 1, 100, {}, {}, 40000}, 50},
    };
    for (const auto& c : cases) {
        DetectorSettings o;
        o.loop_count = c.given;
        o.loop_jitter_pct = c.jitter;
        DetectorModel m(o);
        std::array<std::set<int>, 8> seen;
        for (int read = 0; read < 20; ++read) {
            const auto counts = query_counts(m);
            for (int ch = 0; ch < 8; ++ch) {
                const double base = c.given[ch] ? *c.given[ch] : 144000000.0 / (40000 + 2000 * ch);
                const int v = counts[ch];
                seen[ch].insert(v);
                if (base == 0) {
                    EXPECT_EQ(v, 0) << c.name << " CH" << ch + 1;
                    continue;
                }
                EXPECT_GE(v, std::max(1.0, std::floor(base * (1 - c.jitter / 100)))) << c.name << " CH" << ch + 1;
                EXPECT_LE(v, std::min(65535.0, std::ceil(base * (1 + c.jitter / 100)))) << c.name << " CH" << ch + 1;
            }
        }
        for (int ch = 0; ch < 8; ++ch) {
            const double base = c.given[ch] ? *c.given[ch] : 144000000.0 / (40000 + 2000 * ch);
            // Steady: one value. Jittered by more than a count or two: the
            // reads spread.
            if (c.jitter == 0) {
                EXPECT_EQ(seen[ch].size(), 1u) << c.name << " CH" << ch + 1;
            } else if (base * c.jitter / 100 >= 5) {
                EXPECT_GT(seen[ch].size(), 2u) << c.name << " CH" << ch + 1;
            }
        }
    }
}

// The same seed gives the same answers; the jitter draws from a generator
// of its own, so that frequency queries leave the waveforms as they were.
TEST(SimLoopCounts, JitterFollowsTheSeedAndLeavesTheWaveformsAlone) {
    auto run = [](unsigned seed, bool query) {
        DetectorSettings o;
        o.seed = seed;
        o.loop_jitter_pct = 10;
        DetectorModel m(o);
        m.stream_mask = 0xFF;
        std::vector<std::string> out;
        for (int i = 0; i < 50; ++i) {
            std::string record;
            m.sample_frame(i / 1000.0, record);
            out.push_back(record);
            if (!query) continue;
            std::string counts;
            for (const std::uint16_t c : query_counts(m)) counts += std::to_string(c) + " ";
            out.push_back(counts);
        }
        return out;
    };
    EXPECT_EQ(run(7, true), run(7, true));
    EXPECT_NE(run(7, true), run(8, true));
    std::vector<std::string> samples_only;
    const auto with_queries = run(7, true);
    for (std::size_t i = 0; i < with_queries.size(); i += 2) samples_only.push_back(with_queries[i]);
    EXPECT_EQ(samples_only, run(7, false));
}
