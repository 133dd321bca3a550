// The sample store: latest sample, live history, autosave snapshot and the
// save-now list. Records are kept compactly; their text form is built on
// demand.
//
// Everything here runs on the window thread inside the receive path, so the
// per-frame work is allocation-free and constant time: the record tables are
// allocated once, when the store is created, and never grow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame_codec.h"

// Stream frame types.
inline constexpr std::uint8_t kSampleFrameType = 0xB2;
inline constexpr std::uint8_t kQuietFrameTypeA = 0xB0;
inline constexpr std::uint8_t kQuietFrameTypeB = 0xB1;

enum class StreamFrameKind { sample, quiet, event, other };

// What the stream handler does with a frame, from its type byte (read before
// any unescaping).
StreamFrameKind stream_frame_kind(std::uint8_t type);

// Unescaped sample frame: 7E, B2, mask, spare, hi(1-4), lo1..lo4, hi(5-8),
// lo5..lo8, crc hi, crc lo, 7F.
inline constexpr int kSampleFrameBytes = 17;

// The history wraps after this many slots (1 to kHistWrap); slot 0 takes the
// record of the frame that wraps.
inline constexpr int kHistWrap = 30000;
inline constexpr int kHistSlots = kHistWrap + 1;         // slots 0..30000
inline constexpr int kAutosaveSlots = kHistWrap + 1;     // slots 1..30000 used
inline constexpr int kSaveListCapacity = kHistWrap + 1;  // slots 1..30001 used
// "255&1023&...&1023": 3 + 8 * (1 + 4) characters.
inline constexpr std::size_t kRecordTextMax = 43;

struct SampleRecord {
    std::uint8_t mask = 0;
    std::array<std::uint16_t, 8> v{};  // channels 1 to 8

    bool operator==(const SampleRecord&) const = default;
};

struct SampleStore {
    SampleStore();

    std::uint8_t wave_mask = 0;
    std::array<std::int32_t, 9> wave_value{};  // entries 1 to 8 are used

    // The three tables are empty until the first sample frame.
    std::vector<SampleRecord> wave_hist;  // kHistSlots slots, 0..30000
    std::int32_t wave_hist_count = 0;     // slot written last

    std::vector<SampleRecord> wave_autosave_buf;  // slots 1..30000
    bool wave_autosave_req = false;

    std::vector<SampleRecord> wave_save_list;  // slots 1..30001
    std::int32_t wave_save_count = 0;          // slot written last

    int wave_idle_ticks = 0;

    // Records stored since the store was made, across wraps and starts.
    std::uint64_t samples_total = 0;
    // Of those, sample frames that arrived damaged (too short or a wrong
    // check value) and so repeat the previous sample.
    std::uint64_t samples_bad = 0;

    // Bumped whenever the save-now list is emptied or shortened (start, wrap,
    // a finished save). A save that was paused in a dialog compares it to
    // know whether the records it wrote are still at the head of the list.
    std::uint32_t save_generation = 0;
};

// Decodes an unescaped sample frame (buf[0..length], length not counting the
// end byte). A frame shorter than 17 bytes or with a wrong check value is
// bad: mask and values are left as they were and false is returned.
bool sample_decode(const std::uint8_t* buf, int length, std::uint8_t& mask, std::array<std::int32_t, 9>& value);

// The data part of one sample frame, with the frame still escaped in `rx`:
// unescape, decode (a bad frame repeats the last good sample), reset the idle
// ticks, advance the history (wrapping, with the autosave snapshot when
// `autosave` is on) and store the record in the history and the save-now
// list. Returns true when this frame wrapped the history.
bool sample_frame_handle(SampleStore& s, StreamAssembler& rx, bool autosave);

// The record stored `back` samples before the newest (0: the newest). The
// history is a ring of kHistSlots slots, so this holds for `back` below
// kHistSlots and below the number of samples stored since the last start.
inline const SampleRecord& sample_store_recent(const SampleStore& s, int back) {
    int slot = s.wave_hist_count - back;
    if (slot < 0) slot += kHistSlots;
    return s.wave_hist[static_cast<std::size_t>(slot)];
}

// The records one hand-over added to the store, oldest first: a view into
// the history ring, valid until the next sample is stored. `count` is below
// kHistSlots and never more than the samples stored since the last start.
struct SampleBatch {
    const SampleStore& store;
    int count = 0;

    const SampleRecord& operator[](int k) const { return sample_store_recent(store, count - 1 - k); }
};

// The start click: history and save-now list start afresh.
void sample_store_start(SampleStore& s);

// A save-now that was built from `written` records of generation `gen` has
// finished: those records leave the head of the list and the ones that
// arrived since move up. Nothing happens when the list was emptied meanwhile
// (the generation differs).
void sample_store_drop_saved(SampleStore& s, int written, std::uint32_t gen);

// Wire form of a sample frame (what the detector sends): 7E, the escaped
// 15 bytes from the type to the check value, 7F. Values are taken modulo
// 1024. `out` holds kSampleWireMax bytes; returns the wire length.
inline constexpr std::size_t kSampleWireMax = 2 * (kSampleFrameBytes - 2) + 2;
std::size_t build_sample_frame(std::uint8_t mask, const std::array<std::uint16_t, 8>& v, std::uint8_t* out);

// Text form "mask&v1&...&v8" into `out` (at least kRecordTextMax bytes);
// returns its length.
std::size_t record_text(const SampleRecord& r, char* out);
std::string record_string(const SampleRecord& r);

// Appends a waveform file line: every record followed by one space, then
// CR LF.
void append_record_line(std::string& out, const SampleRecord* first, int n);

// The record of a text that record_text wrote: nine fields of one to four
// decimal digits joined by "&", the mask at most 255, the values at most
// 1023. Anything else (a sign, a space, an empty or missing field) is no
// record.
std::optional<SampleRecord> sample_record_from_text(std::string_view text);
