// Soak run: the real window on a real serial port against the detector
// simulator at full line rate, for minutes, with the port vanishing and
// returning between phases. Started by scripts/soak; not part of ctest.
//
//   soak_runner [--minutes M] [--phase-seconds S] [--sim PATH] [--rss-log FILE]
//   soak_runner --replug N [--sim PATH]
//
// With --replug the run is N cycles of a pulled and re-plugged cable instead:
// one simulator streams all the while (with noise), behind a link whose
// terminal vanishes and returns under the same path; the window must have
// received every byte sent before each loss, reconnect by itself within 1 s
// of each return, and hold no more descriptors or memory at the end.
//
// Each phase starts a new simulator (a new pseudo-terminal) with noise bytes
// between frames and a known number of sample frames; every second phase
// also corrupts every check value it sends (samples, events and answers),
// so that its Start times out while the stream flows on regardless. A phase
// ends once the client has stored a record for every sample frame sent;
// then the simulator is killed under the connected window, and the user
// disconnects, types the next port, connects and starts again.
//
// Checked at the end (exit status 1 when any fails): frames sent equal
// records stored, per phase and in total; every autosave line holds exactly
// the records of its history cycle; no unexpected box; no growth of the
// resident memory once the history is full. A window thread that stops
// running for 20 s aborts the run (the script reports it as a crash).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include "app/tform1.h"
#include "link/posix_serial_port.h"
#include "support/dialog_recorder.h"
#include "support/sim_process.h"
#include "wave/wave_file.h"

#ifndef DETECTOR_SIM_PATH
#error "DETECTOR_SIM_PATH must name the detector_sim executable"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTimeoutBox = "message: Serial port response timeout!";
// The history is full once it has taken this many samples.
constexpr std::uint64_t kHistFullSamples = kHistWrap + 1;
constexpr double kGrowthLimitMb = 2.0;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- memory -------------------------------------------------------------------

struct Memory {
    long rss_kb = 0;
    long hwm_kb = 0;
    long anon_kb = 0;  // of the resident memory: anonymous (heap, stacks)
    long file_kb = 0;  // and file-backed (code and data of the libraries)
};

// VmRSS and VmHWM of this process; read without allocating, so that the
// measuring does not move what it measures.
Memory read_memory() {
    Memory m;
    char buf[8192];
    const int fd = ::open("/proc/self/status", O_RDONLY);
    if (fd < 0) return m;
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return m;
    buf[n] = '\0';
    auto field = [&](const char* name) -> long {
        const char* p = std::strstr(buf, name);
        return p ? std::strtol(p + std::strlen(name), nullptr, 10) : 0;
    };
    m.rss_kb = field("VmRSS:");
    m.hwm_kb = field("VmHWM:");
    m.anon_kb = field("RssAnon:");
    m.file_kb = field("RssFile:");
    return m;
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

// ---- waiting on the event loop ----------------------------------------------------

// Runs the event loop until pred() holds or the time is up; pred() is
// asked every 20 ms.
bool wait_until(const std::function<bool()>& pred, double seconds) {
    if (pred()) return true;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred() || Clock::now() >= end) loop.quit();
    });
    poll.start();
    loop.exec();
    return pred();
}

void run_for(double seconds) { wait_until([] { return false; }, seconds); }

// ---- reading the files back in small pieces ------------------------------------------

// Tokens of a text file separated by ' ' or '\n' (the simulator's record
// of the samples it sent), read through a fixed buffer: megabytes of
// records are compared without a large allocation.
class TokenReader {
public:
    explicit TokenReader(const QString& path) : f_(path) { f_.open(QIODevice::ReadOnly); }
    bool ok() const { return f_.isOpen(); }
    // The next token and the byte that ended it; false at the end of the file.
    bool next(std::string_view& tok, char& delim) {
        for (;;) {
            for (std::size_t i = pos_; i < len_; ++i) {
                if (buf_[i] == ' ' || buf_[i] == '\n') {
                    tok = std::string_view(buf_.data() + pos_, i - pos_);
                    delim = buf_[i];
                    pos_ = i + 1;
                    return true;
                }
            }
            // Keep the unfinished token and read on.
            const std::size_t rest = len_ - pos_;
            if (rest == buf_.size()) return false;  // no token is that long
            std::memmove(buf_.data(), buf_.data() + pos_, rest);
            pos_ = 0;
            len_ = rest;
            const qint64 n = f_.read(buf_.data() + len_, static_cast<qint64>(buf_.size() - len_));
            if (n <= 0) return false;
            len_ += static_cast<std::size_t>(n);
        }
    }

private:
    QFile f_;
    std::array<char, 65536> buf_{};
    std::size_t pos_ = 0, len_ = 0;
};

