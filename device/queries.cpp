#include "device/queries.h"

std::string version_text(const DeviceVersion& v) {
    std::string s = "Software version: ";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += '.';
        s += std::to_string(v[i]);
    }
    return s;
}

std::int32_t loop_frequency(std::uint16_t count) { return count == 0 ? 0 : kLoopClockHz / count; }

std::array<std::string, 2> loop_info_lines(const std::uint8_t* payload) {
    std::array<std::string, 2> lines;
    for (int half = 0; half < 2; ++half) {
        const int first = half * 4 + 1;
        std::string s = "Loop frequency(CH" + std::to_string(first) + "--" + std::to_string(first + 3) + "): ";
        for (int ch = first; ch < first + 4; ++ch) {
            const std::size_t at = static_cast<std::size_t>(ch - 1) * 2;
            const auto count = static_cast<std::uint16_t>(payload[at] << 8 | payload[at + 1]);
            if (ch != first) s += ' ';
            s += "CH" + std::to_string(ch) + "--" + std::to_string(loop_frequency(count)) + "Hz";
        }
        lines[static_cast<std::size_t>(half)] = s;
    }
    return lines;
}
