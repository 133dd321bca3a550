// Geometry and sweep position of the waveform plot: plain numbers that the
// session keeps and the painter reads.
#pragma once

#include <array>
#include <cstdint>

struct PlotState {
    std::int32_t wave_plot_width = 0;
    std::int32_t wave_plot_height = 0;
    std::int32_t wave_plot_x = 0;
    std::array<std::int32_t, 9> wave_plot_prev{};  // entries 1 to 8 are used
};
