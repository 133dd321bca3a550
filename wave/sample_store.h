// The sample store: latest sample, live history, autosave snapshot and the
// save-now list. Records are kept compactly; their text form is built on
// demand.
#pragma once

#include <array>
#include <cstdint>

struct SampleRecord {
    std::uint8_t mask = 0;
    std::array<std::uint16_t, 8> v{};
};

struct SampleStore {
    std::uint8_t wave_mask = 0;
    std::array<std::int32_t, 9> wave_value{};  // entries 1 to 8 are used
    std::int32_t wave_hist_count = 0;
    std::int32_t wave_save_count = 0;
    bool wave_autosave_req = false;
    int wave_idle_ticks = 0;
};
