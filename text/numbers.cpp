/*
 * Turns text into range-checked numbers, giving an empty optional on any refusal. The 32-bit
 * reader delegates to the 64-bit one, which builds an unsigned magnitude digit by digit and
 * applies sign and bounds last; the floating-point reader relies on std::from_chars.
 */
#include "text/numbers.h"

#include <charconv>
#include <cmath>

std::optional<std::int32_t> parse_decimal_int(std::string_view text) {
    const auto v = parse_decimal_in(text, INT32_MIN, INT32_MAX);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<std::int64_t> parse_decimal_in(std::string_view text, std::int64_t lo, std::int64_t hi) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses empty text and a lone sign, which would otherwise read as 0.
    if (i == text.size()) return std::nullopt;
    // The magnitude, refused as soon as it would pass |INT64_MIN|: any
    // number of digits is safe and nothing overflows.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    std::uint64_t m = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying: with m = 922337203685477580, a digit 8 reaches exactly 2^63
        // and passes, a 9 is refused.
        if (m > (kLimit - d) / 10) return std::nullopt;
        m = m * 10 + d;
    }
    std::int64_t v = 0;
    if (negative) {
        // 2^63 has no positive int64_t counterpart to negate, so INT64_MIN is given directly.
        v = m == kLimit ? INT64_MIN : -static_cast<std::int64_t>(m);
    } else {
        if (m == kLimit) return std::nullopt;
        v = static_cast<std::int64_t>(m);
    }
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<double> parse_number_in(std::string_view text, double lo, double hi) {
    // from_chars takes no leading plus; a user may well type one.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this, "+-5" would read as -5 once the plus is gone.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
    // Stopping short of the end means trailing text, as in "1.5x".
    if (ec != std::errc() || ptr != end) return std::nullopt;
    if (!std::isfinite(v) || !(v >= lo && v <= hi)) return std::nullopt;
    return v;
}
