#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crc_reference.h"
#include "link/frame_codec.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes wire(std::uint8_t code, const Bytes& payload) {
    std::uint8_t out[kMaxWireFrame];
    const std::size_t n = build_command_frame(code, payload.data(), payload.size(), out);
    return Bytes(out, out + n);
}

// Body with a correct check value appended, not escaped.
Bytes body_with_crc(const Bytes& body) {
    Bytes b = body;
    const std::uint16_t crc = frame_crc16(b.data(), b.size());
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

struct Delivered {
    std::vector<Bytes> commands;  // code followed by payload
    std::vector<Bytes> streams;   // raw frame, start byte to end byte
};

// Feeds a byte stream through both assemblers in receive order.
Delivered feed(const Bytes& bytes) {
    CommandAssembler cmd;
    StreamAssembler stream;
    Delivered d;
    for (std::uint8_t b : bytes) {
        if (stream_feed(stream, b))
            d.streams.emplace_back(stream.buf.begin(), stream.buf.begin() + stream.length + 1);
        if (command_feed(cmd, b)) {
            Bytes c{cmd.code};
            c.insert(c.end(), cmd.buf.begin(), cmd.buf.begin() + static_cast<long>(cmd.payload_count));
            d.commands.push_back(c);
        }
    }
    return d;
}

// Searches a one-byte payload whose frame check value has the wanted byte at
// the given position (0: high, 1: low).
Bytes payload_with_check_byte(std::uint8_t code, std::uint8_t wanted, int pos) {
    for (int p = 0; p < 65536; ++p) {
        Bytes body{code, 2, static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
        const std::uint16_t crc = frame_crc16(body.data(), body.size());
        const std::uint8_t b = pos == 0 ? crc >> 8 : crc & 0xFF;
        if (b == wanted) return {body[2], body[3]};
    }
    ADD_FAILURE() << "no payload found";
    return {};
}

}  // namespace

TEST(FrameCrc16, CheckValues) {
    const std::string abc = "abc", digits = "123456789";
    const std::uint8_t one = 0x01;
    EXPECT_EQ(frame_crc16(nullptr, 0), 0x0000);
    EXPECT_EQ(frame_crc16(&one, 1), 0x897E);
    EXPECT_EQ(frame_crc16(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()), 0x422E);
    EXPECT_EQ(frame_crc16(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x937C);
}

TEST(FrameCrc16, MatchesBitwiseDefinition) {
    Bytes d;
    for (int i = 0; i < 300; ++i) {
        d.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        ASSERT_EQ(frame_crc16(d.data(), d.size()), crc16_bitwise(d.data(), d.size())) << "length " << d.size();
    }
}

TEST(CommandFrame, WireBytes) {
    EXPECT_EQ(wire(0x11, {0x00}), (Bytes{0x7E, 0x11, 0x01, 0x00, 0x58, 0x1E, 0x7F}));
    EXPECT_EQ(wire(0x50, {0x00, 0x7E, 0x01}), (Bytes{0x7E, 0x50, 0x03, 0x00, 0x7D, 0x5E, 0x01, 0x3C, 0xC4, 0x7F}));
}

TEST(CommandFrame, RefusesPayloadBeyondLimit) {
    Bytes big(kMaxPayload + 1, 0);
    std::uint8_t out[kMaxWireFrame];
    EXPECT_EQ(build_command_frame(0x25, big.data(), big.size(), out), 0u);
    big.pop_back();
    EXPECT_GT(build_command_frame(0x25, big.data(), big.size(), out), 0u);
}

TEST(CommandFrame, CheckBytesThatNeedEscapingRoundTrip) {
    // The generator polynomial has no x^0 term, so the check value is always
    // even: of the three special bytes only 0x7E can be its low byte.
    const std::pair<std::uint8_t, int> cases[] = {{0x7D, 0}, {0x7E, 0}, {0x7F, 0}, {0x7E, 1}};
    for (auto [special, pos] : cases) {
        {
            const Bytes payload = payload_with_check_byte(0x24, special, pos);
            const Bytes w = wire(0x24, payload);
            // No delimiter may appear between the frame's own delimiters.
            for (std::size_t i = 1; i + 1 < w.size(); ++i) {
                EXPECT_NE(w[i], 0x7E);
                EXPECT_NE(w[i], 0x7F);
            }
            const Delivered d = feed(w);
            ASSERT_EQ(d.commands.size(), 1u) << int(special) << " at " << pos;
            EXPECT_EQ(d.commands[0], cat({{0x24}, payload}));
        }
    }
}

// Both assemblers against a table of byte streams.
struct StreamCase {
    const char* name;
    Bytes bytes;
    std::vector<Bytes> commands;
    std::vector<Bytes> streams;
};

class Assemblers : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Assemblers, DeliverWhatTheyShould) {
    const StreamCase& c = GetParam();
    const Delivered d = feed(c.bytes);
    EXPECT_EQ(d.commands, c.commands);
    EXPECT_EQ(d.streams, c.streams);
}

namespace {

const Bytes kVersion = wire(0x11, {0x00});
const Bytes kAck = wire(0xAC, {0x25, 0x00});
const Bytes kMismatchedLength = cat({{0x7E}, body_with_crc({0x33, 0x05, 0x01}), {0x7F}});
const Bytes kRawStartInside = cat({{0x7E}, body_with_crc({0x24, 0x01, 0x7E}), {0x7F}});
// An escape byte right before the end byte pairs with it and yields 0x5F.
// A check value is always even, so such a command frame can never pass;
// it is dropped, and the stream assembler still hands it over.
const Bytes kEscapeBeforeEnd = {0x7E, 0x28, 0x02, 0x01, 0x02, 0x33, 0x7D, 0x7F};

Bytes stream_of(std::size_t between) {
    Bytes b{0x7E, 0xF9};
    while (b.size() < between + 1) b.push_back(0x01);
    b.push_back(0x7F);
    return b;
}

Bytes command_of_body(std::size_t body_len) {
    Bytes body{0x33, static_cast<std::uint8_t>(body_len - 4)};
    while (body.size() < body_len - 2) body.push_back(0x10);
    return cat({{0x7E}, body_with_crc(body), {0x7F}});
}

Bytes without_last(Bytes b) {
    b.pop_back();
    return b;
}

const std::vector<StreamCase> kCases = {
    {"two_body_bytes_dropped", {0x7E, 0x11, 0x22, 0x7F}, {}, {{0x7E, 0x11, 0x22, 0x7F}}},
    {"version_reply", kVersion, {{0x11, 0x00}}, {kVersion}},
    {"length_byte_disagrees_but_check_matches", kMismatchedLength, {{0x33, 0x01}}, {kMismatchedLength}},
    {"escape_before_end_dropped", kEscapeBeforeEnd, {}, {kEscapeBeforeEnd}},
    {"bad_check_dropped", {0x7E, 0x11, 0x01, 0x00, 0x58, 0x1F, 0x7F}, {}, {{0x7E, 0x11, 0x01, 0x00, 0x58, 0x1F, 0x7F}}},
    // A raw start byte is data to the command assembler but restarts the
    // stream assembler.
    {"raw_start_inside",
     kRawStartInside,
     {{0x24, 0x7E}},
     {Bytes(kRawStartInside.begin() + 3, kRawStartInside.end())}},
    {"lone_end_byte_while_idle", {0x7F, 0x7F, 0x00}, {}, {}},
    {"noise_between_frames",
     cat({{0x00, 0x55, 0x7F}, kVersion, {0x01, 0x7D}, kAck}),
     {{0x11, 0x00}, {0xAC, 0x25, 0x00}},
     {kVersion, kAck}},
    {"back_to_back", cat({kVersion, kAck}), {{0x11, 0x00}, {0xAC, 0x25, 0x00}}, {kVersion, kAck}},
    // The command assembler merges the unfinished frame with the next one
    // and loses both; the stream assembler loses only the unfinished one.
    {"lost_end_byte",
     cat({without_last(kVersion), kAck, kVersion}),
     {{0x11, 0x00}},
     {kAck, kVersion}},
    {"command_body_at_limit", command_of_body(kMaxBody), {cat({{0x33}, Bytes(kMaxBody - 4, 0x10)})}, {}},
    {"command_body_beyond_limit_then_good", cat({command_of_body(kMaxBody + 1), kVersion}), {{0x11, 0x00}}, {kVersion}},
    {"stream_at_limit", stream_of(99), {}, {stream_of(99)}},
    {"stream_beyond_limit_then_good", cat({stream_of(100), kAck}), {{0xAC, 0x25, 0x00}}, {kAck}},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(ByteStreams, Assemblers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandAssembler, VeryLongGarbageNeverWritesOutsideAndRecovers) {
    CommandAssembler a;
    command_feed(a, 0x7E);
    for (int i = 0; i < 100000; ++i) command_feed(a, static_cast<std::uint8_t>(i % 0x7D));
    EXPECT_FALSE(command_feed(a, 0x7F));
    bool got = false;
    for (std::uint8_t b : kVersion) got = command_feed(a, b);
    EXPECT_TRUE(got);
    EXPECT_EQ(a.code, 0x11);
}

TEST(Unescape, EscapeBeforeEndPairsWithTheEndByte) {
    const Bytes raw{0x28, 0x7D, 0x5E, 0x7D};
    std::uint8_t out[8];
    ASSERT_EQ(unescape(raw.data(), raw.size(), 0x7F, out, sizeof out), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x28, 0x7E, 0x5F}));
}

TEST(StreamFrameUnescape, RewritesInPlace) {
    StreamAssembler a;
    const Bytes raw{0x7E, 0xB2, 0x7D, 0x5E, 0x01, 0x7D, 0x5D, 0x7D, 0x5F, 0x02, 0x7F};
    for (std::uint8_t b : raw) stream_feed(a, b);
    stream_frame_unescape(a);
    EXPECT_EQ(a.length, 7);
    EXPECT_EQ(Bytes(a.buf.begin(), a.buf.begin() + 8), (Bytes{0x7E, 0xB2, 0x7E, 0x01, 0x7D, 0x7F, 0x02, 0x7F}));
}
