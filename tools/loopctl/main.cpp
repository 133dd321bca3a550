// loopctl: the detector from the command line, on the same session core as
// the window. See --help and the README.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "device/queries.h"
#include "link/make_serial_port.h"
#include "link/port_list.h"
#include "loopclient_version.h"
#include "session/client_core.h"
#include "session/stream_stop.h"
#include "tools/loopctl/args.h"
#include "tools/loopctl/cli_view.h"
#include "tools/loopctl/loopctl.h"
#include "tools/loopctl/params_json.h"
#include "tools/loopctl/recording_port.h"
#include "wave/wave_file.h"

volatile std::sig_atomic_t g_stop = 0;

namespace {

const char kHelp[] =
    "usage: loopctl [--port P] [--baud N] [--json] COMMAND ...\n"
    "\n"
    "The detector from the command line, on the same session as the window.\n"
    "\n"
    "Commands:\n"
    "  ports                          list the serial ports (as the window does)\n"
    "  version                        the detector's firmware version\n"
    "  frequency                      the oscillation frequency of each loop (Hz)\n"
    "  params get                     the loop-pair and general parameters\n"
    "  params set FILE.json           check FILE, write it, read back, print the\n"
    "                                 difference; 0 only when the detector holds FILE\n"
    "  params set --dry-run FILE.json check FILE, read the detector, print what a\n"
    "                                 write would change; writes nothing\n"
    "  capture --seconds N [--mask 0xFF] [--out DIR]\n"
    "                                 stream the waveforms for N seconds and save\n"
    "                                 them as DIR/<yyyy-mm-dd>/IM_VEH_WAVE.DAT\n"
    "  view FILE.DAT [--out page.png] [--y-scale 0.2|0.4|0.6|0.8|1]\n"
    "                                 draw a waveform file, one PNG per plot page\n"
    "  record FILE [--seconds N] [--out DIR] [--start-wave [--mask 0xFF]]\n"
    "                                 save the received bytes with their times\n"
    "                                 (until N seconds, Ctrl-C or the port closes);\n"
    "                                 --start-wave starts the waveform output first\n"
    "                                 and stops it at the end; POSIX only\n"
    "  replay FILE [--speed X]        play a recording onto a new pseudo-terminal,\n"
    "                                 whose path is printed first; POSIX only\n"
    "\n"
    "Options:\n"
    "  --port P     serial port (a name from `loopctl ports`, or a device path),\n"
    "               or a detector on the network: rfc2217://HOST:PORT (telnet with\n"
    "               RFC 2217 line settings) or tcp://HOST:PORT (raw TCP)\n"
    "  --baud N     4800, 9600, 19200, 38400, 57600 or 115200 (default 115200)\n"
    "  --json       print JSON instead of text (ports, version, frequency,\n"
    "               params get, capture)\n"
    "  --version    print the version and exit\n"
    "\n"
    "Commands that need a quiet detector (version, frequency, params) stop a\n"
    "running waveform stream first. A lost port (cable pulled, adapter removed)\n"
    "ends every command at once with status 3.\n"
    "\n"
    "Exit status:\n"
    "  0 success          2 usage                   3 port cannot be opened or lost\n"
    "  4 time-out         5 incompatible detector   6 refused by the detector\n"
    "  7 file error       1 any other failure\n";

int usage(const std::string& text) {
    std::fprintf(stderr, "loopctl: %s\nTry 'loopctl --help'.\n", text.c_str());
    return exit_usage;
}

std::string one_line(const std::string& text) {
    QString t = QString::fromStdString(text);
    t.replace(QLatin1String("\r\n\r\n"), QLatin1String(" "));
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t.toStdString();
}

void print_json(const QJsonObject& o) {
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stdout);
}

// ---- command line ---------------------------------------------------------------

struct Args {
    std::vector<std::string> words;            // command and its arguments
    std::map<std::string, std::string> opts;  // --name value (flags: "1")
};

const std::set<std::string> kValueOpts = {"--port", "--baud", "--seconds", "--mask", "--out", "--speed", "--y-scale"};
const std::set<std::string> kFlagOpts = {"--json", "--help", "-h", "--version", "--dry-run", "--start-wave"};

