/*
 * Formats log text straight into the caller's buffer without a terminating NUL; each function
 * returns its character count, which event_log_line uses to place the hex text after the time
 * stamp.
 */
#include "log/event_log.h"

#include <algorithm>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Exactly `width` decimal digits, zero-padded.
char* put_fixed(char* p, int v, int width) {
    // Filled from the right, since v % 10 yields the last digit first: 7 at width 2 gives "07". A
    // negative v would give non-digits, so callers clamp.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return p + width;
}

}  // namespace

std::size_t frame_hex_text(const std::uint8_t* buf, int length, char* out) {
    // At most 303 / 3 = 101 bytes, so `out` cannot overflow; a longer frame is cut, a negative
    // length writes nothing.
    const int n = std::clamp(length, 0, static_cast<int>(kHexTextMax / 3));
    char* p = out;
    for (int i = 0; i < n; ++i) {
        *p++ = kHexDigits[buf[i] >> 4];
        *p++ = kHexDigits[buf[i] & 0x0F];
        *p++ = ' ';
    }
    return static_cast<std::size_t>(p - out);
}

std::size_t log_time_text(const LogTime& t, char* out) {
    char* p = out;
    p = put_fixed(p, std::clamp(t.year, 0, 9999), 4);
    *p++ = '-';
    p = put_fixed(p, std::clamp(t.month, 0, 99), 2);
    *p++ = '-';
    p = put_fixed(p, std::clamp(t.day, 0, 99), 2);
    *p++ = ' ';
    p = put_fixed(p, std::clamp(t.hour, 0, 99), 2);
    *p++ = ':';
    p = put_fixed(p, std::clamp(t.minute, 0, 99), 2);
    *p++ = ':';
    p = put_fixed(p, std::clamp(t.second, 0, 99), 2);
    *p++ = ':';
    p = put_fixed(p, std::clamp(t.msec, 0, 999), 3);
    return static_cast<std::size_t>(p - out);
}

std::size_t event_log_line(const LogTime& t, const std::uint8_t* buf, int length, char* out) {
    char* p = out + log_time_text(t, out);
    *p++ = ' ';
    // Ends in a space unless empty, so 7F follows directly.
    p += frame_hex_text(buf, length, p);
    *p++ = '7';
    *p++ = 'F';
    return static_cast<std::size_t>(p - out);
}
