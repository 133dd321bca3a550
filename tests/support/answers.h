// The payloads a detector answers the two parameter reads with, built from
// the values a test wants the panels to show; and the simulated detector
// made to hold them, so that its reads answer with them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "tools/detector_model.h"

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

inline void hold(DetectorModel& d, const LoopPairs& pairs) {
    const Bytes b = loop_answer(pairs);
    std::copy(b.begin(), b.end(), d.loop_pairs.begin());
}

inline void hold(DetectorModel& d, const GeneralParams& p) {
    const auto block = pack_others_block(p);
    std::copy(block.begin(), block.end(), d.general.begin());
}
