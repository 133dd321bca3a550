// Benchmarks of the waveform monitor and the receive path.
//
// Each measure is set against what the serial line or the eye needs, and a
// summary table (Markdown) is printed after the usual benchmark output:
//   receive path     bytes per second, as a multiple of the 115,200-baud
//                    line rate (11,520 bytes/s), through the session
//                    core; must be at least 50 MB/s
//   ShowData         per sample; budget 15 us
//   event line       one event frame through the window; budget 1 ms
//   PreviewData      a full page of 926 columns, eight channels; budget 8 ms
//   Save now         30001 records built into a line and appended; 25 ms
//   store heap       full history, save list and snapshot; budget 20 MB
//   survey page      1,000 detectors x 52 rounds; budget 2 s
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/count_label.h"
#include "app/tform1.h"
#include "link/memory_port.h"
#include "session/client_core.h"
#include "wave/sample_store.h"
#include "wave/wave_file.h"

namespace {

constexpr double kLineBytesPerSecond = 115200.0 / 10.0;  // 8N1: ten bits a byte

class SilentDialogs : public Dialogs {
public:
    void error_box(const QString&) override {}
    void message_box(const QString&) override {}
    bool question_box(const QString&) override { return false; }
};

// A recorded stream: sample frames of eight channels with slowly moving
// values, some of whose bytes need escaping, as the detector sends them.
std::vector<std::uint8_t> recorded_stream(int frames) {
    std::vector<std::uint8_t> out;
    std::uint8_t wire[kSampleWireMax];
    for (int i = 0; i < frames; ++i) {
        std::array<std::uint16_t, 8> v{};
        for (int c = 0; c < 8; ++c)
            v[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>((i * (c + 3) + 60 * c) % 1024);
        const std::size_t n = build_sample_frame(0xFF, v, wire);
        out.insert(out.end(), wire, wire + n);
    }
    return out;
}

// The receive path through the session core the window runs, without a
// window: both assemblers see every byte, the stream frames are dispatched by
// type and sample frames go to the store (the view draws nothing).
void BM_ReceivePath(benchmark::State& state) {
    const std::vector<std::uint8_t> stream = recorded_stream(20000);
    MemoryPort port;
    NullView view;
    ClientCore core(&port);
    Presenter presenter(core, view);
    core.drive_timers_by_hand();
    core.set_autosave(false);
    for (auto _ : state) {
        port.inject(stream);
        benchmark::DoNotOptimize(core.store().wave_hist_count);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
    state.counters["x_line_rate"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(stream.size()) / kLineBytesPerSecond,
        benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(core.link().stream_frames());
    state.SetLabel(core.link().command_frames() == core.link().stream_frames() ? "every sample frame also passed the command check"
                                                               : "");
}
BENCHMARK(BM_ReceivePath)->Unit(benchmark::kMicrosecond);

struct Window {
    MemoryPort port;
    SilentDialogs dialogs;
    std::unique_ptr<TForm1> form;
    Window() {
        form = std::make_unique<TForm1>(&port, &dialogs);
        form->show();
        form->core.drive_timers_by_hand();
        QApplication::processEvents();
    }
};

// Live samples on the shown "Waveform Display" page, handed over `burst`
// at a time (the reader hands over about 14 per wake-up at the line rate):
// the sweep steps with eight channels, the drawing of the hand-over and the
// image's repaint request. With `paint`, pending repaints are handled after
// every 64 samples, as the event loop does between serial reads, and
// counted in the time. The time includes the receive path of the frames
// (well under 1 us each); it is given per sample.
void BM_ShowData(benchmark::State& state) {
    Window w;
    w.form->PageControl1->setCurrentWidget(w.form->TabSheet3);
    QApplication::processEvents();
    const int burst = static_cast<int>(state.range(1));
    std::vector<std::vector<std::uint8_t>> bursts(1024);
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        for (int k = 0; k < burst; ++k) {
            const std::size_t n = i * static_cast<std::size_t>(burst) + static_cast<std::size_t>(k);
            std::array<std::uint16_t, 8> v{};
            for (int c = 1; c <= 8; ++c)
                v[static_cast<std::size_t>(c - 1)] = static_cast<std::uint16_t>(1 + (n * (c + 1) + 37 * c) % 1023);
            std::uint8_t out[kSampleWireMax];
            bursts[i].insert(bursts[i].end(), out, out + build_sample_frame(0xFF, v, out));
        }
    }
    int i = 0, since_paint = 0;
    const bool paint = state.range(0) != 0;
    for (auto _ : state) {
        w.port.inject(bursts[static_cast<std::size_t>(i++) % bursts.size()]);
        since_paint += burst;
        if (paint && since_paint >= 64) {
            QApplication::processEvents();
            since_paint = 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * burst);
    state.counters["burst"] = burst;
    state.SetLabel(paint ? "with repaint" : "drawing only");
}
BENCHMARK(BM_ShowData)->Args({0, 1})->Args({1, 1})->Args({0, 14})->Args({1, 14})->Unit(benchmark::kMicrosecond);

// One event frame through the window, as a detector sends one for each
// vehicle: its log line with the log on a hidden page ("Waveform Display"
// shown) or on show ("Data Display"), and the event loop's pending work
// (repaints, layout) after it. The log is cleared every 1000 lines, as it is
// in use.
void BM_EventLine(benchmark::State& state) {
    Window w;
    const bool shown = state.range(0) != 0;
    w.form->PageControl1->setCurrentWidget(shown ? w.form->TabSheet2 : w.form->TabSheet3);
    QApplication::processEvents();
    const std::vector<std::uint8_t> frame = {0x7E, 0xF9, 0x02, 0x3C, 0x2A, 0x11, 0x5D, 0x7F};
    for (auto _ : state) {
        w.port.inject(frame);
        QApplication::processEvents();
    }
    state.SetLabel(shown ? "log shown" : "log hidden");
}
BENCHMARK(BM_EventLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A full history page: 926 columns of eight positive channels.
void BM_PreviewData(benchmark::State& state) {
    Window w;
    TForm1& f = *w.form;
    const std::vector<std::uint8_t> stream = recorded_stream(kHistWrap);
    f.core.select_port("COM3");
    f.core.connect_port();
    w.port.inject(stream);
    for (auto _ : state) f.PreviewData();
    state.counters["hist"] = f.core.store().wave_hist_count;
}
BENCHMARK(BM_PreviewData)->Unit(benchmark::kMillisecond);

// "Save now" of a full list: the line of 30001 records built and appended
// to the day's file.
void BM_SaveNow(benchmark::State& state) {
    QTemporaryDir tmp;
    auto store = std::make_unique<SampleStore>();
    StreamAssembler rx;
    const std::vector<std::uint8_t> stream = recorded_stream(kHistWrap + 1);
    // Fill the list to its largest: a wrap, then a full cycle.
    for (std::uint8_t b : stream)
        if (stream_feed(rx, b)) sample_frame_handle(*store, rx, false);
    for (std::uint8_t b : recorded_stream(kHistWrap))
        if (stream_feed(rx, b)) sample_frame_handle(*store, rx, false);
    const QDate day(2024, 3, 5);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string line;
        append_record_line(line, store->wave_save_list.data() + 1, store->wave_save_count);
        const std::string err = write_wave_file(tmp.path(), day, kSaveNowFileName, line);
        if (!err.empty()) state.SkipWithError(err.c_str());
        bytes = line.size();
        state.PauseTiming();
        QFile::remove(day_folder_path(tmp.path(), day) + QDir::separator() + kSaveNowFileName);
        state.ResumeTiming();
    }
    state.counters["records"] = store->wave_save_count;
    state.counters["line_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveNow)->Unit(benchmark::kMillisecond);

// Heap held by a full store: history, save list and autosave snapshot.
void BM_StoreHeap(benchmark::State& state) {
    double held = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto store = std::make_unique<SampleStore>();
        StreamAssembler rx;
        for (int round = 0; round < 2; ++round)
            for (std::uint8_t b : recorded_stream(kHistWrap))
                if (stream_feed(rx, b)) sample_frame_handle(*store, rx, true);
        held = static_cast<double>(mallinfo2().uordblks - before);
        benchmark::DoNotOptimize(store->wave_autosave_req);
    }
    state.counters["heap_bytes"] = held;
}
BENCHMARK(BM_StoreHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

// A new count on a count panel with no accessibility client listening, as
// the poll tick gives one ten times a second: the text set alone, and the
// text set and the panel painted (into an image, as a repaint draws it).
void BM_CountPanel(benchmark::State& state) {
    QWidget host;
    CountLabel panel(&host);
    panel.setGeometry(0, 0, 105, 30);
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    const bool paint = state.range(0) != 0;
    std::int64_t n = 44565;
    for (auto _ : state) {
        panel.setText(QStringLiteral("Rx: %1").arg(++n));
        if (paint) panel.render(&image);
    }
    state.SetLabel(paint ? "text and paint" : "text");
}
BENCHMARK(BM_CountPanel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- summary ------------------------------------------------------------------

struct Row {
    std::string name;
    double real_ns = 0;  // per iteration
    benchmark::UserCounters counters;
};

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            Row row;
            row.name = r.benchmark_name();
            row.real_ns = r.real_accumulated_time / static_cast<double>(r.iterations) * 1e9;
            row.counters = r.counters;
            rows.push_back(row);
        }
    }
    std::vector<Row> rows;
};

const Row* find(const std::vector<Row>& rows, const std::string& name) {
    for (const Row& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}

void print_summary(const std::vector<Row>& rows) {
    std::printf("\n| Measure | Measured | Needed | Ratio |\n|---|---|---|---|\n");
    if (const Row* r = find(rows, "BM_ReceivePath")) {
        const double x = r->counters.at("x_line_rate").value;
        std::printf(
            "| Receive path through the session core, sample frames (both assemblers, dispatch, decode, "
            "store) | %.1f MB/s | >= 50 MB/s | %.0f x line rate |\n",
            x * kLineBytesPerSecond / 1e6, x);
    }
    auto time_row = [&](const char* name, const char* what, double budget_ns, const char* budget_text, double unit_ns,
                        const char* unit) {
        if (const Row* r = find(rows, name))
            std::printf("| %s | %.2f %s | <= %s | %.1f x headroom |\n", what, r->real_ns / unit_ns, unit, budget_text,
                        budget_ns / r->real_ns);
    };
    // Per sample: an iteration is a hand-over of `burst` samples.
    auto sample_row = [&](const char* name, const char* what) {
        if (const Row* r = find(rows, name)) {
            const double ns = r->real_ns / r->counters.at("burst").value;
            std::printf("| %s | %.2f us | <= 15 us | %.1f x headroom |\n", what, ns / 1e3, 15e3 / ns);
        }
    };
    sample_row("BM_ShowData/0/1", "ShowData per sample, one per hand-over (drawing)");
    sample_row("BM_ShowData/1/1", "ShowData per sample, one per hand-over (drawing + repaint)");
    sample_row("BM_ShowData/0/14", "ShowData per sample, 14 per hand-over (drawing)");
    sample_row("BM_ShowData/1/14", "ShowData per sample, 14 per hand-over (drawing + repaint)");
    time_row("BM_EventLine/0", "Event frame through the window, log hidden", 1e6, "1 ms", 1e3, "us");
    time_row("BM_EventLine/1", "Event frame through the window, log shown", 1e6, "1 ms", 1e3, "us");
    time_row("BM_PreviewData", "PreviewData, full page (926 columns, 8 channels)", 8e6, "8 ms", 1e6, "ms");
    time_row("BM_SaveNow", "Save now, 30001 records built and appended", 25e6, "25 ms", 1e6, "ms");
    time_row("BM_SurveyReport", "Survey page, 1,000 detectors x 52 rounds", 2e9, "2 s", 1e6, "ms");
    if (const Row* r = find(rows, "BM_SurveyReport"))
        std::printf("| Survey page size, 1,000 detectors x 52 rounds | %.2f MB | | |\n",
                    r->counters.at("page_bytes").value / 1e6);
    if (const Row* r = find(rows, "BM_StoreHeap/iterations:1")) {
        const double bytes = r->counters.at("heap_bytes").value;
        std::printf(
            "| Heap of full history, save list and autosave snapshot | %.2f MB | <= 20 MB | %.1f x headroom |\n",
            bytes / 1e6, 20e6 / bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_summary(reporter.rows);
    return 0;
}