// One autosave line, read with the client's own reader of waveform files
// from where it starts.
struct AutosaveLine {
    AutosaveLine(const QString& path, qint64 offset) : file(path), start(offset) {
        if (file.open(QIODevice::ReadOnly) && file.seek(offset)) reader.emplace(file);
    }
    // Where the next line starts, once this one's end was read.
    qint64 end() const { return start + reader->consumed(); }
    // Whether the line ended as the client ends its lines.
    bool ends_in_cr_lf() {
        return end() >= 2 && file.seek(end() - 2) && file.read(2) == QByteArray("\r\n");
    }
    QFile file;
    qint64 start;
    std::optional<WaveRecordReader> reader;
};

// The autosave file(s) in the day folders under the base directory, read
// on from where the previous phase stopped (a new day folder may appear at
// midnight).
class AutosaveCursor {
public:
    explicit AutosaveCursor(QString base) : base_(std::move(base)) {}

    QStringList files() const {
        QStringList out;
        const QStringList days = QDir(base_).entryList(QStringList{QStringLiteral("[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")}, QDir::Dirs, QDir::Name);
        for (const QString& d : days) {
            const QString p = base_ + "/" + d + "/" + kAutosaveFileName;
            if (QFile::exists(p)) out << p;
        }
        return out;
    }
    // Lines written after the cursor.
    int pending_lines() const {
        int n = 0;
        const QStringList fs = files();
        for (const QString& p : fs) {
            if (p < file_) continue;
            QFile f(p);
            if (!f.open(QIODevice::ReadOnly)) continue;
            if (p == file_) f.seek(offset_);
            char buf[65536];
            qint64 got;
            while ((got = f.read(buf, sizeof buf)) > 0) n += static_cast<int>(std::count(buf, buf + got, '\n'));
        }
        return n;
    }
    // Opens the reader on the next line to check; false when there is none.
    bool open_next(std::unique_ptr<AutosaveLine>& r) {
        const QStringList fs = files();
        for (const QString& p : fs) {
            if (p < file_) continue;
            const qint64 off = p == file_ ? offset_ : 0;
            if (QFile(p).size() <= off) continue;
            file_ = p;
            r = std::make_unique<AutosaveLine>(p, off);
            return r->reader.has_value();
        }
        return false;
    }
    void advance(const AutosaveLine& r) { offset_ = r.end(); }
    int lines_checked = 0;

private:
    QString base_;
    QString file_;
    qint64 offset_ = 0;
};

// ---- the simulator --------------------------------------------------------------------

// The simulator with its counters read at most every 100 ms (it rewrites
// them about as often).
struct Simulator {
    SimProcess proc;
    QString pty;
    std::map<std::string, long long> cached;
    Clock::time_point cached_at{};

    bool start(const QString& program, const QString& dir, const QStringList& args) {
        QDir().mkpath(dir);
        const bool ok = proc.start(program, dir + "/sim_stats", dir + "/sim_record", args);
        pty = proc.pty;
        return ok;
    }
    long long stat(const char* key) {
        if (seconds_since(cached_at) >= 0.1) {
            cached_at = Clock::now();
            cached = proc.stats();
        }
        const auto it = cached.find(key);
        return it == cached.end() ? -1 : it->second;
    }
    qint64 pid() const { return proc.proc.processId(); }
    void kill() { proc.kill(); }
};

std::atomic<qint64> g_sim_pid{0};
std::atomic<long long> g_heartbeat_ms{0};

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// ---- one phase -------------------------------------------------------------------------

