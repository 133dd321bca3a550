// The whole receive path on arbitrary bytes, without widgets.
//
// Input: two configuration bytes, then the bytes of the line.
//   byte 0: bit 7 starts the history a few frames short of its wrap (bits 0-3
//           say how many), else bits 0-3 are the starting count; bit 6 ticks
//           "Autosave"; bit 5 arms every polled transaction slot first; bit 4
//           starts with the Start/Stop caption on "Stop".
//   byte 1: bits 0-2 pick the Y-scale item; bit 3 starts the event log a few
//           lines short of its limit; bits 4-7 lower the save-now count.
//
// Every byte goes through the stream assembler, then the command assembler,
// as the window does; completed frames go through the same dispatch as the
// window's command and stream handlers. Both assemblers are checked against
// simple reference models built from the frame format, and the decoded
// sample against a reference decode.
#include <QImage>
#include <QString>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "device/queries.h"
#include "device/transactions.h"
#include "fuzz_check.h"
#include "link/frame_codec.h"
#include "log/event_log.h"
#include "wave/plot.h"
#include "wave/sample_store.h"

namespace {

// ---- reference models of the two assemblers --------------------------------

// Unescapes content; an escape byte at the very end pairs with the end byte.
std::size_t ref_unescape(const std::uint8_t* raw, std::size_t n, std::uint8_t* out) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = raw[i];
        if (c == 0x7D) {
            ++i;
            c = static_cast<std::uint8_t>((i < n ? raw[i] : 0x7F) ^ 0x20);
        }
        out[k++] = c;
    }
    return k;
}

// Command frames: everything between 7E and 7F is content (a 7E inside is
// data); more than 101 body bytes (202 escaped) cannot be a frame.
struct RefCommand {
    bool in_frame = false;
    std::size_t n = 0;  // content bytes seen, not capped
    std::array<std::uint8_t, 2 * kMaxBody> raw{};
    // Last good frame.
    std::uint8_t code = 0;
    std::size_t body_len = 0;
    std::array<std::uint8_t, 2 * kMaxBody> body{};
};

bool ref_command_feed(RefCommand& r, std::uint8_t b) {
    if (!r.in_frame) {
        if (b == 0x7E) {
            r.in_frame = true;
            r.n = 0;
        }
        return false;
    }
    if (b != 0x7F) {
        if (r.n < r.raw.size()) r.raw[r.n] = b;
        ++r.n;
        return false;
    }
    r.in_frame = false;
    if (r.n > r.raw.size()) return false;
    std::array<std::uint8_t, 2 * kMaxBody> body{};
    const std::size_t k = ref_unescape(r.raw.data(), r.n, body.data());
    if (k < 3 || k > kMaxBody) return false;
    if (crc16_bitwise(body.data(), k - 2) != (body[k - 2] << 8 | body[k - 1])) return false;
    r.code = body[0];
    r.body_len = k;
    r.body = body;
    return true;
}

// Stream frames: a 7E always restarts; at most 99 content bytes fit.
struct RefStream {
    bool in_frame = false;
    std::size_t n = 0;
    std::array<std::uint8_t, kStreamBufferSize - 2> raw{};
};

bool ref_stream_feed(RefStream& r, std::uint8_t b) {
    if (b == 0x7E) {
        r.in_frame = true;
        r.n = 0;
        return false;
    }
    if (!r.in_frame) return false;
    if (b == 0x7F) {
        r.in_frame = false;
        return r.n <= r.raw.size();
    }
    if (r.n < r.raw.size()) r.raw[r.n] = b;
    ++r.n;
    return false;
}

// ---- what the window holds for the receive path ------------------------------

constexpr int kPlotWidth = 16;
constexpr int kPlotHeight = 24;
constexpr LogTime kLogTime{2024, 3, 5, 14, 7, 9, 45};
constexpr char kLogStamp[] = "2024-03-05 14:07:09:045 ";

