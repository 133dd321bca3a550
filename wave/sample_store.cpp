/*
 * Turns stream frames into sample records, keeps them in a history ring and a save-now list, and
 * converts records to and from wire and text form. A frame goes through sample_frame_handle, which
 * unescapes it, decodes it into the latest sample and copies that sample into both tables. All
 * state lives in the SampleStore passed in. Resetting or shortening the save-now list also bumps
 * save_generation, which is how sample_store_drop_saved recognises a save that finished too late.
 */
#include "wave/sample_store.h"

#include <algorithm>
#include <cstring>

StreamFrameKind stream_frame_kind(std::uint8_t type) {
    switch (type) {
        case kSampleFrameType:
            return StreamFrameKind::sample;
        case kQuietFrameTypeA:
        case kQuietFrameTypeB:
            return StreamFrameKind::quiet;
        // 0xFE is not in this run and comes out as other.
        case 0xF9:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFD:
        case 0xFF:
        case 0x1A:
            return StreamFrameKind::event;
        default:
            return StreamFrameKind::other;
    }
}

SampleStore::SampleStore() = default;

bool sample_decode(const std::uint8_t* buf, int length, std::uint8_t& mask, std::array<std::int32_t, 9>& value) {
    // length counts the bytes before the end byte, so 17 bytes are length 16.
    if (length < kSampleFrameBytes - 1) return false;
    const std::uint16_t expect = static_cast<std::uint16_t>(buf[14] << 8 | buf[15]);
    // The check covers the 13 bytes from the type to lo8. It runs before anything is assigned, so
    // a bad frame cannot leave a half-updated sample.
    if (frame_crc16(buf + 1, 13) != expect) return false;

    const std::uint8_t m = buf[2];
    for (int n = 0; n < 8; ++n) {
        // A channel outside the mask keeps its earlier value, and sample_frame_handle stores that
        // value in the record too.
        if (!(m & (1u << n))) continue;
        const std::uint8_t hi = n < 4 ? buf[4] : buf[9];
        const std::uint8_t lo = n < 4 ? buf[5 + n] : buf[10 + (n - 4)];
        const int shift = 2 * (n % 4);
        // Each value has 10 bits, the top two packed four channels to a byte. For channel 6 (n =
        // 5), buf[9] = 0x0C and buf[11] = 0x10 give 3 << 8 | 16 = 784.
        value[static_cast<std::size_t>(n + 1)] = ((hi >> shift) & 0x03) << 8 | lo;
    }
    mask = m;
    return true;
}