struct Phase {
    int index = 0;
    bool bad_crc = false;
    long count = 0;          // sample frames asked of the simulator
    long long sent = -1;     // sample frames it sent
    long long stored = 0;    // records the client stored meanwhile
    long long wraps = 0;     // history wraps expected from `stored`
    int autosave_lines = 0;  // autosave lines checked for this phase
    double stream_seconds = 0;
    long rss_end_kb = 0;  // resident memory when the phase ended
    std::vector<std::string> problems;
};

struct Options {
    double minutes = 10;
    double phase_seconds = 60;
    // One line a second: seconds, records stored, VmRSS, RssAnon, RssFile
    // (kB), event log lines, heap in use, heap size, mapped blocks (kB).
    QString rss_log;
    QString sim = QStringLiteral(DETECTOR_SIM_PATH);
    int replug_cycles = 0;  // > 0: the unplug and re-plug run
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) return false;
        if (a == "--minutes") o.minutes = std::atof(v);
        else if (a == "--phase-seconds") o.phase_seconds = std::atof(v);
        else if (a == "--sim") o.sim = QString::fromLocal8Bit(v);
        else if (a == "--rss-log") o.rss_log = QString::fromLocal8Bit(v);
        else if (a == "--replug") o.replug_cycles = std::atoi(v);
        else return false;
        ++i;
    }
    return o.minutes > 0 && o.phase_seconds >= 10;
}

class Soak {
public:
    Soak(const Options& o, const QString& work) : opt_(o), work_(work), autosave_(work) {
        if (!o.rss_log.isEmpty()) rss_log_ = std::fopen(QFile::encodeName(o.rss_log).constData(), "w");
        if (rss_log_) std::setvbuf(rss_log_, nullptr, _IOLBF, 0);
    }
    ~Soak() {
        if (rss_log_) std::fclose(rss_log_);
    }

    int run();
    int run_replug();

private:
    void sample_memory();
    void run_phase(Phase& p);
    void check_autosave(Phase& p, const QString& record_file, const std::string& repeated);
    void report(double minutes) const;

    Options opt_;
    QString work_;
    PosixSerialPort port_;
    DialogRecorder dialogs_;
    std::unique_ptr<TForm1> form_;
    AutosaveCursor autosave_;
    std::vector<Phase> phases_;
    std::string last_good_ = "0&0&0&0&0&0&0&0&0";  // what the client holds before any good sample

    Memory at_full_{}, last_{};
    std::FILE* rss_log_ = nullptr;
    Clock::time_point born_ = Clock::now();
    bool full_seen_ = false;
    long peak_after_full_kb_ = 0;
    int expected_timeouts_ = 0;
};

void Soak::sample_memory() {
    last_ = read_memory();
    if (!form_) return;
    if (rss_log_) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
        const struct mallinfo2 mi = mallinfo2();
#else
        struct {
            std::size_t uordblks = 0, arena = 0, hblkhd = 0;
        } mi;
#endif
        std::fprintf(rss_log_, "%.1f %llu %ld %ld %ld %d %zu %zu %zu\n", seconds_since(born_),
                     static_cast<unsigned long long>(form_->core.store().samples_total), last_.rss_kb, last_.anon_kb,
                     last_.file_kb, form_->Memo1->line_count(), mi.uordblks / 1024, mi.arena / 1024,
                     mi.hblkhd / 1024);
    }
    // Full: the history has wrapped and the wrap's snapshot is written.
    if (!full_seen_ && form_->core.store().samples_total >= kHistFullSamples && !form_->core.store().wave_autosave_req) {
        full_seen_ = true;
        at_full_ = last_;
    }
    if (full_seen_) peak_after_full_kb_ = std::max(peak_after_full_kb_, last_.rss_kb);
}