struct Receiver {
    std::int64_t rx_count = 0;
    CommandAssembler cmd_rx;
    StreamAssembler stream_rx;
    CmdStateTable cmd_state{};
    DeviceVersion device_version{};
    SampleStore* store = nullptr;  // shared across inputs: its tables are big
    bool autosave = false;
    bool wave_active = false;
    bool caption_stop = false;  // BitBtn12 reads "Stop"
    int trackbar_max = 0;
    PlotState plot;
    QImage* canvas = nullptr;
    int y_scale = 10;

    // Event log: the line count of Memo1 and the last line added.
    int log_lines = 0;
    std::array<char, kEventLineMax> log_line{};
    std::size_t log_line_len = 0;

    // Decoded answers, as the controls would show them.
    LoopPairs loop_pairs = loop_pairs_at_start();
    GeneralParams general;
    std::array<std::string, 2> loop_info;

    RefCommand ref_cmd;
    RefStream ref_stream;
};

// ---- checks -------------------------------------------------------------------

void check_record_text(const SampleRecord& r) {
    char text[kRecordTextMax + 16];
    const std::size_t n = record_text(r, text);
    FUZZ_CHECK(n <= kRecordTextMax);
    const ParsedRecord p = parse_sample_record(std::string_view(text, n));
    FUZZ_CHECK(p.mask == r.mask);
    for (std::size_t c = 0; c < 8; ++c) FUZZ_CHECK(p.v[c] == r.v[c]);
}

void check_loop_pairs(const LoopPairs& pairs, const std::uint8_t* p) {
    for (std::size_t g = 0; g < pairs.size(); ++g) {
        const std::uint8_t* b = p + 6 * g;
        FUZZ_CHECK(pairs[g].direction >= 1 && pairs[g].direction <= 4);
        FUZZ_CHECK(pairs[g].lane >= 1 && pairs[g].lane <= 8);
        FUZZ_CHECK(pairs[g].direction == ((b[0] >= 1 && b[0] <= 4) ? b[0] : 1));
        FUZZ_CHECK(pairs[g].lane == ((b[1] >= 1 && b[1] <= 8) ? b[1] : 1));
        for (std::size_t f = 0; f < kLoopFields; ++f) FUZZ_CHECK(pairs[g].values[f] == b[2 + f]);
    }
}

void check_general(const GeneralParams& g) {
    FUZZ_CHECK(kOutputDelayRange.contains(g.output_delay));
    FUZZ_CHECK(kPulseWidthRange.contains(g.pulse_width));
    FUZZ_CHECK(kOffsetRange.contains(g.offset));
    FUZZ_CHECK(kRangeRange.contains(g.range));
    FUZZ_CHECK(kAmplitudeRange.contains(g.amplitude));
    FUZZ_CHECK(kRatioRange.contains(g.ratio));
    FUZZ_CHECK(kLeaveIntervalRange.contains(g.leave_interval));
}

// ---- the window's command handler, without widgets ---------------------------

void cmd_handle(Receiver& w) {
    const std::uint8_t code = w.cmd_rx.code;
    const std::size_t need = answer_min_payload(code);
    if (need == 0 || w.cmd_rx.payload_count < need) return;
    // The decoders get exactly the payload that came, so reading past it
    // is caught by the address sanitizer.
    const std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[w.cmd_rx.payload_count]);
    std::memcpy(payload.get(), w.cmd_rx.buf.data(), w.cmd_rx.payload_count);
    const std::uint8_t* p = payload.get();

    switch (code) {
        case cmd_get_version:
            std::copy(p, p + w.device_version.size(), w.device_version.begin());
            w.cmd_state[slot_version].reply = 1;
            FUZZ_CHECK(version_text(w.device_version).rfind("Software version: ", 0) == 0);
            (void)version_is_compatible(w.device_version);
            break;
        case cmd_get_dual_loop_param:
            w.loop_pairs = loop_pairs_from_answer(p);
            check_loop_pairs(w.loop_pairs, p);
            w.cmd_state[slot_get_dual_loop_param].reply = 1;
            break;
        case cmd_get_others_param:
            w.general = general_from_answer(p);
            check_general(w.general);
            w.cmd_state[slot_get_others_param].reply = 1;
            break;
        case cmd_get_loop_info:
            w.loop_info = loop_info_lines(p);
            FUZZ_CHECK(w.loop_info[0].rfind("Loop frequency(CH1--4): CH1--", 0) == 0);
            FUZZ_CHECK(w.loop_info[1].rfind("Loop frequency(CH5--8): CH5--", 0) == 0);
            w.cmd_state[slot_get_loop_info].reply = 1;
            break;
        case cmd_ack: {
            const AckEffect e = ack_effect(p[0], p[1]);
            if (e.slot < 0) break;
            FUZZ_CHECK(e.slot == slot_set_dual_loop_param || e.slot == slot_set_others_param ||
                       e.slot == slot_wave_start || e.slot == slot_wave_stop);
            FUZZ_CHECK(e.reply == 1 || e.reply == ack_verify_error || e.reply == ack_flash_error);
            if (e.slot == slot_wave_start || e.slot == slot_wave_stop) FUZZ_CHECK(e.reply == 1);
            w.cmd_state[static_cast<std::size_t>(e.slot)].reply = e.reply;
            break;
        }
        default:
            break;
    }
}

