// Frame format of the detector's serial line: 0x7E, escaped body, 0x7F.
// Everything here is plain data and free functions so that the per-byte
// receive path stays allocation-free and can be tested and fuzzed directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t kStartByte = 0x7E;
inline constexpr std::uint8_t kEndByte = 0x7F;
inline constexpr std::uint8_t kEscapeByte = 0x7D;
inline constexpr std::uint8_t kEscapeMask = 0x20;

// Largest body (code, length, payload, two check bytes) either side handles.
inline constexpr std::size_t kMaxBody = 101;
inline constexpr std::size_t kMaxPayload = kMaxBody - 4;
// A body of kMaxBody bytes can need twice as many bytes once escaped.
inline constexpr std::size_t kMaxEscapedBody = 2 * kMaxBody;
// Largest wire frame the sender can produce.
inline constexpr std::size_t kMaxWireFrame = kMaxEscapedBody + 2;
// Stream frames: at most 99 escaped bytes between the delimiters.
inline constexpr std::size_t kStreamBufferSize = 101;

// CRC-16, polynomial 0x897E, initial 0, no reflection, no final XOR.
std::uint16_t frame_crc16(const std::uint8_t* data, std::size_t n);

inline bool needs_escape(std::uint8_t b) {
    return b == kStartByte || b == kEndByte || b == kEscapeByte;
}

// Writes 7E, the escaped bytes of body[0..n-1], 7F into `out` (room for
// 2 * n + 2 bytes); returns the wire length.
std::size_t escape_frame(const std::uint8_t* body, std::size_t n, std::uint8_t* out);

// Builds the wire frame of a command: 7E, escaped(code, n, payload, crc hi,
// crc lo), 7F. `out` must hold kMaxWireFrame bytes. Returns the wire length,
// or 0 when n exceeds kMaxPayload (nothing is built then).
std::size_t build_command_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n,
                                std::uint8_t* out);

// Unescapes raw[0..count-1]; an escape byte at the very end pairs with
// `tail` (the stored end byte). Writes at most `cap` bytes into out and
// returns the number of bytes the content unescapes to (which may exceed
// cap; only cap are written).
std::size_t unescape(const std::uint8_t* raw, std::size_t count, std::uint8_t tail, std::uint8_t* out,
                     std::size_t cap);

// Command-frame assembler. After a good frame, `buf` holds the payload and
// the two check bytes from position 0 and `code` the command code.
struct CommandAssembler {
    bool in_frame = false;
    bool overflow = false;
    std::size_t length = 0;  // raw bytes stored, start byte included
    std::uint8_t code = 0xFF;
    std::size_t payload_count = 0;  // unescaped payload bytes of the last good frame
    std::array<std::uint8_t, kMaxEscapedBody + 2> buf{};

    void reset() { in_frame = false; }
};

// Feeds one byte. Returns true when a frame with a good check value has just
// been completed (then `code`, `buf` and `payload_count` describe it).
bool command_feed(CommandAssembler& a, std::uint8_t b);

// Stream-frame assembler: keeps the raw (escaped) frame.
struct StreamAssembler {
    bool in_frame = false;
    bool overflow = false;
    int length = 0;  // bytes from the start byte up to, not including, the end byte
    std::array<std::uint8_t, kStreamBufferSize> buf{};

    void reset() { in_frame = false; }
};

// Feeds one byte. Returns true when a frame (within the size limit) has just
// been completed; `buf[0..length]` then holds 7E, content, 7F.
bool stream_feed(StreamAssembler& a, std::uint8_t b);

// Rewrites the stream frame in unescaped form in place and updates length.
void stream_frame_unescape(StreamAssembler& a);
