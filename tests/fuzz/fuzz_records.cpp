// The record reader on arbitrary text.
//
// Input: byte 0 gives a prefix length (bits 0-2), which is skipped; the rest
// is the text. The same bytes also make a sample record (mask and eight
// 10-bit values) whose text must read back to it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "wave/sample_store.h"

namespace {

// What the record reader must take, written from the format: split at every
// "&", nine fields, each one to four decimal digits, the mask at most 255
// and the values at most 1023.
std::optional<std::array<long, 9>> ref_fields(std::string_view text) {
    std::array<std::string_view, 9> fields;
    std::size_t n = 0;
    for (std::size_t from = 0;;) {
        const std::size_t amp = text.find('&', from);
        if (n == fields.size()) return std::nullopt;
        fields[n++] = text.substr(from, amp == std::string_view::npos ? std::string_view::npos : amp - from);
        if (amp == std::string_view::npos) break;
        from = amp + 1;
    }
    if (n != fields.size()) return std::nullopt;
    std::array<long, 9> v{};
    for (std::size_t f = 0; f < n; ++f) {
        if (fields[f].empty() || fields[f].size() > 4) return std::nullopt;
        for (const char c : fields[f]) {
            if (c < '0' || c > '9') return std::nullopt;
            v[f] = v[f] * 10 + (c - '0');
        }
        if (v[f] > (f == 0 ? 255 : 1023)) return std::nullopt;
    }
    return v;
}

void check_parse(std::string_view record) {
    const auto want = ref_fields(record);
    const auto got = sample_record_from_text(record);
    FUZZ_CHECK(got.has_value() == want.has_value());
    if (!got || !want) return;
    FUZZ_CHECK(got->mask == (*want)[0]);
    for (std::size_t c = 0; c < 8; ++c) FUZZ_CHECK(got->v[c] == (*want)[c + 1]);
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
    check_round_trip(data, size);
    return 0;
}
