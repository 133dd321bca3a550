/*
 * Checks the byte layouts of the two parameter blocks, the parsing of typed numbers and the text
 * built from query replies. The write tests go from a parameter object to a block, then to a
 * payload made of a zero byte, the block and a two-byte check value, high byte first. The read
 * tests go the other way, from answer bytes to a parameter object, and pin what out-of-range bytes
 * turn into. The expected bytes are literals, so a field that moves shows up at its index.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "device/param_block.h"
#include "device/queries.h"

namespace {

// Each pair takes five bytes: a head byte with the direction in the high four bits and the lane in
// the low four, then its four values. Direction 4 and lane 8 give 0x48. Pair 1 is left alone and
// keeps its start bytes, with 0x12 for direction 1 and lane 2.
TEST(LoopBlock, PacksDirectionAndLaneIntoOneByte) {
    LoopPairs p = loop_pairs_at_start();
    p[0].direction = 4;
    p[0].lane = 8;
    p[3].direction = 2;
    p[3].lane = 3;
    p[2].values = {1, 255, 7, 9};
    const auto b = pack_dual_loop_block(p);
    const std::array<std::uint8_t, 20> expected{0x48, 10, 10, 50, 120, 0x12, 10, 10, 50, 120,
                                                0x13, 1,  255, 7, 9,   0x23, 10, 10, 50, 120};
    EXPECT_EQ(b, expected);
}

// Check values below were worked out apart from the project's code, with a
// plain non-reflected CRC-16 (polynomial 0x897E, start 0, no final XOR) that
// gives the published 0x937C over "123456789".
TEST(LoopBlock, WritePayloadCarriesTheBlockAndItsOwnCheckValue) {
    const auto p = dual_loop_write_payload(loop_pairs_at_start());
    const std::array<std::uint8_t, 23> expected{0x00, 0x11, 10, 10, 50, 120, 0x12, 10, 10, 50, 120, 0x13,
                                                10,   10,   50, 120, 0x14, 10, 10, 50, 120, 0xB0, 0x74};
    EXPECT_EQ(p, expected);
    EXPECT_EQ(block_crc(p.data() + 1, 20), 0xB074);
}

// An answer is laid out differently from a written block: 24 bytes, six per pair, with direction
// and lane in bytes of their own. A direction outside 1 to 4 or a lane outside 1 to 8 falls back
// to 1, not to the pair's start value: pair 1 starts on lane 2, yet its lane 0 reads as 1. The
// four values pass unchanged, 0 and 255 included.
TEST(LoopAnswer, OutOfRangeDirectionAndLaneReadAsOne) {
    std::array<std::uint8_t, 24> a{};
    const std::uint8_t groups[4][6] = {{0, 9, 0, 1, 2, 3}, {5, 0, 255, 4, 5, 6}, {4, 8, 7, 8, 9, 10},
                                       {1, 1, 11, 12, 13, 14}};
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 6; ++i) a[static_cast<std::size_t>(6 * g + i)] = groups[g][i];
    const LoopPairs p = loop_pairs_from_answer(a.data());
    EXPECT_EQ(p[0].direction, 1);
    EXPECT_EQ(p[0].lane, 1);
    EXPECT_EQ(p[1].direction, 1);
    EXPECT_EQ(p[1].lane, 1);
    EXPECT_EQ(p[2].direction, 4);
    EXPECT_EQ(p[2].lane, 8);
    EXPECT_EQ(p[1].values, (std::array<std::uint8_t, 4>{255, 4, 5, 6}));
    EXPECT_EQ(p[0].values[0], 0);
}

TEST(LoopEdit, AcceptsOnlyDecimalIntegersFrom1To255) {
    struct Case {
        const char* text;
        std::optional<std::uint8_t> value;
    };
    // The whole text must be the number: a plus sign and leading zeros are fine, blanks and
    // trailing letters are not. 4294967297 is 2^32 + 1 and would pass as 1 if it were cut to 32
    // bits before the range check.
    const Case cases[] = {
        {"", std::nullopt},           {"0", std::nullopt},           {"1", 1},
        {"255", 255},                 {"256", std::nullopt},         {"-5", std::nullopt},
        {"abc", std::nullopt},        {"12abc", std::nullopt},       {"2147483648", std::nullopt},
        {"4294967297", std::nullopt}, {"99999999999999999999", std::nullopt},
        {" 12", std::nullopt},        {"12 ", std::nullopt},         {"+12", 12},
        {"007", 7},                   {"-", std::nullopt},           {"0x1F", std::nullopt},
        {"$1F", std::nullopt},        {"\xC2\xB2", std::nullopt},    {"1\xD9\xA2", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(loop_edit_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(DecimalInt, KeepsTheFull32BitRange) {
    EXPECT_EQ(parse_decimal_int("2147483647"), 2147483647);
    EXPECT_EQ(parse_decimal_int("-2147483648"), INT32_MIN);
    EXPECT_EQ(parse_decimal_int("2147483648"), std::nullopt);
    EXPECT_EQ(parse_decimal_int("-2147483649"), std::nullopt);
}

TEST(GeneralBlock, StartSelectionsGiveTheKnownBlock) {
    const auto b = pack_others_block(GeneralParams{});
    const std::uint8_t expected_2_to_20[] = {0, 0, 0, 10, 2, 1, 20, 5, 1, 0, 16, 10, 1, 0, 0, 2, 12, 5, 8};
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 5);
    for (std::size_t i = 0; i < sizeof expected_2_to_20; ++i) EXPECT_EQ(b[i + 2], expected_2_to_20[i]) << i + 2;
    for (std::size_t i = 21; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;

    const auto p = others_write_payload(GeneralParams{});
    // The zero byte is at 0, the block at 1 to 32 and the check value at 33 and 34.
    ASSERT_EQ(p.size(), 35u);
    EXPECT_EQ(p[0], 0);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), p.begin() + 1));
    // Worked out apart from the project's code, as for the loop block.
    EXPECT_EQ(p[33], 0x02);
    EXPECT_EQ(p[34], 0x8E);
}

TEST(GeneralAnswer, ReadBackMatchesWhatWasWrittenAndFixedBytesAreIgnored) {
    // The numbers sit at one end of their accepted ranges, such as output delay at its highest,
    // 100, and offset at its lowest, 5, so the read below also shows that the limits themselves do
    // not fall back.
    GeneralParams w;
    w.speeding = true;
    w.contact_nc = true;
    w.output_delay = 100;
    w.rs485 = false;
    w.offset = 5;
    w.dual_loops = true;
    w.pulse_width = 10;
    w.combinational = true;
    w.leave_interval = 50;
    w.range = 50;
    w.amplitude = 2;
    w.ratio = 15;
    auto block = pack_others_block(w);
    const std::uint8_t expected_2_to_20[] = {1, 0, 1, 10, 100, 0, 5, 5, 1, 1, 16, 10, 10, 0, 1, 50, 50, 2, 15};
    for (std::size_t i = 0; i < sizeof expected_2_to_20; ++i) EXPECT_EQ(block[i + 2], expected_2_to_20[i]) << i + 2;

    // No field is stored in these bytes. 0xEE is outside the range of every number here, so a
    // number read from one of them would come back as its start value and fail below.
    for (std::size_t i : {0u, 1u, 3u, 5u, 9u, 10u, 12u, 13u, 15u}) block[i] = 0xEE;
    const GeneralParams r = general_from_answer(block.data());
    EXPECT_TRUE(r.speeding);
    EXPECT_TRUE(r.contact_nc);
    EXPECT_EQ(r.output_delay, 100);
    EXPECT_FALSE(r.rs485);
    EXPECT_EQ(r.offset, 5);
    EXPECT_TRUE(r.dual_loops);
    EXPECT_EQ(r.pulse_width, 10);
    EXPECT_TRUE(r.combinational);
    EXPECT_EQ(r.leave_interval, 50);
    EXPECT_EQ(r.range, 50);
    EXPECT_EQ(r.amplitude, 2);
    EXPECT_EQ(r.ratio, 15);
}

// A number out of range takes the start value, not the nearest limit: range 51 reads as 12, not
// 50. Flags have no such fallback: byte 7 is zero here, so rs485 reads as off although it starts
// on.
TEST(GeneralAnswer, OutOfRangeListBytesSelectTheStartValue) {
    std::array<std::uint8_t, 21> a{};
    a[2] = 7;     // any non-zero ticks speeding detection
    a[6] = 150;   // output delay 0..100
    a[8] = 4;     // offset 5..100
    a[14] = 11;   // pulse width 0..10
    a[17] = 51;   // leave interval 0..50
    a[18] = 51;   // range 5..50
    a[19] = 1;    // amplitude 2..20
    a[20] = 16;   // ratio 5..15
    const GeneralParams p = general_from_answer(a.data());
    EXPECT_TRUE(p.speeding);
    EXPECT_FALSE(p.rs485);
    EXPECT_EQ(p.output_delay, 2);
    EXPECT_EQ(p.offset, 20);
    EXPECT_EQ(p.pulse_width, 1);
    EXPECT_EQ(p.leave_interval, 2);
    EXPECT_EQ(p.range, 12);
    EXPECT_EQ(p.amplitude, 5);
    EXPECT_EQ(p.ratio, 8);
}

TEST(Queries, VersionText) {
    EXPECT_EQ(version_text({24, 5, 13, 2, 130, 162}), "Software version: 24.5.13.2.130.162");
    EXPECT_EQ(version_text({24, 4, 0, 2, 128, 162}), "Software version: 24.4.0.2.128.162");
}

// Each channel is a two-byte count, high byte first. The frequency is 144000000 divided by the
// count, with the fraction dropped: 0x7E7F is 32383, which gives 4446.78 and shows as 4446. A
// count of 0 has no quotient and shows as 0Hz.
TEST(Queries, FrequencyLines) {
    // Channel counts 0, 1, 2880, 65535, then 0x7E7F, 1, 0, 0x0100.
    const std::uint8_t p[16] = {0x00, 0x00, 0x00, 0x01, 0x0B, 0x40, 0xFF, 0xFF,
                                0x7E, 0x7F, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00};
    const auto lines = loop_info_lines(p);
    EXPECT_EQ(lines[0], "Loop frequency(CH1--4): CH1--0Hz CH2--144000000Hz CH3--50000Hz CH4--2197Hz");
    EXPECT_EQ(lines[1], "Loop frequency(CH5--8): CH5--4446Hz CH6--144000000Hz CH7--0Hz CH8--562500Hz");
}

}  // namespace