std::optional<Args> parse_args(int argc, char** argv, std::string& error) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (kFlagOpts.count(w)) {
            a.opts[w == "-h" ? "--help" : w] = "1";
        } else if (kValueOpts.count(w)) {
            if (i + 1 >= argc) {
                error = w + " needs a value";
                return std::nullopt;
            }
            a.opts[w] = argv[++i];
        } else if (w.size() > 1 && w[0] == '-') {
            error = "unknown option " + w;
            return std::nullopt;
        } else {
            a.words.push_back(w);
        }
    }
    return a;
}

// The text of option `name`, if given.
const std::string* opt_text(const Args& a, const char* name) {
    const auto it = a.opts.find(name);
    return it == a.opts.end() ? nullptr : &it->second;
}

// ---- the session --------------------------------------------------------------------

class Session {
public:
    explicit Session(std::unique_ptr<SerialPort> p) : port_(std::move(p)) {
        core = std::make_unique<ClientCore>(port_.get(), &view);
        // A lost port ends the command; a script decides whether to retry.
        core->set_auto_reconnect(false);
        view.core = core.get();
        view.changed = [this] {
            if (loop_) loop_->quit();
        };
        QObject::connect(core.get(), &ClientCore::command_ended, core.get(), [this](const Outcome& o) {
            ended_.push_back(o);
            if (loop_) loop_->quit();
        });
    }
    ~Session() {
        if (core->connected()) core->disconnect_port();
        // The core lets go of the port's receivers as it goes: it must go
        // before the port.
        core.reset();
    }

    CliView view;
    std::unique_ptr<ClientCore> core;
    SerialPort* port() { return port_.get(); }

    // Opens the port; an exit status.
    int connect(const std::string& name, int baud) {
        core->select_port(name);
        core->select_baud(baud);
        ended_.clear();
        core->connect_port();
        if (ended_.empty() || ended_.front().ok()) return exit_ok;
        const Outcome& o = ended_.front();
        if (o.result != Result::open_failed) return fail(exit_port, "cannot open " + name + ": not a serial port name");
        // The port's own text usually names the port already.
        const std::string text = one_line(o.detail);
        return fail(exit_port, text.find(name) != std::string::npos ? text : "cannot open " + name + ": " + text);
    }

