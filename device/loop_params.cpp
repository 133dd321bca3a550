/*
 * Converts loop pairs between the 24-byte answer, the LoopPair values and the 20-byte write block,
 * and checks edited text. The answer spends 6 bytes a pair and the block 5, so the offsets of the
 * two directions differ.
 */
#include "device/loop_params.h"

#include "device/param_block.h"

LoopPairs loop_pairs_at_start() {
    LoopPairs p{};
    for (int g = 0; g < kLoopPairs; ++g) p[static_cast<std::size_t>(g)].lane = g + 1;
    return p;
}

LoopPairs loop_pairs_from_answer(const std::uint8_t* payload) {
    LoopPairs pairs{};
    for (std::size_t g = 0; g < kLoopPairs; ++g) {
        const std::uint8_t* b = payload + 6 * g;
        LoopPair& p = pairs[g];
        p.direction = (b[0] >= 1 && b[0] <= 4) ? b[0] : 1;
        p.lane = (b[1] >= 1 && b[1] <= 8) ? b[1] : 1;
        // Copied as they come: a 0 can arrive here although loop_edit_value would refuse it.
        for (std::size_t f = 0; f < kLoopFields; ++f) p.values[f] = b[2 + f];
    }
    return pairs;
}

std::array<std::uint8_t, kLoopBlockBytes> pack_dual_loop_block(const LoopPairs& pairs) {
    std::array<std::uint8_t, kLoopBlockBytes> block{};
    for (std::size_t g = 0; g < kLoopPairs; ++g) {
        const LoopPair& p = pairs[g];
        // Direction 2 and lane 3 give 35 (0x23); the mask keeps the lane out of the direction
        // bits.
        block[5 * g] = static_cast<std::uint8_t>(p.direction * 16 + (p.lane & 0x0F));
        for (std::size_t f = 0; f < kLoopFields; ++f) block[5 * g + 1 + f] = p.values[f];
    }
    return block;
}

std::array<std::uint8_t, kLoopWritePayload> dual_loop_write_payload(const LoopPairs& pairs) {
    return param_write_payload(pack_dual_loop_block(pairs));
}

std::optional<std::uint8_t> loop_edit_value(std::string_view text) {
    const std::int32_t v = parse_decimal_int(text).value_or(0);
    if (v < 1 || v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}
