// The two parameter panels as raw input (what the controls hold) and the
// pure rules that turn it into parameters and back: which list item or edit
// text means which value, and what a missing selection means.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "device/general_params.h"
#include "device/loop_params.h"

// The loop-pair panel as the user left it: list selections (0 = first item,
// -1 = none) and the sixteen edit texts, pair L1+L2 first, in the order
// front length, rear length, loop distance, speeding threshold.
struct LoopPairInput {
    std::array<int, kLoopPairs> direction_index{};
    std::array<int, kLoopPairs> lane_index{};
    std::array<std::string, kLoopPairs * kLoopFields> edits;
};

// What the panel's controls hold when they show `pairs`.
LoopPairInput loop_pair_form(const LoopPairs& pairs);

// The pairs the panel's input means, or the index of the first edit (in
// panel order) that holds no valid value.
struct LoopPairsRead {
    std::optional<LoopPairs> pairs;
    int rejected = -1;
};
LoopPairsRead loop_pairs_from_form(const LoopPairInput& in);

// The value of a list item: its number, or the list's start value when no
// item is selected (index -1) or the text is not a number in the range.
int list_value(int index, std::string_view text, const ListRange& r);
// The item that shows `v`.
inline int list_index(const ListRange& r, int v) { return r.index_of(v); }
