/*
 * Runs the frame checksum over a block's n bytes for param_write_payload.
 */
#include "device/param_block.h"

#include "link/frame_codec.h"

std::uint16_t block_crc(const std::uint8_t* block, std::size_t n) { return frame_crc16(block, n); }
