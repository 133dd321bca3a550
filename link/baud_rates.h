#pragma once

#include <array>

// The line speeds the detector can be set to, slowest first, and the one a
// detector leaves the factory with. The window's speed box, loopctl's --baud
// and its help all read this one list.
inline constexpr std::array<int, 6> kBaudRates = {4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr int kDefaultBaud = 115200;
