/*
 * Builds and takes apart delimited frames whose body is escaped, so that a delimiter value never
 * appears inside it on the wire. Sending computes the check value over the plain body and then
 * escapes it; command_feed reverses this, unescaping before it checks. Stream frames carry no
 * check here and stay escaped until stream_frame_unescape is called.
 */
#include "link/frame_codec.h"

#include <cstring>

namespace {

constexpr std::uint16_t kPoly = 0x897E;

// Entry i is the remainder left after shifting byte i through all eight bits. For i = 1, seven
// shifts give 0x8000 and the eighth carries out, leaving the polynomial 0x897E.
constexpr std::array<std::uint16_t, 256> make_table() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t r = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ kPoly : (r << 1));
        t[i] = r;
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> kTable = make_table();

}  // namespace

std::uint16_t frame_crc16(const std::uint8_t* data, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

std::size_t build_command_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n,
                                std::uint8_t* out) {
    if (n > kMaxPayload) return 0;
    std::uint8_t body[kMaxBody];
    body[0] = code;
    body[1] = static_cast<std::uint8_t>(n);
    if (n) std::memcpy(body + 2, payload, n);
    // Covers code, length and payload, but not the escapes.
    const std::uint16_t crc = frame_crc16(body, n + 2);
    body[n + 2] = static_cast<std::uint8_t>(crc >> 8);
    body[n + 3] = static_cast<std::uint8_t>(crc & 0xFF);

    return escape_frame(body, n + 4, out);
}

std::size_t escape_frame(const std::uint8_t* body, std::size_t n, std::uint8_t* out) {
    std::size_t w = 0;
    out[w++] = kStartByte;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = body[i];
        if (needs_escape(b)) {
            out[w++] = kEscapeByte;
            out[w++] = static_cast<std::uint8_t>(b ^ kEscapeMask);
        } else {
            out[w++] = b;
        }
    }
    out[w++] = kEndByte;
    return w;
}

std::size_t unescape(const std::uint8_t* raw, std::size_t count, std::uint8_t tail, std::uint8_t* out,
                     std::size_t cap) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = raw[i];
        if (b == kEscapeByte) {
            ++i;
            // The pair 7D 5E yields 7E. An escape in last place takes `tail` instead, so 7F
            // becomes 5F.
            b = static_cast<std::uint8_t>((i < count ? raw[i] : tail) ^ kEscapeMask);
        }
        // k counts on past cap, so the caller can tell an oversized body from one that fits.
        if (k < cap) out[k] = b;
        ++k;
    }
    return k;
}

bool command_feed(CommandAssembler& a, std::uint8_t b) {
    if (!a.in_frame) {
        if (b == kStartByte) {
            a.buf[0] = kStartByte;
            a.length = 1;
            a.overflow = false;
            a.in_frame = true;
        }
        return false;
    }
    if (b != kEndByte) {
        // Keep room for the end byte; anything longer cannot be a valid body.
        if (a.length < a.buf.size() - 1)
            a.buf[a.length++] = b;
        else
            a.overflow = true;
        return false;
    }

    // Cleared before the checks, so a rejected frame also leaves the assembler waiting for a start
    // byte.
    a.in_frame = false;
    if (a.overflow) return false;
    a.buf[a.length] = kEndByte;

    std::uint8_t work[kMaxBody];
    const std::size_t k = unescape(a.buf.data() + 1, a.length - 1, kEndByte, work, sizeof work);
    // Three bytes is a code with its two check bytes; fewer would leave k - 2 without a code to
    // check. The upper bound also keeps the reads below inside work.
    if (k < 3 || k > kMaxBody) return false;
    const std::uint16_t expect = static_cast<std::uint16_t>(work[k - 2] << 8 | work[k - 1]);
    if (frame_crc16(work, k - 2) != expect) return false;

    a.code = work[0];
    // The payload replaces the raw frame in buf, so it must be used before the next frame is fed.
    std::memcpy(a.buf.data(), work + 2, k - 2);
    a.payload_count = k >= 4 ? k - 4 : 0;
    return true;
}

bool stream_feed(StreamAssembler& a, std::uint8_t b) {
    // A start byte restarts the frame even in the middle of one, so a frame that lost its end is
    // dropped and the next one is kept.
    if (b == kStartByte) {
        a.buf[0] = kStartByte;
        a.length = 1;
        a.overflow = false;
        a.in_frame = true;
        return false;
    }
    if (!a.in_frame) return false;
    if (b == kEndByte) {
        a.in_frame = false;
        if (a.overflow) return false;
        a.buf[static_cast<std::size_t>(a.length)] = kEndByte;
        return true;
    }
    if (static_cast<std::size_t>(a.length) < kStreamBufferSize - 1)
        a.buf[static_cast<std::size_t>(a.length++)] = b;
    else
        a.overflow = true;
    return false;
}

// Run this once per frame: a second pass would take a plain 7D in the content for an escape. With
// 7E 7D 5E 7F, length goes from 3 to 2 and buf holds 7E 7E 7F. Afterwards the end must be found by
// length, since the content may contain delimiter values.
void stream_frame_unescape(StreamAssembler& a) {
    std::uint8_t work[kStreamBufferSize];
    work[0] = kStartByte;
    const std::size_t count = a.length > 0 ? static_cast<std::size_t>(a.length) - 1 : 0;
    // The content only shrinks when unescaped, so it always fits.
    std::size_t i = 1 + unescape(a.buf.data() + 1, count, kEndByte, work + 1, kStreamBufferSize - 2);
    work[i] = kEndByte;
    std::memcpy(a.buf.data(), work, i + 1);
    a.length = static_cast<int>(i);
}