void Soak::run_phase(Phase& p) {
    TForm1& w = *form_;
    Simulator sim;
    const QString dir = work_ + QStringLiteral("/sim-%1").arg(p.index);
    QStringList args{"--noise", "--count", QString::number(p.count)};
    if (p.bad_crc) args << "--bad-crc" << "--stream";
    if (!sim.start(opt_.sim, dir, args)) {
        p.problems.push_back("the simulator did not report its port");
        return;
    }
    g_sim_pid = sim.pid();

    // The user types the new port and connects.
    w.ComboBox1->setEditText(sim.pty);
    w.ComboBox1Change();
    w.BitBtn1Click();
    if (!w.core.connected()) {
        p.problems.push_back("could not connect to " + sim.pty.toStdString());
        sim.kill();
        return;
    }
    const std::uint64_t stored_before = w.core.store().samples_total;

    // The button still says "Stop" after a stream whose stop was never
    // acknowledged: stop first (the detector answers when its check values
    // are good), then start.
    if (!p.bad_crc && w.BitBtn12->text() == "Stop") {
        wait_until([&] { return !w.core.wave_active(); }, 3);
        w.BitBtn12Click();
        if (!wait_until([&] { return w.BitBtn12->text() == "Start"; }, 3))
            p.problems.push_back("the stop before the start was not acknowledged");
    }
    const auto t0 = Clock::now();
    w.BitBtn12Click();
    if (p.bad_crc) ++expected_timeouts_;  // its acknowledgement is corrupted

    // Every frame sent must turn into a record.
    auto stored = [&] { return static_cast<long long>(w.core.store().samples_total - stored_before); };
    const double limit = static_cast<double>(p.count) / 300.0 + 30.0;
    const bool all = wait_until([&] { return sim.stat("sample_frames") == p.count && stored() >= p.count; }, limit);
    p.stream_seconds = seconds_since(t0);
    run_for(0.3);  // nothing more may come
    p.sent = sim.stat("sample_frames");
    p.stored = stored();
    p.wraps = p.stored / static_cast<long long>(kHistFullSamples);
    if (!all) p.problems.push_back("not every frame was stored within the time limit");
    if (p.sent != p.count) p.problems.push_back("the simulator sent a different number of frames than asked");

    // A clean phase ends like a user would end it: wait for the stream to
    // fall silent, then stop it.
    if (!p.bad_crc) {
        wait_until([&] { return !w.core.wave_active(); }, 3);
        w.BitBtn12Click();
        if (!wait_until([&] { return w.BitBtn12->text() == "Start"; }, 3))
            p.problems.push_back("the stop was not acknowledged");
    }

    // The port vanishes under the connected window.
    sim.kill();
    g_sim_pid = 0;
    run_for(1.0);
    w.BitBtn2Click();

    // The snapshots of this phase's wraps, record by record.
    wait_until([&] { return autosave_.pending_lines() >= p.wraps; }, 5);
    check_autosave(p, dir + "/sim_record", p.bad_crc ? last_good_ : std::string());
    QDir(dir).removeRecursively();
    sample_memory();
    p.rss_end_kb = last_.rss_kb;
}