// ---- the window's stream handler, without widgets ----------------------------

void event_line(Receiver& w) {
    const int len = w.stream_rx.length;
    w.log_line_len = event_log_line(kLogTime, w.stream_rx.buf.data(), len, w.log_line.data());
    ++w.log_lines;

    const std::size_t stamp = sizeof kLogStamp - 1;
    FUZZ_CHECK(w.log_line_len == stamp + 3 * static_cast<std::size_t>(len) + 2);
    FUZZ_CHECK(std::memcmp(w.log_line.data(), kLogStamp, stamp) == 0);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < len; ++i) {
        const char* t = w.log_line.data() + stamp + 3 * i;
        const std::uint8_t b = w.stream_rx.buf[static_cast<std::size_t>(i)];
        FUZZ_CHECK(t[0] == kHex[b >> 4] && t[1] == kHex[b & 0x0F] && t[2] == ' ');
    }
    FUZZ_CHECK(std::memcmp(w.log_line.data() + w.log_line_len - 2, "7F", 2) == 0);
}

void sample_frame(Receiver& w) {
    SampleStore& s = *w.store;

    // What the frame should leave behind, from the still escaped frame.
    std::array<std::uint8_t, kStreamBufferSize> u{};
    const std::size_t m =
        ref_unescape(w.stream_rx.buf.data() + 1, static_cast<std::size_t>(w.stream_rx.length) - 1, u.data());
    std::uint8_t want_mask = s.wave_mask;
    std::array<std::int32_t, 9> want_value = s.wave_value;
    // u[0] is frame position 1 (the type); positions 1 to 15 must be there.
    if (m >= 15 && crc16_bitwise(u.data(), 13) == (u[13] << 8 | u[14])) {
        want_mask = u[1];
        for (int n = 0; n < 8; ++n) {
            if (!(want_mask & (1u << n))) continue;
            const std::uint8_t hi = n < 4 ? u[3] : u[8];
            const std::uint8_t lo = u[static_cast<std::size_t>(n < 4 ? 4 + n : 9 + n - 4)];
            want_value[static_cast<std::size_t>(n + 1)] = ((hi >> (2 * (n % 4))) & 3) << 8 | lo;
        }
    }
    const int hist_before = s.wave_hist_count;
    const SampleRecord last_slot = s.wave_hist[kHistWrap];

    const bool wrapped = sample_frame_handle(s, w.stream_rx, w.autosave);
    w.wave_active = true;
    w.caption_stop = true;
    w.trackbar_max = s.wave_hist_count / w.plot.wave_plot_width;

    FUZZ_CHECK(w.stream_rx.length >= 1 && w.stream_rx.length <= static_cast<int>(kStreamBufferSize) - 1);
    FUZZ_CHECK(w.stream_rx.buf[0] == kStartByte);
    FUZZ_CHECK(w.stream_rx.buf[static_cast<std::size_t>(w.stream_rx.length)] == kEndByte);
    FUZZ_CHECK(static_cast<std::size_t>(w.stream_rx.length) == 1 + m);

    FUZZ_CHECK(s.wave_mask == want_mask);
    for (std::size_t c = 1; c <= 8; ++c) {
        FUZZ_CHECK(s.wave_value[c] == want_value[c]);
        FUZZ_CHECK(s.wave_value[c] >= 0 && s.wave_value[c] <= 1023);
    }
    FUZZ_CHECK(s.wave_idle_ticks == 0);

    FUZZ_CHECK(wrapped == (hist_before == kHistWrap));
    FUZZ_CHECK(s.wave_hist_count >= 0 && s.wave_hist_count <= kHistWrap);
    FUZZ_CHECK(s.wave_save_count >= 1 && s.wave_save_count <= kSaveListCapacity);
    FUZZ_CHECK(s.wave_save_count <= s.wave_hist_count + 1);
    if (wrapped) {
        FUZZ_CHECK(s.wave_hist_count == 0 && s.wave_save_count == 1);
        FUZZ_CHECK(s.wave_autosave_req == w.autosave);
        if (w.autosave) {
            FUZZ_CHECK(s.wave_autosave_buf[kHistWrap] == last_slot);
            FUZZ_CHECK(s.wave_autosave_buf[1] == s.wave_hist[1]);
        }
    } else {
        FUZZ_CHECK(s.wave_hist_count == hist_before + 1);
    }
    FUZZ_CHECK(w.trackbar_max >= 0 && w.trackbar_max <= kHistWrap / w.plot.wave_plot_width);

    SampleRecord want;
    want.mask = want_mask;
    for (std::size_t c = 0; c < 8; ++c) want.v[c] = static_cast<std::uint16_t>(want_value[c + 1]);
    FUZZ_CHECK(s.wave_hist[static_cast<std::size_t>(s.wave_hist_count)] == want);
    FUZZ_CHECK(s.wave_save_list[static_cast<std::size_t>(s.wave_save_count)] == want);
    check_record_text(want);

    // ShowData: one column of the live sweep.
    const std::array<std::int32_t, 9> prev = w.plot.wave_plot_prev;
    plot_show_sample(*w.canvas, w.plot, s.wave_mask, s.wave_value, w.y_scale);
    FUZZ_CHECK(w.plot.wave_plot_x >= 1 && w.plot.wave_plot_x <= w.plot.wave_plot_width - 1);
    for (std::size_t c = 1; c <= 8; ++c) {
        const bool drawn = (s.wave_mask & (1u << (c - 1))) && s.wave_value[c] > 0;
        FUZZ_CHECK(w.plot.wave_plot_prev[c] == (drawn ? s.wave_value[c] : prev[c]));
    }
}