    // Runs the event loop until `done` holds, the deadline passes or a stop
    // signal comes; whether `done` held.
    bool run_until(const std::function<bool()>& done, int deadline_ms) {
        if (done()) return true;
        QEventLoop loop;
        loop_ = &loop;
        QTimer tick;
        tick.setInterval(20);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (done() || g_stop || clock.elapsed() >= deadline_ms) loop.quit();
        });
        tick.start();
        while (!done() && !g_stop && clock.elapsed() < deadline_ms) loop.exec();
        loop_ = nullptr;
        return done();
    }

    // Does `action` and waits for the outcome of the command it starts.
    // Every command ends in one: the transaction time-out of the session
    // sees to that within about two seconds per request. A lost port ends
    // the command, whatever else happened on the way. With `stream_refuses`,
    // a stream that begins while the command waits ends it as refused: a
    // streaming detector answers no command.
    std::optional<Outcome> command(Command what, const std::function<void()>& action, bool stream_refuses = false) {
        ended_.clear();
        const bool streaming = core->wave_running();
        action();
        const auto began = [&] { return stream_refuses && !streaming && core->wave_running(); };
        if (!run_until([&] { return !ended_.empty() || lost() || began(); }, kStepDeadlineMs)) return std::nullopt;
        if (lost()) return Outcome{what, Result::port_lost};
        if (!ended_.empty()) return ended_.front();
        return Outcome{what, Result::refused_while_streaming};
    }

    bool lost() const { return !core->connected() && !core->lost_reason().isEmpty(); }
    int lost_status() const { return fail(exit_port, "the port was lost: " + core->lost_reason().toStdString()); }

    // A detector that streams waveforms refuses commands: it is told to
    // stop, and the frames it had under way are let pass, before the
    // command goes out. An exit status.
    int make_quiet() {
        ClientCore& c = *core;
        // A streaming detector sends a sample frame every few milliseconds:
        // listen a moment before the first command, so that a stream is
        // stopped before the command rather than found under it.
        if (!listened_) {
            listened_ = true;
            run_until([&] { return c.wave_active() || lost(); }, kListenMs);
        }
        if (lost()) return lost_status();
        if (!c.wave_running() && !c.wave_active()) return exit_ok;
        // Whatever a stream interrupted is started afresh afterwards.
        c.end_transactions();
        const StreamStop r = stop_stream(c, kStopAckMs);
        if (lost()) return lost_status();
        if (run_until([&] { return !c.wave_active() || lost(); }, kQuietDeadlineMs) && !lost()) return exit_ok;
        if (lost()) return lost_status();
        return fail(exit_refused, r == StreamStop::stopped
                                      ? "the detector still streams waveforms after acknowledging the stop request"
                                      : "the detector still streams waveforms: no answer to the stop request");
    }

    // A user command of the parameter tab (17, 36, 37, 40, 41, 51) with its
    // version check: its outcome, whatever it is, or empty after reporting
    // what stopped it before it had one (`status`).
    std::optional<Outcome> run_user_command(std::uint8_t code, int& status) {
        for (int attempt = 0;; ++attempt) {
            if ((status = make_quiet())) return std::nullopt;
            const auto o = command(command_of(code), [&] { core->vds_all_cmd_handle(code); }, true);
            if (!o) {
                status = g_stop ? fail(exit_other, "interrupted") : fail(exit_timeout, "no answer from the detector");
                return std::nullopt;
            }
            // A stream that began under the command: stop it, then once more.
            if (o->result == Result::refused_while_streaming && attempt == 0) continue;
            return o;
        }
    }

    // The same, as an exit status.
    int user_command(std::uint8_t code) {
        int status = exit_ok;
        const auto o = run_user_command(code, status);
        if (!o) return status;
        return o->ok() ? exit_ok : failure(*o);
    }

    // The exit status and the line for a command that ended in failure.
    int failure(const Outcome& o) const {
        switch (o.result) {
        case Result::ok: return exit_ok;
        case Result::port_lost: return lost_status();
        case Result::timed_out: return fail(exit_timeout, "time-out: the detector did not answer");
        case Result::incompatible_version:
            return fail(exit_incompatible, "incompatible detector: not of the kind this client serves");
        case Result::refused_by_detector: {
            char status[8];
            std::snprintf(status, sizeof status, "0x%02X", o.detector_status);
            return fail(exit_refused, std::string("refused by the detector (status ") + status + ")" +
                                          (o.detector_status == ack_verify_error ? ": the block did not verify"
                                                                                 : ": its flash was not written"));
        }
        case Result::refused_while_streaming:
            return fail(exit_refused, "the detector streams waveforms and goes on after the stop request");
        case Result::not_connected:
        case Result::send_failed: return fail(exit_port, "the port failed: the request could not be sent");
        case Result::open_failed: return fail(exit_port, "the port cannot be opened: " + one_line(o.detail));
        case Result::bad_port_name: return fail(exit_port, "not a serial port name");
        case Result::file_error: return fail(exit_file, one_line(o.detail));
        default: return fail(exit_other, std::string(command_name(o.command)) + ": " + result_name(o.result));
        }
    }

private:
    static constexpr int kStepDeadlineMs = 15000;
    // How long a stop request may take to be acknowledged, and the stream
    // to fall silent after it (the session needs 1.1 s of silence).
    static constexpr int kStopAckMs = 2500;
    static constexpr int kQuietDeadlineMs = 3000;
    static constexpr int kListenMs = 300;
    bool listened_ = false;
    std::unique_ptr<SerialPort> port_;
    QEventLoop* loop_ = nullptr;
    // Outcomes told since the current command began.
    std::vector<Outcome> ended_;
};

struct PortArgs {
    std::string name;
    int baud = 115200;
};

std::optional<PortArgs> port_args(const Args& a, int& status) {
    PortArgs p;
    const auto it = a.opts.find("--port");
    if (it == a.opts.end() || it->second.empty()) {
        status = usage("this command needs --port P");
        return std::nullopt;
    }
    p.name = it->second;
    if (const std::string* b = opt_text(a, "--baud")) {
        std::string error;
        const auto v = baud_option(*b, error);
        if (!v) {
            status = usage(error);
            return std::nullopt;
        }
        p.baud = *v;
    }
    return p;
}