// The autosave line of wrap j holds records j*30001+1 .. j*30001+30000 of
// the phase (the wrapping record itself goes to slot 0, which is not saved).
// A clean phase is compared with the simulator's own record of each sample;
// in a phase with bad check values every record repeats the last good one.
void Soak::check_autosave(Phase& p, const QString& record_file, const std::string& repeated) {
    TokenReader sent(record_file);
    if (repeated.empty() && !sent.ok()) {
        p.problems.push_back("no record file from the simulator");
        return;
    }
    std::string_view want;
    char d1 = 0;
    long long sent_records = 0;
    auto next_sent = [&]() -> bool {
        if (!repeated.empty()) {
            want = repeated;
            return true;
        }
        if (!sent.next(want, d1)) return false;
        ++sent_records;
        return true;
    };
    std::string last_clean;
    for (long long j = 0; j < p.wraps; ++j) {
        std::unique_ptr<AutosaveLine> line;
        if (!autosave_.open_next(line)) {
            p.problems.push_back("autosave line " + std::to_string(j + 1) + " of the phase is missing");
            return;
        }
        WaveRecordReader& records = *line->reader;
        for (int k = 1; k <= kHistWrap; ++k) {
            if (!next_sent()) {
                p.problems.push_back("the simulator's record ended early");
                return;
            }
            if (records.next() != WaveRecordReader::Item::record) {
                p.problems.push_back("an autosave line holds " + std::to_string(k - 1) + " records" +
                                     (records.error().empty() ? "" : ": " + records.error()));
                return;
            }
            const std::string got = record_string(records.record());
            if (got != want) {
                p.problems.push_back("autosave record " + std::to_string(k) + " of line " + std::to_string(j + 1) +
                                     " is " + got + ", sent " + std::string(want));
                return;
            }
        }
        if (records.next() != WaveRecordReader::Item::line_end || !line->ends_in_cr_lf()) {
            p.problems.push_back("an autosave line holds more than " + std::to_string(kHistWrap) +
                                 " records, or does not end in CR LF");
            return;
        }
        autosave_.advance(*line);
        ++autosave_.lines_checked;
        ++p.autosave_lines;
        next_sent();  // the wrapping record
    }
    if (!repeated.empty()) return;
    // The rest of the record file: count it, and keep its last sample,
    // which the next phase's bad frames repeat.
    std::string last(want);
    while (sent.next(want, d1)) {
        ++sent_records;
        last.assign(want);
    }
    if (sent_records != p.sent)
        p.problems.push_back("the simulator recorded " + std::to_string(sent_records) + " samples");
    if (sent_records > 0) last_good_ = last;
}

int Soak::run() {
    // Memory once a second; a heartbeat for the watchdog.
    QTimer mem_timer;
    QObject::connect(&mem_timer, &QTimer::timeout, [this] { sample_memory(); });
    mem_timer.start(1000);
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [] { g_heartbeat_ms = now_ms(); });
    beat.start(250);

    // The window, created in the working directory: its base directory,
    // where the autosave files go.
    form_ = std::make_unique<TForm1>(&port_, &dialogs_);
    form_->show();
    for (QCheckBox* b : form_->channel_boxes()) b->setChecked(true);
    form_->CheckBox7->setChecked(true);
    run_for(0.5);
    sample_memory();

    const auto start = Clock::now();
    double phase_seconds = opt_.phase_seconds;
    const double total_seconds = opt_.minutes * 60.0;
    if (total_seconds < 2 * phase_seconds) phase_seconds = total_seconds / 2;
    const int n_phases = std::max(2, static_cast<int>(std::lround(total_seconds / phase_seconds)));
    // Stop, start, kill, the second without a port: about 3 s of each phase
    // carry no samples. The rate is measured after the first phase.
    double rate = 550.0;
    for (int i = 0; i < n_phases; ++i) {
        Phase p;
        p.index = i + 1;
        p.bad_crc = i % 2 == 1;
        p.count = std::max(1000L, static_cast<long>(rate * std::max(5.0, phase_seconds - 3.0)));
        // Phases of a minute or more each wrap the history (and autosave)
        // at least once, even when a busy machine slows the line down.
        if (phase_seconds >= 60) p.count = std::max<long>(p.count, kHistFullSamples + 1000);
        std::fprintf(stderr, "soak: phase %d/%d (%s), %ld sample frames\n", p.index, n_phases,
                     p.bad_crc ? "bad check values" : "clean", p.count);
        run_phase(p);
        if (p.stream_seconds > 1 && p.sent > 0) rate = static_cast<double>(p.sent) / p.stream_seconds;
        for (const std::string& s : p.problems) std::fprintf(stderr, "soak: phase %d: %s\n", p.index, s.c_str());
        phases_.push_back(std::move(p));
    }
    const double minutes = seconds_since(start) / 60.0;
    run_for(1.0);
    sample_memory();
    report(minutes);

    // A run too short to fill the history cannot judge growth; the report
    // says so.
    bool ok = !full_seen_ || mb(last_.rss_kb - at_full_.rss_kb) <= kGrowthLimitMb;
    for (const Phase& p : phases_) ok = ok && p.problems.empty() && p.sent == p.stored;
    int timeouts = 0, others = 0;
    for (const QString& b : dialogs_.all) (b == kTimeoutBox ? timeouts : others)++;
    ok = ok && others == 0 && timeouts == expected_timeouts_;
    form_.reset();
    return ok ? 0 : 1;
}

