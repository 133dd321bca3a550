// The record readers on arbitrary text.
//
// Input: byte 0 gives a prefix length (bits 0-2), which is skipped; the rest
// is the text. The same bytes also make a sample record (mask and eight
// 10-bit values) whose text must read back to it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "wave/sample_store.h"

namespace {

// Position (from 1) of the first occurrence, -1 when none; character by
// character, as the operation is defined.
int ref_pos(std::string_view pattern, std::string_view text) {
    if (pattern.size() > text.size()) return -1;
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < pattern.size() && same; ++j) same = text[i + j] == pattern[j];
        if (same) return static_cast<int>(i) + 1;
    }
    return -1;
}

// Decimal integer: one optional sign, then digits only, within 32 bits;
// anything else is 0.
std::int32_t ref_int(std::string_view t) {
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size()) return 0;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return 0;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) return 0;
    return static_cast<std::int32_t>(v);
}

// The lenient reader: the mask before the first "&", then seven fields each
// before the next "&", the eighth the rest. The strict one takes exactly
// what record_text writes.
void check_parse(std::string_view record) {
    std::array<std::int32_t, 9> want{};
    std::string rest(record);
    for (std::size_t f = 0; f < 8; ++f) {
        const int p = ref_pos("&", rest);
        want[f] = ref_int(p > 0 ? std::string_view(rest).substr(0, static_cast<std::size_t>(p - 1)) : "");
        rest = p > 0 ? rest.substr(static_cast<std::size_t>(p)) : std::string();
    }
    want[8] = ref_int(rest);

    const ParsedRecord got = parse_sample_record(record);
    FUZZ_CHECK(got.mask == want[0]);
    for (std::size_t c = 0; c < 8; ++c) FUZZ_CHECK(got.v[c] == want[c + 1]);

    // What the strict reader takes, it reads as the lenient one does.
    if (const auto strict = sample_record_from_text(record)) {
        FUZZ_CHECK(strict->mask == want[0]);
        for (std::size_t c = 0; c < 8; ++c) FUZZ_CHECK(strict->v[c] == want[c + 1] && strict->v[c] <= 1023);
    }
}

void check_round_trip(const std::uint8_t* data, std::size_t size) {
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    SampleRecord r;
    r.mask = at(0);
    for (std::size_t c = 0; c < 8; ++c)
        r.v[c] = static_cast<std::uint16_t>((at(1 + 2 * c) << 8 | at(2 + 2 * c)) & 0x3FF);

    const std::string text = record_string(r);
    FUZZ_CHECK(text.size() <= kRecordTextMax);
    FUZZ_CHECK(text.find_first_not_of("0123456789&") == std::string::npos);
    const ParsedRecord p = parse_sample_record(text);
    FUZZ_CHECK(p.mask == r.mask);
    for (std::size_t c = 0; c < 8; ++c) FUZZ_CHECK(p.v[c] == r.v[c]);
    const auto strict = sample_record_from_text(text);
    FUZZ_CHECK(strict && *strict == r);

    // In a file line every record is followed by one space, then CR LF.
    std::string line;
    const SampleRecord two[2] = {r, r};
    append_record_line(line, two, 2);
    FUZZ_CHECK(line == text + " " + text + " \r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto* chars = reinterpret_cast<const char*>(data);
    const std::size_t plen = std::min<std::size_t>(data[0] & 0x07, size - 1);
    const std::string_view text(chars + 1 + plen, size - 1 - plen);

    check_parse(text);
    FUZZ_CHECK(text_to_int(text) == ref_int(text));
    check_round_trip(data, size);
    return 0;
}
