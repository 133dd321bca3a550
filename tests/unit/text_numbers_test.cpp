/*
 * Pins down two readers of numbers in text, parse_decimal_in for whole numbers and parse_number_in
 * for doubles, which give the value or nothing. The whole text must be the number, and a value
 * outside the range is refused, not moved to its edge.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/numbers.h"

// 18446744073709551616 is 2 to the power of 64: a reader that wrapped around would get 0, which is
// within the range, so overflow must be caught while reading. The lowest value needs care too, as
// its magnitude is one more than kMax.
TEST(TextNumbers, WholeNumbersOnlyWithinTheirRange) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* text;
        std::int64_t lo, hi;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"9600", 1, 4000000, 9600},
        {"+7", 0, 10, 7},
        {"-3", -5, 5, -3},
        {"0", 1, 10, std::nullopt},
        {"11", 1, 10, std::nullopt},
        {"9223372036854775807", kMin, kMax, kMax},
        {"-9223372036854775808", kMin, kMax, kMin},
        {"9223372036854775808", kMin, kMax, std::nullopt},
        {"-9223372036854775809", kMin, kMax, std::nullopt},
        {"18446744073709551616", kMin, kMax, std::nullopt},
        {"99999999999999999999999999999", kMin, kMax, std::nullopt},
        {"", kMin, kMax, std::nullopt},
        {"-", kMin, kMax, std::nullopt},
        {"1e3", kMin, kMax, std::nullopt},
        {"12x", kMin, kMax, std::nullopt},
        {" 12", kMin, kMax, std::nullopt},
        {"0x10", kMin, kMax, std::nullopt},
        {"+-1", kMin, kMax, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal_in(c.text, c.lo, c.hi), c.value) << '"' << c.text << '"';
}

// The lower bound is the smallest double above 0, which shuts out 0 itself, while 1000 is still
// accepted. A nan compares false with both bounds, so a check for "too small or too large" alone
// would let it pass.
TEST(TextNumbers, DecimalNumbersAreFiniteAndWithinTheirRange) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"2", 2.0},           {"0.5", 0.5},        {"+1.5", 1.5},       {".25", 0.25},
        {"1e3", 1000.0},      {"1000", 1000.0},    {"1001", std::nullopt}, {"0", std::nullopt},
        {"-1", std::nullopt}, {"1e20", std::nullopt}, {"1e300", std::nullopt}, {"1e999", std::nullopt},
        {"inf", std::nullopt}, {"-inf", std::nullopt}, {"nan", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt},  {"+-1", std::nullopt}, {"1,5", std::nullopt}, {"2s", std::nullopt},
        {" 2", std::nullopt}, {"0x10", std::nullopt},
    };
    // Above 0, at most 1000.
    const double lo = std::nextafter(0.0, 1.0);
    for (const auto& c : cases) EXPECT_EQ(parse_number_in(c.text, lo, 1000.0), c.value) << '"' << c.text << '"';
}
