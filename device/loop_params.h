// Loop-pair parameters: four pairs (L1+L2 .. L7+L8), each with a direction,
// a lane and four byte values. The read answer keeps direction and lane in
// two bytes per pair; the write block packs them into one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int kLoopPairs = 4;
inline constexpr int kLoopFields = 4;  // front length, rear length, distance, threshold
inline constexpr std::size_t kLoopAnswerBytes = 24;
inline constexpr std::size_t kLoopBlockBytes = 20;
inline constexpr std::size_t kLoopWritePayload = kLoopBlockBytes + 3;

// One pair as shown in its group box.
struct LoopPair {
    int direction = 1;  // 1..4
    int lane = 1;       // 1..8
    std::array<std::uint8_t, kLoopFields> values{10, 10, 50, 120};
};

using LoopPairs = std::array<LoopPair, kLoopPairs>;

// Values of the window at start (lanes 1 to 4 for the four pairs).
LoopPairs loop_pairs_at_start();

// Reads the 24-byte answer. A direction outside 1..4 or a lane outside 1..8
// reads as 1 (the first item of its list).
LoopPairs loop_pairs_from_answer(const std::uint8_t* payload);

// Packs the 20-byte write block: per pair direction*16 + (lane & 0x0F), then
// the four values.
std::array<std::uint8_t, kLoopBlockBytes> pack_dual_loop_block(const LoopPairs& pairs);

// The 23-byte write payload: 0x00, block, block check value.
std::array<std::uint8_t, kLoopWritePayload> dual_loop_write_payload(const LoopPairs& pairs);

// An edit's value when it is valid (a decimal integer in 1..255); empty
// otherwise. Text that is not an integer counts as 0 and so is invalid.
std::optional<std::uint8_t> loop_edit_value(std::string_view text);
