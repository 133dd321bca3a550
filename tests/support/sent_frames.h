// The command frames a client wrote to the in-memory port, read back.
#pragma once

#include <cstdint>
#include <vector>

#include "link/frame_codec.h"

// Command frames in `written`, each as code then payload; `written` is
// emptied, so the next call sees only what came after.
inline std::vector<std::vector<std::uint8_t>> take_command_frames(std::vector<std::uint8_t>& written) {
    CommandAssembler a;
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint8_t b : written)
        if (command_feed(a, b)) {
            std::vector<std::uint8_t> c{a.code};
            c.insert(c.end(), a.buf.begin(), a.buf.begin() + static_cast<long>(a.payload_count));
            out.push_back(c);
        }
    written.clear();
    return out;
}
