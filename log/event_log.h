// Hexadecimal log lines of the detector's event frames.
//
// Lines are built in fixed character buffers: the log runs inside the
// receive path, at up to a few thousand event frames a second.
#pragma once

#include <cstddef>
#include <cstdint>

// The log is cleared as a whole once it holds more lines than this.
inline constexpr int kEventLogLineLimit = 1000;

// Three characters per byte of a stream frame ("7E ").
inline constexpr std::size_t kHexTextMax = 3 * 101;
// "yyyy-mm-dd hh:nn:ss:zzz" + " " + hex text + "7F".
inline constexpr std::size_t kEventLineMax = 23 + 1 + kHexTextMax + 2;

// Local date and time of a log line.
struct LogTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
};

// "yyyy-mm-dd hh:nn:ss:zzz": the time stamp of every log line, event
// records and the session's own notes alike.
inline constexpr std::size_t kLogTimeChars = 23;
// Writes kLogTimeChars characters into `out`; returns that count.
std::size_t log_time_text(const LogTime& t, char* out);

// Two upper-case hex digits and one space for each of buf[0..length-1], the
// raw (still escaped) bytes from the start byte up to, not including, the
// end byte. `out` holds kHexTextMax characters; returns the count written.
std::size_t frame_hex_text(const std::uint8_t* buf, int length, char* out);

// "yyyy-mm-dd hh:nn:ss:zzz <hex text>7F" into `out` (kEventLineMax
// characters); returns its length.
std::size_t event_log_line(const LogTime& t, const std::uint8_t* buf, int length, char* out);