// Writes the records as one line of "IM_VEH_WAVE.DAT" under `dir`; the
// path written, or empty after reporting the failure.
QString save_samples(const std::vector<SampleRecord>& samples, const QString& dir, int& status) {
    if (!QDir().mkpath(dir)) {
        status = fail(exit_file, "cannot create " + dir.toStdString());
        return {};
    }
    const QString base = wave_base_dir(dir);
    const QDate today = QDate::currentDate();
    std::string line;
    append_record_line(line, samples.data(), static_cast<int>(samples.size()));
    const std::string err = write_wave_file(base, today, kSaveNowFileName, line);
    if (!err.empty()) {
        status = fail(exit_file, err);
        return {};
    }
    return day_folder_path(base, today) + QDir::separator() + QLatin1String(kSaveNowFileName);
}

// ---- commands ---------------------------------------------------------------------------

int cmd_ports(const Args& a) {
    const QStringList names = serial_port_names();
    if (a.opts.count("--json")) {
        QJsonArray arr;
        for (const QString& n : names) arr.append(n);
        std::fputs(QJsonDocument(arr).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        for (const QString& n : names) std::printf("%s\n", n.toLocal8Bit().constData());
    }
    return exit_ok;
}

int cmd_version(Session& s, const Args& a) {
    int status = exit_ok;
    const auto o = s.run_user_command(cmd_get_version, status);
    if (!o) return status;
    // The window shows the version of any detector; a script is told by the
    // status that this one is not served.
    const bool compatible = o->ok();
    if (!compatible && o->result != Result::incompatible_version) return s.failure(*o);
    const DeviceVersion& v = *o->get<DeviceVersion>();
    if (a.opts.count("--json")) {
        QJsonArray bytes;
        for (const auto b : v) bytes.append(b);
        print_json({{"version", bytes}, {"text", s.view.memo}, {"compatible", compatible}});
    } else {
        std::printf("%s\n", s.view.memo.toLocal8Bit().constData());
    }
    return compatible ? exit_ok : s.failure(*o);
}

int cmd_frequency(Session& s, const Args& a) {
    int status = exit_ok;
    const auto o = s.run_user_command(cmd_get_loop_info, status);
    if (!o) return status;
    if (!o->ok()) return s.failure(*o);
    const LoopFrequencies& hz = *o->get<LoopFrequencies>();
    if (a.opts.count("--json")) {
        QJsonObject j;
        for (std::size_t c = 0; c < 8; ++c) j.insert(QStringLiteral("CH%1").arg(c + 1), hz[c]);
        print_json({{"frequency_hz", j}, {"text", s.view.memo}});
    } else {
        std::printf("%s\n", s.view.memo.toLocal8Bit().constData());
    }
    return exit_ok;
}

int read_both(Session& s) {
    s.view.loop_pairs_read.reset();
    s.view.general_read.reset();
    if (const int st = s.user_command(cmd_get_dual_loop_param)) return st;
    if (const int st = s.user_command(cmd_get_others_param)) return st;
    return exit_ok;
}

int cmd_params_get(Session& s, const Args& a) {
    if (const int st = read_both(s)) return st;
    if (a.opts.count("--json"))
        print_json(params_to_json(*s.view.loop_pairs_read, *s.view.general_read));
    else
        std::fputs(params_table(*s.view.loop_pairs_read, *s.view.general_read).c_str(), stdout);
    return exit_ok;
}

int cmd_params_set(Session& s, const ParamsFile& file) {
    // As a user of the window would: read what the detector holds, change
    // the fields the file names, write, then read back.
    if (const int st = read_both(s)) return st;
    apply_general_fields(file.general_fields, s.view.general_form);
    apply_loop_fields(file.loop_fields, s.view.loop_form);
    if (!file.general_fields.empty())
        if (const int st = s.user_command(cmd_set_others_param)) return st;
    if (!file.loop_fields.empty())
        if (const int st = s.user_command(cmd_set_dual_loop_param)) return st;
    if (const int st = read_both(s)) return st;
    int differ = 0;
    std::fputs(params_diff(file, *s.view.loop_pairs_read, *s.view.general_read, differ).c_str(), stdout);
    const std::size_t fields = file.loop_fields.size() + file.general_fields.size();
    std::printf("%zu field(s) written, %d differ\n", fields, differ);
    if (file.rs485_ignored)
        std::fputs("  (general.rs485_data_output is not written: the window keeps what the detector holds)\n", stdout);
    if (differ > 0)
        return fail(exit_refused, "the detector holds " + std::to_string(differ) + " value(s) other than the file");
    return exit_ok;
}

int cmd_params_dry_run(Session& s, const ParamsFile& file) {
    if (const int st = read_both(s)) return st;
    int changes = 0;
    std::fputs(params_changes(file, *s.view.loop_pairs_read, *s.view.general_read, changes).c_str(), stdout);
    std::printf("%d of %zu field(s) would change; nothing was written\n", changes,
                file.loop_fields.size() + file.general_fields.size());
    if (file.rs485_ignored)
        std::fputs("  (general.rs485_data_output is not written: the window keeps what the detector holds)\n", stdout);
    return exit_ok;
}

class Progress {
public:
    Progress() : tty_(stderr_is_terminal()) {}
    // Lines on a terminal overwrite each other; elsewhere one a second.
    int interval_ms() const { return tty_ ? 200 : 1000; }
    void show(const std::string& text) {
        if (tty_) std::fprintf(stderr, "\r%s\033[K", text.c_str());
        else std::fprintf(stderr, "%s\n", text.c_str());
        shown_ = true;
    }
    void end() {
        if (tty_ && shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool tty_;
    bool shown_ = false;
};

std::string lost_text(const ClientCore& core, std::uint64_t bad_at_start) {
    std::string t = "frames lost " + std::to_string(core.store().samples_bad - bad_at_start);
    if (core.rx_dropped() > 0) t += " (+" + std::to_string(core.rx_dropped()) + " bytes dropped)";
    return t;
}

int cmd_capture(Session& s, const Args& a, double seconds, std::uint8_t mask, const QString& out) {
    ClientCore& core = *s.core;
    s.view.channel_mask = mask;
    // A detector that already streams is stopped first, so that the start
    // below carries this mask.
    if (core.wave_running()) {
        const auto st = s.command(Command::wave_stop, [&] { core.wave_start_stop(); });
        if (!st) return fail(exit_timeout, "no answer to the stop request");
        if (!st->ok()) return s.failure(*st);
    }
    const auto started = s.command(Command::wave_start, [&] { core.wave_start_stop(); });
    if (!started) return g_stop ? fail(exit_other, "interrupted") : fail(exit_timeout, "no answer to the start request");
    if (!started->ok()) return s.failure(*started);

    const std::uint64_t bad0 = core.store().samples_bad;
    Progress progress;
    QElapsedTimer clock;
    clock.start();
    const qint64 total_ms = static_cast<qint64>(seconds * 1000);
    while (!g_stop && !s.lost() && clock.elapsed() < total_ms) {
        const qint64 next = std::min(total_ms, (clock.elapsed() / progress.interval_ms() + 1) * progress.interval_ms());
        s.run_until([&] { return clock.elapsed() >= next || s.lost(); }, static_cast<int>(next - clock.elapsed()) + 50);
        const qint64 left = std::max<qint64>(0, (total_ms - clock.elapsed() + 999) / 1000);
        progress.show("samples " + std::to_string(s.view.samples.size()) + ", " + lost_text(core, bad0) + ", " +
                      std::to_string(left) + " s left");
    }
    progress.end();
    // Nothing to stop and nothing to save: the samples went with the port.
    if (s.lost()) return s.lost_status();

    // The detector streams until it is told to stop.
    int status = exit_ok;
    const auto stopped = s.command(Command::wave_stop, [&] { core.wave_start_stop(); });
    if (!stopped) status = fail(exit_timeout, "no answer to the stop request");
    else if (!stopped->ok()) status = s.failure(*stopped);

    if (s.view.samples.empty()) return status ? status : fail(exit_timeout, "no sample frame received");
    int save_status = exit_ok;
    const QString path = save_samples(s.view.samples, out, save_status);
    if (save_status) return save_status;
    const auto n = static_cast<qint64>(s.view.samples.size());
    const auto lost = static_cast<qint64>(core.store().samples_bad - bad0);
    if (a.opts.count("--json"))
        print_json({{"file", path}, {"samples", n}, {"frames_lost", lost}, {"mask", mask}});
    else
        std::printf("%s: %lld samples, %lld frames lost\n", path.toLocal8Bit().constData(), static_cast<long long>(n),
                    static_cast<long long>(lost));
    return status;
}

int cmd_record(const PortArgs& pa, const QString& file_path, std::optional<double> seconds, const QString& out,
               std::optional<std::uint8_t> start_wave) {
    QFile file(file_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(exit_file, "cannot write " + file_path.toStdString() + ": " + file.errorString().toStdString());
    auto rec = std::make_unique<RecordingPort>(make_serial_port(), &file);
    RecordingPort* recorder = rec.get();
    Session s(std::move(rec));
    if (const int st = s.connect(pa.name, pa.baud)) return st;
    if (start_wave) {
        // A detector sends samples only when told to: the recording then
        // holds a waveform to replay.
        s.view.channel_mask = *start_wave;
        const auto started = s.command(Command::wave_start, [&] { s.core->wave_start_stop(); });
        if (!started) return fail(exit_timeout, "no answer to the start request");
        if (!started->ok()) return s.failure(*started);
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 total_ms = seconds ? static_cast<qint64>(*seconds * 1000) : -1;
    bool lost = false;
    s.run_until(
        [&] {
            lost = s.lost();
            return lost || !recorder->write_error.empty() || (total_ms >= 0 && clock.elapsed() >= total_ms);
        },
        total_ms >= 0 ? static_cast<int>(total_ms) + 1000 : std::numeric_limits<int>::max());
    // Left streaming, the detector would go on sending to whoever comes
    // next. After Ctrl-C the stop goes out without waiting for its answer.
    if (start_wave && !lost && s.core->wave_running()) {
        const auto stopped = s.command(Command::wave_stop, [&] { s.core->wave_start_stop(); });
        if (!g_stop && (!stopped || !stopped->ok()))
            std::fprintf(stderr, "loopctl: the detector did not confirm the stop of the waveform output\n");
    }
    if (!lost) s.core->disconnect_port();
    file.close();
    if (!recorder->write_error.empty())
        return fail(exit_file, "cannot write " + file_path.toStdString() + ": " + recorder->write_error);
    std::printf("%s: %lld bytes in %.1f s, %lld samples%s\n", file_path.toLocal8Bit().constData(),
                static_cast<long long>(recorder->bytes_recorded), clock.elapsed() / 1000.0,
                static_cast<long long>(s.view.samples.size()), lost ? " (the port was lost)" : "");
    if (!out.isEmpty() && !s.view.samples.empty()) {
        int status = exit_ok;
        const QString path = save_samples(s.view.samples, out, status);
        if (status) return status;
        std::printf("%s: %zu samples\n", path.toLocal8Bit().constData(), s.view.samples.size());
    }
    return lost ? s.lost_status() : exit_ok;
}

int run(const Args& a) {
    if (a.opts.count("--help")) {
        std::fputs(kHelp, stdout);
        return exit_ok;
    }
    if (a.opts.count("--version")) {
        std::printf("loopctl %s\n", LOOPCLIENT_VERSION);
        return exit_ok;
    }
    if (a.words.empty()) return usage("no command given");
    const std::string cmd = a.words[0];
    const std::size_t nargs = a.words.size() - 1;
    auto allow = [&](std::initializer_list<const char*> names) -> std::string {
        for (const auto& [k, v] : a.opts) {
            bool ok = false;
            for (const char* n : names) ok = ok || k == n;
            if (!ok) return k + " does not apply to " + cmd;
        }
        return {};
    };
    std::string bad;
    int status = exit_ok;

    if (cmd == "ports") {
        if (nargs || !(bad = allow({"--json"})).empty()) return usage(nargs ? "ports takes no argument" : bad);
        return cmd_ports(a);
    }
    if ((cmd == "record" || cmd == "replay") && !kRecordAndReplay)
        return usage(cmd + " is for POSIX systems only: replay plays onto a pseudo-terminal");
    if (cmd == "view") {
        if (nargs != 1 || !(bad = allow({"--out", "--y-scale"})).empty())
            return usage(nargs != 1 ? "usage: loopctl view FILE.DAT [--out page.png] [--y-scale X]" : bad);
        const auto o = a.opts.find("--out");
        const auto y = a.opts.find("--y-scale");
        QString scale = QStringLiteral("1");
        if (y != a.opts.end()) {
            static const std::set<std::string> kScales = {"0.2", "0.4", "0.6", "0.8", "1"};
            if (!kScales.count(y->second)) return usage("--y-scale must be 0.2, 0.4, 0.6, 0.8 or 1");
            scale = QString::fromStdString(y->second);
        }
        return view_main(QString::fromLocal8Bit(a.words[1].c_str()),
                         o == a.opts.end() ? QString() : QString::fromLocal8Bit(o->second.c_str()), scale);
    }
    if (cmd == "replay") {
        if (nargs != 1 || !(bad = allow({"--speed"})).empty())
            return usage(nargs != 1 ? "usage: loopctl replay FILE [--speed X]" : bad);
        std::optional<double> speed = 1.0;
        if (const std::string* t = opt_text(a, "--speed"); t && !(speed = speed_option(*t, bad))) return usage(bad);
        return replay_main(QString::fromLocal8Bit(a.words[1].c_str()), *speed);
    }

    // The rest talk to a detector.
    if (cmd == "version" || cmd == "frequency") {
        if (nargs || !(bad = allow({"--port", "--baud", "--json"})).empty())
            return usage(nargs ? cmd + " takes no argument" : bad);
    } else if (cmd == "params") {
        const bool get = nargs == 1 && a.words[1] == "get";
        const bool set = nargs == 2 && a.words[1] == "set";
        if (!get && !set)
            return usage("usage: loopctl --port P params get [--json] | params set [--dry-run] FILE.json");
        if (!(bad = get ? allow({"--port", "--baud", "--json"}) : allow({"--port", "--baud", "--dry-run"})).empty())
            return usage(bad);
    } else if (cmd == "capture") {
        if (nargs || !(bad = allow({"--port", "--baud", "--json", "--seconds", "--mask", "--out"})).empty())
            return usage(nargs ? "capture takes no argument besides its options" : bad);
    } else if (cmd == "record") {
        if (nargs != 1 || !(bad = allow({"--port", "--baud", "--seconds", "--out", "--start-wave", "--mask"})).empty())
            return usage(nargs != 1 ? "usage: loopctl --port P record FILE [--seconds N] [--out DIR] [--start-wave]"
                                    : bad);
        if (a.opts.count("--mask") && !a.opts.count("--start-wave")) return usage("--mask needs --start-wave");
    } else {
        return usage("unknown command " + cmd);
    }
    const auto pa = port_args(a, status);
    if (!pa) return status;

    std::optional<double> secs;
    if (const std::string* t = opt_text(a, "--seconds"); t && !(secs = seconds_option(*t, bad))) return usage(bad);
    const auto out_it = a.opts.find("--out");
    const QString out = out_it == a.opts.end() ? QString() : QString::fromLocal8Bit(out_it->second.c_str());

    std::uint8_t mask = 0xFF;
    if (const auto m = a.opts.find("--mask"); m != a.opts.end()) {
        bool ok = false;
        const uint v = QString::fromStdString(m->second).toUInt(&ok, 0);
        if (!ok || v > 0xFF) return usage("--mask must be a channel mask 0 to 0xFF");
        mask = static_cast<std::uint8_t>(v);
    }
    if (cmd == "record") {
        const auto start_wave = a.opts.count("--start-wave") ? std::optional<std::uint8_t>(mask) : std::nullopt;
        return cmd_record(*pa, QString::fromLocal8Bit(a.words[1].c_str()), secs, out, start_wave);
    }

    // A parameter file is checked whole before the port is even opened.
    std::optional<ParamsFile> file;
    if (cmd == "params" && a.words[1] == "set") {
        QFile f(QString::fromLocal8Bit(a.words[2].c_str()));
        if (!f.open(QIODevice::ReadOnly))
            return fail(exit_file, "cannot read " + a.words[2] + ": " + f.errorString().toStdString());
        std::string error;
        file = parse_params_file(f.readAll(), error);
        if (!file) return fail(exit_file, a.words[2] + ": " + error);
    }
    if (cmd == "capture" && !secs) return usage("capture needs --seconds N");

    Session s(make_serial_port());
    if (const int st = s.connect(pa->name, pa->baud)) return st;
    if (cmd == "version") return cmd_version(s, a);
    if (cmd == "frequency") return cmd_frequency(s, a);
    if (cmd == "params" && file && a.opts.count("--dry-run")) return cmd_params_dry_run(s, *file);
    if (cmd == "params") return file ? cmd_params_set(s, *file) : cmd_params_get(s, a);
    return cmd_capture(s, a, *secs, mask, out.isEmpty() ? QDir::currentPath() : out);
}

}  // namespace

int fail(int status, const std::string& text) {
    std::fprintf(stderr, "loopctl: %s\n", text.c_str());
    return status;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    install_stop_signals();
    std::string error;
    const auto args = parse_args(argc, argv, error);
    if (!args) return usage(error);
    const int status = run(*args);
    std::fflush(stdout);
    return status;
}
