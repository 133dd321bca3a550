// Parameter blocks travel inside a write request with a check value of their
// own, computed like the frame's but over the block alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

std::uint16_t block_crc(const std::uint8_t* block, std::size_t n);

// Write payload: 0x00, the block, its check value high byte first.
template <std::size_t N>
std::array<std::uint8_t, N + 3> param_write_payload(const std::array<std::uint8_t, N>& block) {
    std::array<std::uint8_t, N + 3> p{};
    p[0] = 0x00;
    for (std::size_t i = 0; i < N; ++i) p[i + 1] = block[i];
    const std::uint16_t crc = block_crc(block.data(), N);
    p[N + 1] = static_cast<std::uint8_t>(crc >> 8);
    p[N + 2] = static_cast<std::uint8_t>(crc & 0xFF);
    return p;
}