// ---- pulled and re-plugged cable ---------------------------------------------------

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

long long steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Cycle {
    long long sent_before_loss = 0;      // bytes the simulator had sent when the cable came out
    long long received_before_loss = 0;  // bytes the window had received when it was told
    double reconnect_s = -1;             // from the port's return to the reconnection
    int descriptors = 0;                 // after the reconnection
    long rss_kb = 0;
    QString caption_after_loss;
};

int Soak::run_replug() {
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [] { g_heartbeat_ms = now_ms(); });
    beat.start(250);

    form_ = std::make_unique<TForm1>(&port_, &dialogs_);
    form_->show();
    TForm1& w = *form_;
    run_for(0.5);

    const QString link = work_ + QStringLiteral("/ttySOAK");
    Simulator sim;
    if (!sim.start(opt_.sim, work_ + QStringLiteral("/sim"), {"--noise", "--stream", "--link", link})) {
        std::printf("the simulator did not start\n");
        return 1;
    }
    g_sim_pid = sim.pid();
    auto signal_sim = [&](int sig) { ::kill(static_cast<pid_t>(sim.pid()), sig); };
    // Counters read fresh: the cached ones may be 100 ms old.
    auto stat_now = [&](const char* key) {
        sim.cached_at = {};
        return sim.stat(key);
    };

    int losses = 0, reconnects = 0;
    std::int64_t rx_at_loss = 0;
    long long reconnected_ns = 0;
    QObject::connect(&w.core, &ClientCore::port_lost, [&] {
        ++losses;
        rx_at_loss = w.core.link().rx_count();
    });
    QObject::connect(&w.core, &ClientCore::port_reconnected, [&] {
        ++reconnects;
        reconnected_ns = steady_ns();
    });

    w.ComboBox1->setEditText(link);
    w.ComboBox1Change();
    w.BitBtn1Click();
    if (!w.core.connected()) {
        std::printf("could not connect to %s\n", link.toStdString().c_str());
        sim.kill();
        return 1;
    }

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> stream_s(0.5, 1.5), gone_s(0.2, 0.6);
    std::vector<Cycle> cycles;
    std::vector<std::string> problems;
    const auto start = Clock::now();
    for (int i = 0; i < opt_.replug_cycles; ++i) {
        Cycle c;
        const std::int64_t rx0 = w.core.link().rx_count();
        run_for(stream_s(rng));
        if (w.core.link().rx_count() == rx0) problems.push_back("cycle " + std::to_string(i + 1) + ": nothing streamed");

        signal_sim(SIGUSR1);
        if (!wait_until([&] { return losses == i + 1 && stat_now("unplugs") == i + 1; }, 10)) {
            problems.push_back("cycle " + std::to_string(i + 1) + ": the loss was not told");
            break;
        }
        c.sent_before_loss = stat_now("bytes_sent_at_unplug");
        c.received_before_loss = rx_at_loss;
        c.caption_after_loss = w.BitBtn12->text();
        run_for(gone_s(rng));

        signal_sim(SIGUSR2);
        if (!wait_until([&] { return reconnects == i + 1; }, 10)) {
            problems.push_back("cycle " + std::to_string(i + 1) + ": no reconnection within 10 s");
            break;
        }
        if (!wait_until([&] { return stat_now("replugs") == i + 1; }, 5)) {
            problems.push_back("cycle " + std::to_string(i + 1) + ": the simulator did not count the re-plug");
            break;
        }
        c.reconnect_s = static_cast<double>(reconnected_ns - stat_now("plugged_at_ns")) / 1e9;
        c.descriptors = open_descriptors();
        c.rss_kb = read_memory().rss_kb;
        cycles.push_back(c);
        if ((i + 1) % 10 == 0)
            std::fprintf(stderr, "soak: %d/%d cycles, %lld bytes received\n", i + 1, opt_.replug_cycles,
                         static_cast<long long>(w.core.link().rx_count()));
    }
    const double minutes = seconds_since(start) / 60.0;
    run_for(1.0);
    const Memory end = read_memory();
    const int fds_end = open_descriptors();
    sim.kill();
    g_sim_pid = 0;

    // ---- report -------------------------------------------------------------------
    long long lost_total = 0, sent_total = 0;
    int lossless = 0, in_time = 0;
    double worst = 0, sum = 0;
    int fds_min = 1 << 30, fds_max = 0;
    long rss_first = cycles.empty() ? 0 : cycles.front().rss_kb, rss_max = 0;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        const Cycle& c = cycles[i];
        const long long lost = c.sent_before_loss - c.received_before_loss;
        lost_total += std::llabs(lost);
        sent_total = c.sent_before_loss;
        lossless += lost == 0;
        in_time += c.reconnect_s >= 0 && c.reconnect_s <= 1.0;
        worst = std::max(worst, c.reconnect_s);
        sum += c.reconnect_s;
        fds_min = std::min(fds_min, c.descriptors);
        fds_max = std::max(fds_max, c.descriptors);
        rss_max = std::max(rss_max, c.rss_kb);
        if (lost != 0)
            problems.push_back("cycle " + std::to_string(i + 1) + ": " + std::to_string(lost) +
                               " bytes sent before the loss were not received");
        if (c.reconnect_s > 1.0)
            problems.push_back("cycle " + std::to_string(i + 1) + ": reconnected " + std::to_string(c.reconnect_s) +
                               " s after the port returned");
        if (c.caption_after_loss != QLatin1String("Start"))
            problems.push_back("cycle " + std::to_string(i + 1) + ": the button said " +
                               c.caption_after_loss.toStdString() + " after the loss");
    }
    const int n = static_cast<int>(cycles.size());
    if (n < opt_.replug_cycles) problems.push_back("only " + std::to_string(n) + " cycles completed");
    // A leak grows with the cycles; Qt and the simulator's process may hold
    // a descriptor or two less at some moments than at others.
    if (n > 0 && fds_max > cycles.front().descriptors)
        problems.push_back("more descriptors open in a later cycle than after the first");
    if (n > 0 && fds_end > cycles.front().descriptors) problems.push_back("more descriptors open at the end");
    const double growth = mb(end.rss_kb - rss_first);
    if (n > 0 && growth > kGrowthLimitMb) problems.push_back("the resident memory grew");
    if (!dialogs_.all.isEmpty()) problems.push_back("a box was shown");

    std::printf("Soak run: pulled and re-plugged cable\n=====================================\n");
    std::printf("minutes run:           %.1f\n", minutes);
    std::printf("cycles:                %d (streaming 0.5-1.5 s, cable out 0.2-0.6 s; all eight channels, 115200 "
                "baud pacing, a noise byte before every frame, event frames)\n", n);
    std::printf("bytes sent / received: %lld / %lld (before the last loss)\n", sent_total,
                n ? cycles.back().received_before_loss : 0LL);
    std::printf("bytes lost before a loss: %lld in total; %d of %d cycles lost none\n", lost_total, lossless, n);
    std::printf("reconnected within 1 s of the port's return: %d of %d (mean %.3f s, worst %.3f s)\n", in_time, n,
                n ? sum / n : 0.0, worst);
    std::printf("open descriptors:      %d after cycle 1, %d to %d over the cycles, %d at the end\n",
                n ? cycles.front().descriptors : 0, n ? fds_min : 0, n ? fds_max : 0, fds_end);
    std::printf("RSS:                   %.1f MB after cycle 1, at most %.1f MB, %.1f MB at the end (%+.2f MB, limit "
                "%.1f MB)\n", mb(rss_first), mb(rss_max), mb(end.rss_kb), growth, kGrowthLimitMb);
    std::printf("boxes shown:           %lld\n", static_cast<long long>(dialogs_.all.size()));
    for (const QString& b : dialogs_.all) std::printf("  %s\n", b.toStdString().c_str());
    for (const std::string& p : problems) std::printf("! %s\n", p.c_str());
    std::printf("crashes:               0 (runner alive at the end)\n");
    std::fflush(stdout);
    form_.reset();
    return problems.empty() ? 0 : 1;
}

