/*
 * Converts loop pairs to the panel's raw input and back, and reads one list item as a number. The
 * two loop-pair functions share one layout: a list position is an offset from the range's first
 * value, and the edits lie pair after pair. Bad list input falls back to start values, whereas a
 * bad edit rejects the whole form.
 */
#include "session/param_pages.h"

#include "device/param_block.h"
#include "text/numbers.h"

LoopPairInput loop_pair_form(const LoopPairs& pairs) {
    LoopPairInput in;
    for (std::size_t g = 0; g < kLoopPairs; ++g) {
        in.direction_index[g] = list_index(kDirectionRange, pairs[g].direction);
        in.lane_index[g] = list_index(kLaneRange, pairs[g].lane);
        // With four fields to a pair, field 2 of pair 1 lands in edit 1 * 4 + 2 = 6.
        for (std::size_t f = 0; f < kLoopFields; ++f) in.edits[g * kLoopFields + f] = std::to_string(pairs[g].values[f]);
    }
    return in;
}

LoopPairsRead loop_pairs_from_form(const LoopPairInput& in) {
    // No item selected means the pair's start value, as in the general panel.
    const LoopPairs start = loop_pairs_at_start();
    LoopPairs pairs{};
    for (std::size_t g = 0; g < kLoopPairs; ++g) {
        const int dir = in.direction_index[g] + kDirectionRange.first;
        const int lane = in.lane_index[g] + kLaneRange.first;
        pairs[g].direction = in.direction_index[g] >= 0 && kDirectionRange.contains(dir) ? dir : start[g].direction;
        pairs[g].lane = in.lane_index[g] >= 0 && kLaneRange.contains(lane) ? lane : start[g].lane;
        for (std::size_t f = 0; f < kLoopFields; ++f) {
            const std::size_t index = g * kLoopFields + f;
            const auto v = loop_edit_value(in.edits[index]);
            // The first bad edit ends the reading, and no pairs are returned, so a half-read form
            // cannot be taken for a complete one.
            if (!v) return {std::nullopt, static_cast<int>(index)};
            pairs[g].values[f] = *v;
        }
    }
    return {pairs, -1};
}

// The index only tells whether something is selected; the value comes from the item's text.
int list_value(int index, std::string_view text, const ListRange& r) {
    if (index < 0) return r.start;
    const int v = parse_decimal_int(text).value_or(r.start);
    return r.contains(v) ? v : r.start;
}
