// Numbers read from text: values typed into the window's edits, numbers in
// the waveform files, and the options of the command-line tools. Strict on
// purpose: a sign, digits and nothing else (no spaces, no hexadecimal, no
// locale), so that what the user sees is what is read. Out of range is a
// refusal, never a wrapped or clamped value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reads text as a decimal integer: an optional sign followed by ASCII digits
// and nothing else (no spaces, no hexadecimal). Empty when the text is not
// such an integer or does not fit 32 signed bits.
std::optional<std::int32_t> parse_decimal_int(std::string_view text);

// The same for any range within 64 bits: empty unless lo <= value <= hi.
std::optional<std::int64_t> parse_decimal_in(std::string_view text, std::int64_t lo, std::int64_t hi);

// A finite decimal number ("2", "+0.5", ".25", "1e3") within [lo, hi];
// empty for anything else: text around it, "inf", "nan", hexadecimal, or a
// value outside the range or beyond a double. A decimal point, whatever the
// user's locale.
std::optional<double> parse_number_in(std::string_view text, double lo, double hi);