void Soak::report(double minutes) const {
    std::printf("Soak run\n========\n");
    std::printf("minutes run:        %.1f\n", minutes);
    std::printf("phases:             %zu (odd: clean; even: every check value corrupted, stream from the start)\n",
                phases_.size());
    std::printf("line:               115200 baud pacing, all eight channels, a noise byte before every frame, "
                "event frames\n\n");
    std::printf("phase  check values  frames sent  records stored  stream s  wraps  autosave lines  RSS MB  result\n");
    long long sent = 0, stored = 0;
    int lines = 0;
    bool all_ok = true;
    for (const Phase& p : phases_) {
        const bool ok = p.problems.empty() && p.sent == p.stored;
        all_ok = all_ok && ok;
        std::printf("%5d  %-12s  %11lld  %14lld  %8.1f  %5lld  %14d  %6.1f  %s\n", p.index,
                    p.bad_crc ? "corrupted" : "good", p.sent, p.stored, p.stream_seconds, p.wraps, p.autosave_lines,
                    mb(p.rss_end_kb), ok ? "equal" : "MISMATCH");
        for (const std::string& s : p.problems) std::printf("       ! %s\n", s.c_str());
        sent += p.sent;
        stored += p.stored;
        lines += p.autosave_lines;
    }
    std::printf("total                %11lld  %14lld                  %14d          %s\n\n", sent, stored, lines,
                sent == stored && all_ok ? "equal" : "MISMATCH");

    std::printf("autosave files:     %d VEH_WAVE.DAT line(s) of %d records, each equal to the samples sent\n", lines,
                kHistWrap);
    std::printf("peak RSS (VmHWM):   %.1f MB\n", mb(last_.hwm_kb));
    if (full_seen_) {
        const double growth = mb(last_.rss_kb - at_full_.rss_kb);
        std::printf("RSS at full:        %.1f MB (history full after %llu samples)\n", mb(at_full_.rss_kb),
                    static_cast<unsigned long long>(kHistFullSamples));
        std::printf("max RSS after full: %.1f MB\n", mb(peak_after_full_kb_));
        std::printf("final RSS:          %.1f MB (final - at full: %+.2f MB, limit %.1f MB: %s)\n", mb(last_.rss_kb),
                    growth, kGrowthLimitMb, growth <= kGrowthLimitMb ? "ok" : "GROWTH");
    } else {
        std::printf("RSS at full:        never: the history never filled, growth not judged (run longer)\n");
        std::printf("final RSS:          %.1f MB\n", mb(last_.rss_kb));
    }

    std::map<QString, int> boxes;
    for (const QString& b : dialogs_.all) ++boxes[b];
    std::printf("boxes shown:        %lld", static_cast<long long>(dialogs_.all.size()));
    std::printf(" (expected: %d timeout message(s), one per Start with corrupted answers)\n", expected_timeouts_);
    for (const auto& [text, n] : boxes)
        std::printf("  %4d x %s\n", n, text.toStdString().c_str());
    std::printf("crashes:            0 (runner alive at the end)\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Options opt;
    if (!parse(argc, argv, opt)) {
        std::fprintf(stderr, "usage: soak_runner [--minutes M] [--phase-seconds S>=10] [--sim PATH] [--rss-log FILE] [--replug N]\n");
        return 2;
    }
    QApplication app(argc, argv);

    g_heartbeat_ms = now_ms();
    // The watchdog: a window thread that stops turning its event loop for
    // 20 s is hung; abort, so that the run ends and is reported.
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (now_ms() - g_heartbeat_ms.load() > 20000) {
                std::fprintf(stderr, "soak: the window thread has not run for 20 s: hang\n");
                if (const qint64 pid = g_sim_pid.load()) ::kill(static_cast<pid_t>(pid), SIGKILL);
                std::abort();
            }
        }
    }).detach();

    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "soak: no temporary directory\n");
        return 2;
    }
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(work.path());
    int rc = 0;
    {
        Soak soak(opt, work.path());
        rc = opt.replug_cycles > 0 ? soak.run_replug() : soak.run();
    }
    QDir::setCurrent(old_cwd);
    return rc;
}
