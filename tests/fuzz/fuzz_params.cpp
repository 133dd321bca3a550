// The parameter decoders on arbitrary payloads and texts: loop-pair answer,
// general answer, loop-count answer, version text and the edit parser; and
// the two readers of the tools' text: the duplicate-key scan of a parameter
// file and the escaping of text for the terminal.
//
// The input is used whole: as the payload of each answer that it is long
// enough for (each decoder gets a copy of exactly the bytes the short-answer
// check lets through, so a read past them is caught) and as the text of an
// edit.
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "device/param_block.h"
#include "text/json_keys.h"
#include "text/numbers.h"
#include "text/terminal_text.h"
#include "device/queries.h"
#include "device/transactions.h"
#include "fuzz_check.h"
#include "link/frame_codec.h"

namespace {

// A copy of the first `need` bytes, or nothing when the answer is short.
std::unique_ptr<std::uint8_t[]> answer(const std::uint8_t* data, std::size_t size, std::uint8_t code) {
    const std::size_t need = answer_min_payload(code);
    FUZZ_CHECK(need > 0);
    if (size < need) return nullptr;
    std::unique_ptr<std::uint8_t[]> p(new std::uint8_t[need]);
    std::memcpy(p.get(), data, need);
    return p;
}

// A write payload: 0x00, the block, the block's check value high byte first.
template <std::size_t N, std::size_t M>
void check_write_payload(const std::array<std::uint8_t, M>& payload, const std::array<std::uint8_t, N>& block) {
    static_assert(M == N + 3);
    FUZZ_CHECK(payload[0] == 0x00);
    FUZZ_CHECK(std::memcmp(payload.data() + 1, block.data(), N) == 0);
    const std::uint16_t crc = crc16_bitwise(block.data(), N);
    FUZZ_CHECK(payload[N + 1] == (crc >> 8) && payload[N + 2] == (crc & 0xFF));
    // A block followed by its own check value checks to 0.
    FUZZ_CHECK(frame_crc16(payload.data() + 1, N + 2) == 0);
}

void check_loop_pairs(const std::uint8_t* p) {
    const LoopPairs pairs = loop_pairs_from_answer(p);
    std::array<std::uint8_t, kLoopAnswerBytes> again{};
    for (std::size_t g = 0; g < kLoopPairs; ++g) {
        const std::uint8_t* b = p + 6 * g;
        const LoopPair& lp = pairs[g];
        FUZZ_CHECK(lp.direction >= 1 && lp.direction <= 4);
        FUZZ_CHECK(lp.lane >= 1 && lp.lane <= 8);
        if (b[0] >= 1 && b[0] <= 4) FUZZ_CHECK(lp.direction == b[0]);
        if (b[1] >= 1 && b[1] <= 8) FUZZ_CHECK(lp.lane == b[1]);
        for (std::size_t f = 0; f < kLoopFields; ++f) FUZZ_CHECK(lp.values[f] == b[2 + f]);
    }

    // The write block packs direction and lane into one byte; unpacked into
    // the answer layout it reads back as the same values.
    const auto block = pack_dual_loop_block(pairs);
    for (std::size_t g = 0; g < kLoopPairs; ++g) {
        const std::uint8_t* b = block.data() + 5 * g;
        FUZZ_CHECK((b[0] >> 4) == pairs[g].direction && (b[0] & 0x0F) == pairs[g].lane);
        again[6 * g] = static_cast<std::uint8_t>(b[0] >> 4);
        again[6 * g + 1] = static_cast<std::uint8_t>(b[0] & 0x0F);
        std::memcpy(again.data() + 6 * g + 2, b + 1, kLoopFields);
    }
    const LoopPairs back = loop_pairs_from_answer(again.data());
    for (std::size_t g = 0; g < kLoopPairs; ++g) {
        FUZZ_CHECK(back[g].direction == pairs[g].direction && back[g].lane == pairs[g].lane);
        FUZZ_CHECK(back[g].values == pairs[g].values);
    }
    check_write_payload(dual_loop_write_payload(pairs), block);
}

bool same(const GeneralParams& a, const GeneralParams& b) {
    return a.speeding == b.speeding && a.contact_nc == b.contact_nc && a.output_delay == b.output_delay &&
           a.rs485 == b.rs485 && a.offset == b.offset && a.dual_loops == b.dual_loops &&
           a.pulse_width == b.pulse_width && a.combinational == b.combinational &&
           a.leave_interval == b.leave_interval && a.range == b.range && a.amplitude == b.amplitude &&
           a.ratio == b.ratio;
}

void check_list(const ListRange& r, int got, std::uint8_t byte) {
    FUZZ_CHECK(r.contains(got));
    FUZZ_CHECK(got == (r.contains(byte) ? byte : r.start));
    FUZZ_CHECK(r.index_of(got) >= 0 && r.index_of(got) <= r.last - r.first);
}

void check_general(const std::uint8_t* p) {
    const GeneralParams g = general_from_answer(p);
    check_list(kOutputDelayRange, g.output_delay, p[6]);
    check_list(kOffsetRange, g.offset, p[8]);
    check_list(kPulseWidthRange, g.pulse_width, p[14]);
    check_list(kLeaveIntervalRange, g.leave_interval, p[17]);
    check_list(kRangeRange, g.range, p[18]);
    check_list(kAmplitudeRange, g.amplitude, p[19]);
    check_list(kRatioRange, g.ratio, p[20]);
    FUZZ_CHECK(g.speeding == (p[2] != 0) && g.contact_nc == (p[4] != 0) && g.rs485 == (p[7] != 0));
    FUZZ_CHECK(g.dual_loops == (p[11] != 0) && g.combinational == (p[16] != 0));

    // The block a write would send: fixed bytes as they are, two-state bytes
    // 0 or 1, and a read of it gives the same values back.
    const auto block = pack_others_block(g);
    static constexpr std::array<std::pair<int, int>, 9> kFixed = {
        {{0, 0}, {1, 5}, {3, 0}, {5, 10}, {9, 5}, {10, 1}, {12, 16}, {13, 10}, {15, 0}}};
    for (const auto& [at, v] : kFixed) FUZZ_CHECK(block[static_cast<std::size_t>(at)] == v);
    for (std::size_t i = 21; i < block.size(); ++i) FUZZ_CHECK(block[i] == 0);
    for (const int at : {2, 4, 7, 11, 16}) FUZZ_CHECK(block[static_cast<std::size_t>(at)] <= 1);
    FUZZ_CHECK(same(general_from_answer(block.data()), g));
    check_write_payload(others_write_payload(g), block);
}

void check_loop_info(const std::uint8_t* p) {
    const auto lines = loop_info_lines(p);
    for (int half = 0; half < 2; ++half) {
        std::int32_t f[4];
        int first = 0;
        int last = 0;
        int ch[4];
        int used = 0;
        const int got = std::sscanf(lines[static_cast<std::size_t>(half)].c_str(),
                                    "Loop frequency(CH%d--%d): CH%d--%" SCNd32 "Hz CH%d--%" SCNd32
                                    "Hz CH%d--%" SCNd32 "Hz CH%d--%" SCNd32 "Hz%n",
                                    &first, &last, &ch[0], &f[0], &ch[1], &f[1], &ch[2], &f[2], &ch[3], &f[3], &used);
        FUZZ_CHECK(got == 10);
        FUZZ_CHECK(static_cast<std::size_t>(used) == lines[static_cast<std::size_t>(half)].size());
        FUZZ_CHECK(first == 4 * half + 1 && last == first + 3);
        for (int i = 0; i < 4; ++i) {
            const int c = first + i;
            FUZZ_CHECK(ch[i] == c);
            const unsigned count = static_cast<unsigned>(p[2 * (c - 1)] << 8 | p[2 * (c - 1) + 1]);
            FUZZ_CHECK(f[i] == (count == 0 ? 0 : static_cast<std::int32_t>(144000000u / count)));
            FUZZ_CHECK(f[i] >= 0 && f[i] <= kLoopClockHz);
        }
    }
}

void check_version(const std::uint8_t* p) {
    DeviceVersion v{};
    std::memcpy(v.data(), p, v.size());
    const std::string text = version_text(v);
    unsigned b[6];
    int used = 0;
    FUZZ_CHECK(std::sscanf(text.c_str(), "Software version: %u.%u.%u.%u.%u.%u%n", &b[0], &b[1], &b[2], &b[3], &b[4],
                           &b[5], &used) == 6);
    FUZZ_CHECK(static_cast<std::size_t>(used) == text.size());
    for (std::size_t i = 0; i < 6; ++i) FUZZ_CHECK(b[i] == v[i]);
    // Decimal without leading zeros: no "0" directly followed by a digit
    // at the start of a number.
    for (std::size_t i = 18; i + 1 < text.size(); ++i)
        if ((i == 18 || text[i - 1] == '.') && text[i] == '0') FUZZ_CHECK(text[i + 1] == '.');
}

// Optional sign, then at least one digit and nothing else, within 32 bits.
std::optional<long long> ref_decimal(std::string_view t) {
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return std::nullopt;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) return std::nullopt;
    return v;
}

