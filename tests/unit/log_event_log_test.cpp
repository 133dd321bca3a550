// Event log lines: timestamp, raw bytes in upper-case hex, the end byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/event_log.h"

namespace {

std::string line(const LogTime& t, const std::vector<std::uint8_t>& frame) {
    // The assembler keeps the end byte right after the counted bytes.
    char out[kEventLineMax];
    const int length = static_cast<int>(frame.size()) - 1;
    return std::string(out, event_log_line(t, frame.data(), length, out));
}

TEST(EventLogLine, Table) {
    const LogTime t{2024, 3, 5, 14, 7, 9, 45};
    struct Case {
        std::vector<std::uint8_t> frame;
        const char* want;
    };
    const std::vector<Case> cases = {
        {{0x7E, 0xF9, 0x01, 0x02, 0x7F}, "2024-03-05 14:07:09:045 7E F9 01 02 7F"},
        {{0x7E, 0x1A, 0x7F}, "2024-03-05 14:07:09:045 7E 1A 7F"},
        // Escape sequences as received, not unescaped.
        {{0x7E, 0xFF, 0x7D, 0x5E, 0xAB, 0x7F}, "2024-03-05 14:07:09:045 7E FF 7D 5E AB 7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(t, c.frame), c.want);
    EXPECT_EQ(line(LogTime{987, 12, 31, 0, 0, 0, 0}, {0x7E, 0xFA, 0x7F}), "0987-12-31 00:00:00:000 7E FA 7F");
}

TEST(EventLogLine, LongestFrameFitsTheBuffer) {
    std::vector<std::uint8_t> frame(101, 0xCD);
    frame[0] = 0x7E;
    char hex[kHexTextMax];
    EXPECT_EQ(frame_hex_text(frame.data(), 100, hex), 300u);
    // A length beyond the buffer is cut to what the buffer can hold.
    EXPECT_EQ(frame_hex_text(frame.data(), 5000, hex), kHexTextMax);
    EXPECT_EQ(frame_hex_text(frame.data(), -3, hex), 0u);
    EXPECT_EQ(std::string(hex, 6), "7E CD ");
}

}  // namespace
