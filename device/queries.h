// Texts of the version and loop-frequency queries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/transactions.h"

inline constexpr std::size_t kLoopInfoBytes = 16;
inline constexpr std::int32_t kLoopClockHz = 144000000;

// "Software version: " and the six bytes in decimal joined by ".".
std::string version_text(const DeviceVersion& v);
// The version alone, "24.5.13.2.130.162".
std::string version_number(const DeviceVersion& v);

// Oscillation frequency of a loop from its count; 0 for a count of 0.
std::int32_t loop_frequency(std::uint16_t count);

// The frequencies of channels 1 to 8 from the 16-byte answer (eight counts,
// high byte first, channel 1 first).
std::array<std::int32_t, 8> loop_frequencies(const std::uint8_t* payload);

// The two lines of the frequency answer (16 bytes: eight counts, high byte
// first, channel 1 first).
std::array<std::string, 2> loop_info_lines(const std::uint8_t* payload);