void check_edit(std::string_view text) {
    const auto want = ref_decimal(text);
    const auto got = parse_decimal_int(text);
    FUZZ_CHECK(got.has_value() == want.has_value());
    if (got) FUZZ_CHECK(*got == *want);

    const auto edit = loop_edit_value(text);
    const bool valid = want && *want >= 1 && *want <= 255;
    FUZZ_CHECK(edit.has_value() == valid);
    if (edit) FUZZ_CHECK(*edit == *want);
}

// A duplicate, when the scan finds one, is on lines the text has, the
// second after the first. Any text: the scan never reads past it.
void check_duplicate_keys(std::string_view text) {
    const auto d = first_duplicate_key(text);
    if (!d) return;
    int lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
    FUZZ_CHECK(d->first_line >= 1 && d->first_line <= d->line && d->line <= lines);
}

// What goes to the terminal holds no control byte, and is text that the
// escaping leaves as it is.
void check_printable(std::string_view text) {
    const std::string shown = printable(text);
    for (const char c : shown) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    FUZZ_CHECK(printable(shown) == shown);
    const std::string lines = printable(text, true);
    for (const char c : lines) FUZZ_CHECK((static_cast<unsigned char>(c) >= 0x20 || c == '\n') && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto p = answer(data, size, cmd_get_dual_loop_param)) check_loop_pairs(p.get());
    if (auto p = answer(data, size, cmd_get_others_param)) check_general(p.get());
    if (auto p = answer(data, size, cmd_get_loop_info)) check_loop_info(p.get());
    if (auto p = answer(data, size, cmd_get_version)) check_version(p.get());
    if (auto p = answer(data, size, cmd_ack)) {
        const AckEffect e = ack_effect(p[0], p[1]);
        FUZZ_CHECK(e.slot == -1 || e.reply == 1 || e.reply == ack_verify_error || e.reply == ack_flash_error);
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_edit(text);
    check_duplicate_keys(text);
    check_printable(text);
    return 0;
}
