// Writes the seed corpora of the fuzz targets from the project's own frame
// builders: real answers, acknowledgements, sample and event frames, and a
// few records and edit texts.
//   make_corpus <corpus dir>   (creates receive/, records/ and params/ in it)
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "wave/sample_store.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Set once in main() before the first seed is written; write() builds its paths from it.
fs::path g_root;

// Creates the target's directory when needed and replaces a file of the same name, so the names
// within one target must differ or the later seed overwrites the earlier one. Files left by a
// former run under other names stay.
void write(const std::string& target, const std::string& name, const Bytes& data) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The characters alone, without a terminating zero.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The left operand is taken by value, so a chain appends to a copy and a shared prefix such as
// `plain` stays unchanged for the next seed.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The builder fills a buffer of the longest wire form and returns the length used; only that part
// is kept.
Bytes command(std::uint8_t code, const Bytes& payload) {
    std::array<std::uint8_t, kMaxWireFrame> wire{};
    const std::size_t n = build_command_frame(code, payload.data(), payload.size(), wire.data());
    return Bytes(wire.begin(), wire.begin() + static_cast<long>(n));
}

// All eight values go to the builder whatever the mask says.
Bytes sample(std::uint8_t mask, const std::array<std::uint16_t, 8>& v) {
    std::array<std::uint8_t, kSampleWireMax> wire{};
    const std::size_t n = build_sample_frame(mask, v, wire.data());
    return Bytes(wire.begin(), wire.begin() + static_cast<long>(n));
}

// A stream frame as the detector sends events: 7E, escaped(content, check
// value of the content), 7F.
Bytes stream(const Bytes& content) {
    Bytes body = content;
    // The check value is taken over the plain content, before any escaping, and follows it high
    // byte first.
    const std::uint16_t crc = frame_crc16(content.data(), content.size());
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    Bytes out{kStartByte};
    // The check value runs through the same loop as the content, since its bytes can need escaping
    // too. The start and end bytes are added outside the loop and so stay raw.
    for (std::uint8_t b : body) {
        if (needs_escape(b)) {
            out.push_back(kEscapeByte);
            out.push_back(static_cast<std::uint8_t>(b ^ kEscapeMask));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(kEndByte);
    return out;
}

// The payload is the code being acknowledged, then the status: ack(37, 0xE1) is about command 37.
Bytes ack(std::uint8_t code, std::uint8_t status) { return command(0xAC, {code, status}); }

// Parameters as the simulated detector keeps them at start.
Bytes loop_pairs() {
    Bytes p;
    // Four groups of six bytes, 24 in all; the last one (g = 3) is 4, 4, 23, 23, 43, 130.
    for (std::uint8_t g = 0; g < 4; ++g)
        p = p + Bytes{static_cast<std::uint8_t>(g + 1), static_cast<std::uint8_t>(g + 1),
                      static_cast<std::uint8_t>(20 + g), static_cast<std::uint8_t>(20 + g),
                      static_cast<std::uint8_t>(40 + g), static_cast<std::uint8_t>(100 + 10 * g)};
    return p;
}

Bytes general() {
    // The 21 values given are followed by 11 zeros to make 32 bytes. The out-of-range seeds in
    // main() overwrite single bytes by index, so the order here matters to them.
    Bytes g{0, 5, 0, 0, 0, 10, 5, 1, 30, 5, 1, 1, 16, 10, 2, 0, 0, 4, 15, 6, 9};
    g.resize(32, 0);
    return g;
}

Bytes loop_counts(const std::array<std::uint16_t, 8>& c) {
    Bytes p;
    // High byte first: 3600 is 0x0E10 and gives 0x0E, 0x10. Eight counts make 16 bytes.
    for (std::uint16_t v : c) p = p + Bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)};
    return p;
}

const Bytes kVersion{24, 5, 13, 2, 130, 162};

