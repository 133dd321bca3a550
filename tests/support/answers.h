// The payloads a detector answers the two parameter reads with, built from
// the values a test wants the panels to show.
#pragma once

#include <cstdint>
#include <vector>

#include "device/general_params.h"
#include "device/loop_params.h"

using Bytes = std::vector<std::uint8_t>;

// Per pair: direction, lane, then the four field values.
inline Bytes loop_answer(const LoopPairs& pairs) {
    Bytes p;
    for (const LoopPair& g : pairs) {
        p.push_back(static_cast<std::uint8_t>(g.direction));
        p.push_back(static_cast<std::uint8_t>(g.lane));
        p.insert(p.end(), g.values.begin(), g.values.end());
    }
    return p;
}

inline Bytes general_answer(const GeneralParams& p) {
    const auto block = pack_others_block(p);
    return Bytes(block.begin(), block.end());
}