void stream_handle(Receiver& w) {
    switch (stream_frame_kind(w.stream_rx.buf[1])) {
        case StreamFrameKind::event:
            event_line(w);
            break;
        case StreamFrameKind::sample:
            sample_frame(w);
            break;
        case StreamFrameKind::quiet:
        case StreamFrameKind::other:
            break;
    }
    if (w.log_lines > kEventLogLineLimit) w.log_lines = 0;
    FUZZ_CHECK(w.log_lines >= 0 && w.log_lines <= kEventLogLineLimit);
}

// ---- Comm1ReceiveData ----------------------------------------------------------

void receive_byte(Receiver& w, std::uint8_t b) {
    ++w.rx_count;

    const bool stream_done = stream_feed(w.stream_rx, b);
    const bool ref_stream_done = ref_stream_feed(w.ref_stream, b);
    FUZZ_CHECK(stream_done == ref_stream_done);
    if (stream_done) {
        const auto n = w.ref_stream.n;
        FUZZ_CHECK(static_cast<std::size_t>(w.stream_rx.length) == n + 1);
        FUZZ_CHECK(w.stream_rx.buf[0] == kStartByte && w.stream_rx.buf[n + 1] == kEndByte);
        FUZZ_CHECK(std::memcmp(w.stream_rx.buf.data() + 1, w.ref_stream.raw.data(), n) == 0);
        stream_handle(w);
    }
    FUZZ_CHECK(w.stream_rx.length >= 0 && w.stream_rx.length <= static_cast<int>(kStreamBufferSize) - 1);

    const bool cmd_done = command_feed(w.cmd_rx, b);
    const bool ref_cmd_done = ref_command_feed(w.ref_cmd, b);
    FUZZ_CHECK(cmd_done == ref_cmd_done);
    if (cmd_done) {
        const std::size_t k = w.ref_cmd.body_len;
        FUZZ_CHECK(w.cmd_rx.code == w.ref_cmd.code);
        FUZZ_CHECK(w.cmd_rx.payload_count == (k >= 4 ? k - 4 : 0));
        // Payload then the two check bytes from position 0.
        FUZZ_CHECK(std::memcmp(w.cmd_rx.buf.data(), w.ref_cmd.body.data() + 2, k - 2) == 0);
        cmd_handle(w);
    }
    FUZZ_CHECK(w.cmd_rx.length < w.cmd_rx.buf.size());
}