Bytes samples(int n, std::uint8_t mask, int seed) {
    Bytes out;
    for (int i = 0; i < n; ++i) {
        std::array<std::uint16_t, 8> v{};
        // Each channel starts 50 above the one before and climbs by 37 * (seed + c) per frame,
        // wrapped into 0 to 1023. With seed 1, channel index 7 in frame 11 gives 300 + 350 + 3256
        // = 3906, which wraps to 834. Nothing is random, so a rerun writes the same bytes.
        for (int c = 0; c < 8; ++c) v[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>((300 + 50 * c + 37 * i * (seed + c)) % 1024);
        out = out + sample(mask, v);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus <corpus dir>\n");
        return 2;
    }
    g_root = argv[1];

    // ---- receive: two configuration bytes, then the line ----
    const Bytes plain{0x00, 0x04};
    write("receive", "version", plain + command(17, kVersion));
    write("receive", "version_incompatible", plain + command(17, {24, 3, 13, 2, 130, 162}));
    write("receive", "version_short", plain + command(17, {24, 5, 13}));
    write("receive", "loop_pairs", Bytes{0x20, 0x04} + command(36, loop_pairs()));
    // Still 24 bytes, the length of loop_pairs(), so only the values are unusual: the first group
    // is all 0 and the last four bytes are 255.
    write("receive", "loop_pairs_out_of_range",
          plain + command(36, {0, 0, 0, 0, 0, 0, 5, 9, 255, 1, 2, 3, 4, 8, 1, 1, 1, 1, 1, 1, 255, 255, 255, 255}));
    write("receive", "general", Bytes{0x20, 0x04} + command(40, general()));
    {
        Bytes g = general();
        // Overwritten in place in a normal block, so the length stays 32; g[6], for example, goes
        // from 5 to 150.
        g[6] = 150, g[8] = 4, g[11] = 0, g[19] = 1, g[20] = 16, g[14] = 11, g[17] = 51, g[18] = 51;
        write("receive", "general_out_of_range", plain + command(40, g));
    }
    write("receive", "loop_info", plain + command(51, loop_counts({3600, 3428, 3272, 3130, 3000, 2880, 2769, 2666})));
    // Besides 0, 1 and 65535, the counts 0x7D7E and 0x7F7F put the framing's own byte values into
    // the payload.
    write("receive", "loop_info_edges", plain + command(51, loop_counts({0, 1, 65535, 2880, 0x7D7E, 0x7F7F, 2, 0})));
    // The last frame has a payload of one byte: a code with no status after it.
    write("receive", "acks",
          Bytes{0x20, 0x04} + ack(37, 0x00) + ack(41, 0xE1) + ack(80, 0x00) + ack(81, 0x00) + ack(37, 0xE5) +
              ack(80, 0xE1) + ack(99, 0x00) + command(0xAC, {37}));
    write("receive", "samples_wrap_autosave", Bytes{0xC5, 0x02} + samples(12, 0xFF, 1));
    write("receive", "samples_wrap", Bytes{0x83, 0x11} + samples(6, 0x0F, 2));
    // The last mask is itself 0x7E, and the low bytes of its first six values are 7D, 7E and 7F in
    // turn. The second frame has an empty mask.
    write("receive", "samples_masks",
          Bytes{0x10, 0x00} + sample(0x05, {512, 498, 1023, 256, 7, 8, 9, 10}) + sample(0x00, {}) +
              sample(0x80, {0, 0, 0, 0, 0, 0, 0, 1023}) + sample(0x7E, {0x7D, 0x7E, 0x7F, 0x17D, 0x27E, 0x37F, 0, 0}));
    {
        Bytes bad = sample(0x03, {100, 200, 0, 0, 0, 0, 0, 0});
        // Flips one bit in the byte before the last; the length and the last byte stay as built.
        bad[bad.size() - 2] ^= 0x01;
        write("receive", "sample_bad_crc", plain + sample(0x01, {600, 0, 0, 0, 0, 0, 0, 0}) + bad);
    }
    write("receive", "sample_short", plain + Bytes{0x7E, 0xB2, 0x01, 0x02, 0x7F, 0x7E, 0xB2, 0x7D, 0x7F});
    // The 0xFA event carries 0x7E and 0x7D as data, which stream() has to escape. The raw 7E 1A 7F
    // between the events is a frame of a single byte, with no check value.
    write("receive", "events",
          Bytes{0x00, 0x08} + stream({0xF9, 1, 72, 45, 0}) + stream({0xFA, 2, 0x7E, 0x7D, 1}) + Bytes{0x7E, 0x1A, 0x7F} +
              stream({0xFF}) + stream({0xFB, 3}) + stream({0xFC, 4}) + stream({0xFD, 5}));
    write("receive", "quiet_types",
          plain + stream({0xB0, 1, 2}) + stream({0xB1, 3, 4}) + stream({0xFE, 5, 6}) + Bytes{0x7F, 0x7F});
    {
        // Line noise, a lost end byte (two answers merge), a raw 7E inside a
        // command frame, an escape right before the end byte.
        Bytes merged = command(17, kVersion);
        merged.pop_back();
        write("receive", "line_faults",
              plain + Bytes{0x01, 0x55} + merged + command(51, loop_counts({1, 2, 3, 4, 5, 6, 7, 8})) +
                  Bytes{0x7E, 0x11, 0x22, 0x7F, 0x7E, 0x11, 0x7E, 0x00, 0x7D, 0x7F} + command(36, loop_pairs()));
    }
    {
        Bytes long_cmd{0x7E};
        // The remainder stays at 0x7C or below, so no delimiter or escape value turns up and the
        // 150 bytes remain one unbroken frame.
        for (int i = 0; i < 150; ++i) long_cmd.push_back(static_cast<std::uint8_t>(i % 0x7D));
        long_cmd.push_back(0x7F);
        Bytes long_escaped{0x7E, 0x11};
        // Each pair is an escape and its byte: 220 bytes on the wire for 110 of content.
        for (int i = 0; i < 110; ++i) long_escaped = long_escaped + Bytes{0x7D, 0x5D};
        long_escaped.push_back(0x7F);
        // A normal version answer follows the two long frames, so the seed also covers what comes
        // after them.
        write("receive", "overlong", plain + long_cmd + long_escaped + command(17, kVersion));
    }
    write("receive", "session",
          Bytes{0x20, 0x03} + command(17, kVersion) + command(36, loop_pairs()) + ack(37, 0x00) + command(40, general()) +
              ack(41, 0x00) + command(51, loop_counts({3600, 3428, 3272, 3130, 3000, 2880, 2769, 2666})) +
              ack(80, 0x00) + samples(8, 0xFF, 3) + stream({0xF9, 2, 88, 44, 7}) + samples(4, 0xFF, 4) +
              ack(81, 0x00));

    // ---- records: pattern length, pattern, text ----
    write("records", "record", Bytes{0x01, '&'} + text("3&512&498&0&0&0&0&0&0"));
    write("records", "record_max", Bytes{0x00} + text("255&1023&1023&1023&1023&1023&1023&1023&1023"));
    write("records", "record_empty_fields", Bytes{0x02, '&', '&'} + text("0&0&&&&&&&"));
    // The pattern "512" is also a field of the text, so it matches inside the record rather than
    // at a separator.
    write("records", "pattern_digits", Bytes{0x03, '5', '1', '2'} + text("3&512&498"));
    write("records", "empty", Bytes{0x01, '&'});
    // Holds both ends of the signed 32-bit range, the value one above it, and one far beyond.
    write("records", "fields_not_numbers",
          Bytes{0x00} + text("12&-5&+7&abc&2147483647&-2147483648&2147483648&99999999999&7"));
    write("records", "no_separator", Bytes{0x01, 'x'} + text("no separator here"));
    // The pattern "&1&2" occurs once in the text, from its fourth character.
    write("records", "repeats", Bytes{0x04, '&', '1', '&', '2'} + text("1&2&1&2&3"));
    write("records", "short_record", Bytes{0x01, '&'} + text("5&1&2"));

    // ---- params: answer payloads and edit texts ----
    write("params", "loop_pairs", loop_pairs());
    write("params", "general", general());
    {
        Bytes g = general();
        g[6] = 150, g[8] = 4, g[19] = 1, g[20] = 16;
        write("params", "general_out_of_range", g);
    }
    write("params", "loop_counts", loop_counts({3600, 3428, 0, 1, 65535, 2880, 2769, 2666}));
    write("params", "version", kVersion);
    write("params", "version_zero", Bytes{24, 4, 0, 2, 128, 162});
    write("params", "ack", Bytes{37, 0xE1});
    // The sign becomes a word in the file name: "-5" is written as edit_minus5 and "+12" as
    // edit_plus12. Without it, "2147483648" and "-2147483648" would share a name and one seed
    // would be lost.
    for (const char* t : {"1", "255", "256", "0", "-5", "abc", "+12", "2147483648", "-2147483648", "00012"})
        write("params", std::string("edit_") + (t[0] == '-' ? "minus" : t[0] == '+' ? "plus" : "") +
                            (t[0] == '-' || t[0] == '+' ? t + 1 : t),
              text(t));
    return 0;
}
