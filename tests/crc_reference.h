// The check value computed bit by bit, as the line's definition gives it:
// XOR with 0xC4BF before each shift, data bits shifted in at bit 0, then 16
// zero bits. The project computes it through a table; tests and fuzz
// targets compare the two.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint16_t crc16_bitwise(const std::uint8_t* data, std::size_t n) {
    std::uint16_t r = 0;
    auto step = [&r](unsigned bit) {
        if (r & 0x8000) r ^= 0xC4BF;
        r = static_cast<std::uint16_t>(r << 1);
        if (bit) r |= 1;
    };
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) step((data[i] >> b) & 1u);
    for (int i = 0; i < 16; ++i) step(0);
    return r;
}