SampleStore& shared_store() {
    static SampleStore* s = new SampleStore();
    return *s;
}

QImage& shared_canvas() {
    static QImage* img = new QImage(kPlotWidth + 1, kPlotHeight + 1, QImage::Format_RGB32);
    return *img;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reference check value must itself be right before it judges.
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    FUZZ_CHECK(crc16_bitwise(abc, 3) == 0x422E);
    FUZZ_CHECK(crc16_bitwise(digits, 9) == 0x937C);
    shared_store();
    plot_clear(shared_canvas());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t c0 = data[0];
    const std::uint8_t c1 = data[1];

    Receiver w;
    w.store = &shared_store();
    w.canvas = &shared_canvas();
    SampleStore& s = *w.store;
    // Only the counts and the latest sample carry meaning; stale slots above
    // the counts are never read.
    s.wave_mask = 0;
    s.wave_value.fill(0);
    s.wave_autosave_req = false;
    s.wave_idle_ticks = 0;
    s.wave_hist_count = (c0 & 0x80) ? kHistWrap - (c0 & 0x0F) : (c0 & 0x0F);
    s.wave_save_count = std::max(0, s.wave_hist_count - (c1 >> 4));
    w.autosave = (c0 & 0x40) != 0;
    w.caption_stop = (c0 & 0x10) != 0;
    if (c0 & 0x20)
        for (const int slot : kPolledSlots) cmd_state_arm(w.cmd_state, slot);
    w.y_scale = y_scale_from_text(QString::fromLatin1(kYScaleItems[(c1 & 0x07) % kYScaleItems.size()]));
    w.log_lines = (c1 & 0x08) ? kEventLogLineLimit - 3 : 0;
    w.plot.wave_plot_width = kPlotWidth;
    w.plot.wave_plot_height = kPlotHeight;

    for (std::size_t i = 2; i < size; ++i) receive_byte(w, data[i]);
    FUZZ_CHECK(w.rx_count == static_cast<std::int64_t>(size - 2));

    // One poll over the slots: whatever the line recorded is acted on, and
    // every visit leaves a finished slot idle.
    for (const int slot : kPolledSlots) {
        const CmdSlot before = w.cmd_state[static_cast<std::size_t>(slot)];
        const SlotVisit v = cmd_state_visit(w.cmd_state, slot);
        const CmdSlot& after = w.cmd_state[static_cast<std::size_t>(slot)];
        if (before.pending != 1) {
            FUZZ_CHECK(v.outcome == SlotOutcome::idle);
            continue;
        }
        if (reply_completes(slot, before.reply)) {
            FUZZ_CHECK(v.outcome == SlotOutcome::completed && v.reply == before.reply);
            FUZZ_CHECK(after.pending == 0 && after.reply == 0 && after.ticks == 0);
        } else {
            FUZZ_CHECK(v.outcome == SlotOutcome::waiting && after.ticks == 1 && after.pending == 1);
        }
    }
    return 0;
}