bool sample_frame_handle(SampleStore& s, StreamAssembler& rx, bool autosave) {
    // sample_decode reads fixed offsets, so the escapes must be gone first.
    stream_frame_unescape(rx);
    if (!sample_decode(rx.buf.data(), rx.length, s.wave_mask, s.wave_value)) ++s.samples_bad;
    s.wave_idle_ticks = 0;
    // The tables are made with the first sample: a session that never
    // streams (a fleet reading parameters) does not carry 1.6 MB of them.
    if (s.wave_hist.empty()) {
        s.wave_hist.resize(kHistSlots);
        s.wave_autosave_buf.resize(kAutosaveSlots);
        // Slot 0 stays unused. The record that wraps the history takes save slot 1, and 30000 more
        // can follow before the next wrap, which makes 30001.
        s.wave_save_list.resize(kSaveListCapacity + 1);
    }

    bool wrapped = false;
    // The count moves before the write, so the first sample after a start lands in slot 1. At
    // 30000 the next frame makes it 30001 and wraps.
    if (++s.wave_hist_count > kHistWrap) {
        if (autosave) {
            std::copy(s.wave_hist.begin() + 1, s.wave_hist.begin() + 1 + kHistWrap, s.wave_autosave_buf.begin() + 1);
            s.wave_autosave_req = true;
        }
        s.wave_hist_count = 0;
        s.wave_save_count = 0;
        ++s.save_generation;
        wrapped = true;
    }

    SampleRecord r;
    r.mask = s.wave_mask;
    for (int c = 0; c < 8; ++c)
        r.v[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(s.wave_value[static_cast<std::size_t>(c + 1)]);
    s.wave_hist[static_cast<std::size_t>(s.wave_hist_count)] = r;
    // The list can never outgrow the history cycle; the test only guards the
    // table against a caller that skipped the resets.
    if (s.wave_save_count < kSaveListCapacity) ++s.wave_save_count;
    s.wave_save_list[static_cast<std::size_t>(s.wave_save_count)] = r;
    ++s.samples_total;
    return wrapped;
}

std::size_t build_sample_frame(std::uint8_t mask, const std::array<std::uint16_t, 8>& v, std::uint8_t* out) {
    std::uint8_t body[kSampleFrameBytes - 2] = {};
    body[0] = kSampleFrameType;
    body[1] = mask;
    for (int n = 0; n < 8; ++n) {
        const unsigned value = v[static_cast<std::size_t>(n)] & 0x3FFu;
        // body has no leading 7E, so its indexes are one below those in sample_decode: 3 and 8
        // here are buf[4] and buf[9] there.
        const int hi_at = n < 4 ? 3 : 8;
        body[hi_at] = static_cast<std::uint8_t>(body[hi_at] | (value >> 8) << (2 * (n % 4)));
        body[hi_at + 1 + n % 4] = static_cast<std::uint8_t>(value & 0xFF);
    }
    const std::uint16_t crc = frame_crc16(body, 13);
    body[13] = static_cast<std::uint8_t>(crc >> 8);
    body[14] = static_cast<std::uint8_t>(crc & 0xFF);

    return escape_frame(body, sizeof body, out);
}

// Only the counts go back; the tables keep their memory and old records, and samples_total runs
// on.
void sample_store_start(SampleStore& s) {
    s.wave_hist_count = 0;
    s.wave_save_count = 0;
    ++s.save_generation;
}

void sample_store_drop_saved(SampleStore& s, int written, std::uint32_t gen) {
    if (gen != s.save_generation || written <= 0) return;
    const int n = std::min(written, static_cast<int>(s.wave_save_count));
    const int rest = s.wave_save_count - n;
    if (rest > 0) {
        auto first = s.wave_save_list.begin() + 1;
        // With 130 records listed and 100 written, slots 101 to 130 move to 1 to 30. The ranges
        // may overlap, which a forward copy to lower slots allows.
        std::copy(first + n, first + n + rest, first);
    }
    s.wave_save_count = rest;
    // The head of the list has changed, so a second call with the same generation does nothing.
    ++s.save_generation;
}

namespace {

// Decimal digits of v (0..65535) without leading zeros.
inline char* put_uint(char* p, unsigned v) {
    char tmp[5];
    int k = 0;
    // Digits come out lowest first and are reversed below; testing at the end lets 0 still give
    // one digit.
    do {
        tmp[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (k > 0) *p++ = tmp[--k];
    return p;
}

}  // namespace

std::size_t record_text(const SampleRecord& r, char* out) {
    char* p = put_uint(out, r.mask);
    for (std::uint16_t v : r.v) {
        *p++ = '&';
        p = put_uint(p, v);
    }
    return static_cast<std::size_t>(p - out);
}

std::string record_string(const SampleRecord& r) {
    // The extra 8 bytes allow a fifth digit in each value: 3 + 8 * 6 = 51. record_text writes no
    // terminator, so the length is passed on.
    char buf[kRecordTextMax + 8];
    return std::string(buf, record_text(r, buf));
}

void append_record_line(std::string& out, const SampleRecord* first, int n) {
    const std::size_t start = out.size();
    // Sized for the longest case, with values of at most four digits, then cut back to what was
    // written. An n of zero or less leaves just CR LF.
    out.resize(start + static_cast<std::size_t>(std::max(n, 0)) * (kRecordTextMax + 1) + 2);
    char* p = out.data() + start;
    for (int i = 0; i < n; ++i) {
        p += record_text(first[i], p);
        *p++ = ' ';
    }
    *p++ = '\r';
    *p++ = '\n';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::optional<SampleRecord> sample_record_from_text(std::string_view text) {
    // One pass: the shape and the numbers together, so that nothing but
    // digits and "&" ever reaches a value.
    std::array<unsigned, 9> field{};
    std::size_t n = 0;       // the field being read
    std::size_t digits = 0;  // its digits so far
    for (const char c : text) {
        if (c == '&') {
            // Refuses an empty field and a ninth "&", before n could index past the array.
            if (digits == 0 || ++n == field.size()) return std::nullopt;
            digits = 0;
        } else if (c >= '0' && c <= '9' && ++digits <= 4) {
            field[n] = field[n] * 10 + static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
    }
    // The digit test catches a text that ends in "&", where the field count alone would pass.
    if (n + 1 != field.size() || digits == 0 || field[0] > 255) return std::nullopt;
    SampleRecord r;
    r.mask = static_cast<std::uint8_t>(field[0]);
    for (std::size_t c = 0; c < 8; ++c) {
        if (field[c + 1] > 1023) return std::nullopt;
        r.v[c] = static_cast<std::uint16_t>(field[c + 1]);
    }
    return r;
}
