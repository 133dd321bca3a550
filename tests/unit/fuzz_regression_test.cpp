// Inputs that the fuzz targets (tests/fuzz) found breaking an invariant,
// kept byte for byte so the fault stays fixed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/numbers.h"
#include "wave/sample_store.h"

namespace {

// fuzz_records: byte 0 is the pattern length (0 here), the rest the text.
// The second field "+-52" carries two signs and is no number; it used to
// read as -52. The record is no record at all, and no decimal reader takes
// the field.
constexpr std::uint8_t kRecordTwoSigns[] = {
    0x00, 0x31, 0x26, 0x2b, 0x2d, 0x35, 0x32, 0x26, 0x26, 0x61, 0x62, 0x63, 0x26, 0xff, 0xff, 0x32,
    0x34, 0x32, 0x39, 0x34, 0x39, 0x36, 0x37, 0x32, 0x39, 0x40, 0x39, 0x39, 0x39, 0x26, 0x37,
};

TEST(FuzzRegression, RecordFieldWithTwoSignsIsNoNumber) {
    const std::string_view text(reinterpret_cast<const char*>(kRecordTwoSigns) + 1, sizeof kRecordTwoSigns - 1);
    EXPECT_EQ(sample_record_from_text(text), std::nullopt);

    const struct {
        std::string_view text;
        std::optional<std::int32_t> value;
    } cases[] = {{"+-52", std::nullopt}, {"++5", std::nullopt}, {"-+5", std::nullopt},
                 {"--5", std::nullopt},  {"+5", 5},             {"-52", -52}};
    for (const auto& c : cases) EXPECT_EQ(parse_decimal_int(c.text), c.value) << c.text;
}

}  // namespace
