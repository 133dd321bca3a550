/*
 * Turns raw answer bytes into display text: version bytes become a dotted number, and loop counts
 * become frequencies in hertz, set out as two lines of four channels. The payload functions get no
 * length, so the caller must have made sure of 16 bytes first.
 */
#include "device/queries.h"

std::string version_number(const DeviceVersion& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += '.';
        s += std::to_string(v[i]);
    }
    return s;
}

std::string version_text(const DeviceVersion& v) { return "Software version: " + version_number(v); }

// Integer division drops the fraction: a count of 7000 gives 20571.
std::int32_t loop_frequency(std::uint16_t count) { return count == 0 ? 0 : kLoopClockHz / count; }

std::array<std::int32_t, 8> loop_frequencies(const std::uint8_t* payload) {
    std::array<std::int32_t, 8> hz{};
    for (std::size_t ch = 0; ch < hz.size(); ++ch)
        hz[ch] = loop_frequency(static_cast<std::uint16_t>(payload[2 * ch] << 8 | payload[2 * ch + 1]));
    return hz;
}

std::array<std::string, 2> loop_info_lines(const std::uint8_t* payload) {
    const auto hz = loop_frequencies(payload);
    std::array<std::string, 2> lines;
    for (int half = 0; half < 2; ++half) {
        // Half 1 gives first = 5, so that line reads hz[4] to hz[7].
        const int first = half * 4 + 1;
        std::string s = "Loop frequency(CH" + std::to_string(first) + "--" + std::to_string(first + 3) + "): ";
        for (int ch = first; ch < first + 4; ++ch) {
            if (ch != first) s += ' ';
            s += "CH" + std::to_string(ch) + "--" + std::to_string(hz[static_cast<std::size_t>(ch - 1)]) + "Hz";
        }
        lines[static_cast<std::size_t>(half)] = s;
    }
    return lines;
}
