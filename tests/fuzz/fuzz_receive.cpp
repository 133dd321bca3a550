// The whole receive path on arbitrary bytes, through the session core that
// the window runs, without widgets.
//
// Input: two configuration bytes, then the bytes of the line.
//   byte 0: bit 6 ticks "Autosave"; bit 5 lets the stream fall silent and
//           arms every polled transaction slot first; bit 4 makes the waiting
//           user command a parameter write instead of the version query.
//   byte 1: bits 0-2 pick the Y-scale item.
//
// Every byte goes to the core's Comm1ReceiveData. Both assemblers are checked
// against simple reference models built from the frame format, and what the
// core shows (plot columns, log lines, decoded answers) against reference
// decodes. The core persists across inputs (its tables are big), and is
// driven only through its public surface, so the event log reaches its line
// limit and the history its wrap over a run; the reference models persist
// with it, and restart where the core drops a half-received answer.
#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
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
#include "link/memory_port.h"
#include "log/event_log.h"
#include "present/presenter.h"
#include "session/client_core.h"
#include "support/core_probe.h"
#include "support/user_command.h"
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

// ---- checks -------------------------------------------------------------------

void check_record_text(const SampleRecord& r) {
    char text[kRecordTextMax + 16];
    const std::size_t n = record_text(r, text);
    FUZZ_CHECK(n <= kRecordTextMax);
    // "mask&v1&...&v8": nine decimal fields.
    FUZZ_CHECK(std::count(text, text + n, '&') == 8);
    FUZZ_CHECK(std::string_view(text, n) == record_string(r));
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

constexpr int kPlotWidth = 16;
constexpr int kPlotHeight = 24;
const QDateTime kLogTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
constexpr char kLogStamp[] = "2024-03-05 14:07:09:045 ";

// What a sample frame must leave behind, worked out from the reference
// model's content before the core sees the end byte.
struct SampleExpectation {
    bool armed = false;
    std::uint8_t mask = 0;
    std::array<std::int32_t, 9> value{};
    int hist_before = 0;
    SampleRecord last_slot;
    std::array<std::int32_t, 9> plot_prev{};
};

class FuzzView : public NullView {
public:
    ClientCore* core = nullptr;
    QImage* canvas = nullptr;
    // The window's sweep and Y scale.
    PlotState plot;
    int y_scale = 10;
    SampleExpectation want;
    RefStream* ref_stream = nullptr;
    RefCommand* ref_cmd = nullptr;
    bool autosave = false;
    // Stops acknowledged before the stream last fell silent.
    std::uint64_t stops_before_silence = 0;

    // The window's ShowData, with the checks of one sample frame.
    void wave_column(const SampleRecord&) override {
        FUZZ_CHECK(want.armed);
        want.armed = false;
        const SampleStore& s = core->store();
        const StreamAssembler& rx = core->link().stream_frame();
        FUZZ_CHECK(rx.buf[0] == kStartByte);
        FUZZ_CHECK(rx.buf[static_cast<std::size_t>(rx.length)] == kEndByte);

        FUZZ_CHECK(s.wave_mask == want.mask);
        for (std::size_t c = 1; c <= 8; ++c) {
            FUZZ_CHECK(s.wave_value[c] == want.value[c]);
            FUZZ_CHECK(s.wave_value[c] >= 0 && s.wave_value[c] <= 1023);
        }
        FUZZ_CHECK(s.wave_idle_ticks == 0);
        FUZZ_CHECK(core->wave_active());
        // Frames after an acknowledged stop leave the monitor stopped until
        // the stream has fallen silent.
        FUZZ_CHECK(core->wave_running() || core->stops_acknowledged() != stops_before_silence);

        const bool wrapped = want.hist_before == kHistWrap;
        FUZZ_CHECK(s.wave_hist_count >= 0 && s.wave_hist_count <= kHistWrap);
        FUZZ_CHECK(s.wave_save_count >= 1 && s.wave_save_count <= kSaveListCapacity);
        FUZZ_CHECK(s.wave_save_count <= s.wave_hist_count + 1);
        if (wrapped) {
            FUZZ_CHECK(s.wave_hist_count == 0 && s.wave_save_count == 1);
            // A request of an earlier wrap may still wait for its tick.
            if (autosave) FUZZ_CHECK(s.wave_autosave_req);
            if (autosave) {
                FUZZ_CHECK(s.wave_autosave_buf[kHistWrap] == want.last_slot);
                FUZZ_CHECK(s.wave_autosave_buf[1] == s.wave_hist[1]);
            }
        } else {
            FUZZ_CHECK(s.wave_hist_count == want.hist_before + 1);
        }

        SampleRecord rec;
        rec.mask = want.mask;
        for (std::size_t c = 0; c < 8; ++c) rec.v[c] = static_cast<std::uint16_t>(want.value[c + 1]);
        FUZZ_CHECK(s.wave_hist[static_cast<std::size_t>(s.wave_hist_count)] == rec);
        FUZZ_CHECK(s.wave_save_list[static_cast<std::size_t>(s.wave_save_count)] == rec);
        check_record_text(rec);

        plot_show_sample(*canvas, plot, s.wave_mask, s.wave_value, y_scale);
        FUZZ_CHECK(plot.wave_plot_x >= 1 && plot.wave_plot_x <= plot.wave_plot_width - 1);
        for (std::size_t c = 1; c <= 8; ++c) {
            const bool drawn = (s.wave_mask & (1u << (c - 1))) && s.wave_value[c] > 0;
            FUZZ_CHECK(plot.wave_plot_prev[c] == (drawn ? s.wave_value[c] : want.plot_prev[c]));
        }
    }

    void wave_pages(int max) override { FUZZ_CHECK(max >= 0 && max <= kHistWrap / kPlotWidth); }

    void log_append(const QString& text) override {
        const std::string line = text.toStdString();
        const StreamAssembler& rx = core->link().stream_frame();
        const std::size_t len = static_cast<std::size_t>(rx.length);
        const std::size_t stamp = sizeof kLogStamp - 1;
        FUZZ_CHECK(line.size() == stamp + 3 * len + 2);
        FUZZ_CHECK(line.compare(0, stamp, kLogStamp) == 0);
        static constexpr char kHex[] = "0123456789ABCDEF";
        // The raw frame from the start byte, as the reference model saw it.
        for (std::size_t i = 0; i < len; ++i) {
            const char* t = line.data() + stamp + 3 * i;
            const std::uint8_t b = i == 0 ? kStartByte : ref_stream->raw[i - 1];
            FUZZ_CHECK(t[0] == kHex[b >> 4] && t[1] == kHex[b & 0x0F] && t[2] == ' ');
        }
        FUZZ_CHECK(line.compare(line.size() - 2, 2, "7F") == 0);
        FUZZ_CHECK(core->log_lines() >= 1 && core->log_lines() <= kEventLogLineLimit + 1);
    }

    void show_loop_pairs(const LoopPairs& pairs) override { check_loop_pairs(pairs, ref_cmd->body.data() + 2); }
    void show_general(const GeneralParams& g) override { check_general(g); }
    void show_text(ShownText which, const QString& text) override {
        if (which != ShownText::query_memo) return;
        const std::string t = text.toStdString();
        FUZZ_CHECK(t.rfind("Software version: ", 0) == 0 ||
                   (t.rfind("Loop frequency(CH1--4): CH1--", 0) == 0 &&
                    t.find("\nLoop frequency(CH5--8): CH5--") != std::string::npos));
    }
};

struct Session {
    MemoryPort port;
    FuzzView view;
    std::unique_ptr<ClientCore> core;
    std::unique_ptr<Presenter> presenter;
    QImage canvas{kPlotWidth + 1, kPlotHeight + 1, QImage::Format_RGB32};
    QTemporaryDir files;
    RefCommand ref_cmd;
    RefStream ref_stream;

    Session() {
        core = std::make_unique<ClientCore>(&port);
        presenter = std::make_unique<Presenter>(*core, view);
        // The fuzzer drives the polls itself.
        core->drive_timers_by_hand();
        core->set_log_clock([] { return kLogTime; });
        // Autosave snapshots go nowhere that lasts.
        core->set_base_dir(files.path());
        core->set_wave_fallback_dir(QString());
        core->set_page_width(kPlotWidth);
        core->select_port("COM7");
        core->connect_port();
        view.plot.wave_plot_width = kPlotWidth;
        view.plot.wave_plot_height = kPlotHeight;
        plot_clear(canvas);
        view.core = core.get();
        view.canvas = &canvas;
        view.ref_stream = &ref_stream;
        view.ref_cmd = &ref_cmd;
    }
};

Session& session() {
    static Session* s = new Session();
    return *s;
}

// Before the byte that ends a stream frame reaches the core: what a sample
// frame must leave behind.
void expect_sample(Session& w) {
    FuzzView& v = w.view;
    v.want.armed = false;
    const RefStream& r = w.ref_stream;
    if (r.n < 1 || r.n > r.raw.size() || stream_frame_kind(r.raw[0]) != StreamFrameKind::sample) return;
    const SampleStore& s = w.core->store();
    std::array<std::uint8_t, kStreamBufferSize> u{};
    const std::size_t m = ref_unescape(r.raw.data(), r.n, u.data());
    v.want.armed = true;
    v.want.mask = s.wave_mask;
    v.want.value = s.wave_value;
    // u[0] is frame position 1 (the type); positions 1 to 15 must be there.
    if (m >= 15 && crc16_bitwise(u.data(), 13) == (u[13] << 8 | u[14])) {
        v.want.mask = u[1];
        for (int n = 0; n < 8; ++n) {
            if (!(v.want.mask & (1u << n))) continue;
            const std::uint8_t hi = n < 4 ? u[3] : u[8];
            const std::uint8_t lo = u[static_cast<std::size_t>(n < 4 ? 4 + n : 9 + n - 4)];
            v.want.value[static_cast<std::size_t>(n + 1)] = ((hi >> (2 * (n % 4))) & 3) << 8 | lo;
        }
    }
    v.want.hist_before = s.wave_hist_count;
    // The tables are made with the first sample, zeroed: before it the slot
    // that a wrap copies is an empty record.
    v.want.last_slot = s.wave_hist.empty() ? SampleRecord{} : s.wave_hist[kHistWrap];
    v.want.plot_prev = w.view.plot.wave_plot_prev;
}

void receive_byte(Session& w, std::uint8_t b) {
    ClientCore& core = *w.core;
    const bool ref_stream_done = ref_stream_feed(w.ref_stream, b);
    if (ref_stream_done) expect_sample(w);
    const bool ref_cmd_done = ref_command_feed(w.ref_cmd, b);
    const std::int64_t streams_before = core.link().stream_frames();
    const std::int64_t cmds_before = core.link().command_frames();

    ClientCoreProbe::receive_byte(core, b);

    const bool stream_done = core.link().stream_frames() != streams_before;
    FUZZ_CHECK(stream_done == ref_stream_done);
    FUZZ_CHECK(!w.view.want.armed);  // every sample frame was drawn
    const StreamAssembler& srx = core.link().stream_frame();
    // A sample frame is unescaped in place by its handler; its content was
    // checked through the decode in wave_column instead.
    const bool sample = w.ref_stream.n >= 1 && stream_frame_kind(w.ref_stream.raw[0]) == StreamFrameKind::sample;
    if (stream_done && !sample) {
        const auto n = w.ref_stream.n;
        FUZZ_CHECK(static_cast<std::size_t>(srx.length) == n + 1);
        FUZZ_CHECK(srx.buf[0] == kStartByte && srx.buf[n + 1] == kEndByte);
        FUZZ_CHECK(std::memcmp(srx.buf.data() + 1, w.ref_stream.raw.data(), n) == 0);
    }
    FUZZ_CHECK(srx.length >= 0 && srx.length <= static_cast<int>(kStreamBufferSize) - 1);

    const bool cmd_done = core.link().command_frames() != cmds_before;
    FUZZ_CHECK(cmd_done == ref_cmd_done);
    const CommandAssembler& crx = core.link().command_frame();
    if (cmd_done) {
        const std::size_t k = w.ref_cmd.body_len;
        FUZZ_CHECK(crx.code == w.ref_cmd.code);
        FUZZ_CHECK(crx.payload_count == (k >= 4 ? k - 4 : 0));
        // Payload then the two check bytes from position 0.
        FUZZ_CHECK(std::memcmp(crx.buf.data(), w.ref_cmd.body.data() + 2, k - 2) == 0);
    }
    FUZZ_CHECK(crx.length < crx.buf.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The reference check value must itself be right before it judges.
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    FUZZ_CHECK(crc16_bitwise(abc, 3) == 0x422E);
    FUZZ_CHECK(crc16_bitwise(digits, 9) == 0x937C);
    // The core's timers need an application object.
    new QCoreApplication(*argc, *argv);
    session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t c0 = data[0];
    const std::uint8_t c1 = data[1];

    Session& w = session();
    ClientCore& core = *w.core;
    w.port.written.clear();
    core.clear_counts();
    core.end_transactions();
    core.set_autosave(w.view.autosave = (c0 & 0x40) != 0);
    w.view.y_scale = y_scale_from_text(QString::fromLatin1(kYScaleItems[(c1 & 0x07) % kYScaleItems.size()]));
    if (c0 & 0x20) {
        // A streaming detector refuses commands: the stream falls silent
        // first (and a snapshot a wrap asked for is written meanwhile).
        for (int i = 0; i < 11; ++i) core.Timer2Timer();
        FUZZ_CHECK(!core.wave_active());
        w.view.stops_before_silence = core.stops_acknowledged();
        start_user_command(core, (c0 & 0x10) ? cmd_set_dual_loop_param : cmd_get_version);
        const std::uint8_t query[1] = {0x00};
        for (const int slot : kPolledSlots)
            if (slot != slot_version) ClientCoreProbe::send_request(core, slot, cmd_get_version, query, sizeof query);
        FUZZ_CHECK(core.transactions().any_waiting());
        // The core dropped any half-received answer before its requests.
        w.ref_cmd = RefCommand{};
    }

    for (std::size_t i = 2; i < size; ++i) receive_byte(w, data[i]);
    FUZZ_CHECK(core.link().rx_count() == static_cast<std::int64_t>(size - 2));

    // One poll: whatever the line recorded is acted on, and every finished
    // slot is left idle, unless the version check's second step armed it
    // anew.
    const CmdStateTable before = core.transactions().table();
    const std::size_t written = w.port.written.size();
    core.Timer1Timer();
    // A second step went out: the core dropped any half-received answer.
    if (w.port.written.size() != written) w.ref_cmd = RefCommand{};
    for (const int slot : kPolledSlots) {
        const CmdSlot& b = before[static_cast<std::size_t>(slot)];
        const CmdSlot& a = core.transactions().table()[static_cast<std::size_t>(slot)];
        if (b.pending != 1) continue;
        if (reply_completes(slot, b.reply)) {
            FUZZ_CHECK(a.reply == 0 && a.ticks <= 1);
        } else {
            // Counted once more, or armed afresh by the second step of a
            // version check visited later in the same poll.
            FUZZ_CHECK(a.pending == 1 && (a.ticks == b.ticks + 1 || (a.ticks == 0 && a.reply == 0)));
        }
    }
    return 0;
}
