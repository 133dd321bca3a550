// loopctl: the detector from the command line, on the same session core as
// the window. See --help and the README.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "link/make_serial_port.h"
#include "link/port_list.h"
#include "loopclient_version.h"
#include "tools/loopctl/args.h"
#include "tools/loopctl/commands.h"
#include "tools/loopctl/fleet.h"
#include "tools/loopctl/input_file.h"
#include "tools/loopctl/loopctl.h"
#include "tools/loopctl/params_json.h"
#include "tools/loopctl/recording_port.h"
#include "tools/loopctl/scheduler.h"
#include "wave/wave_file.h"

volatile std::sig_atomic_t g_stop = 0;

namespace {

const char kHelp[] =
    "usage: loopctl [--port P]... [--ports FILE] [--jobs N] [--baud N] [--json] COMMAND ...\n"
    "\n"
    "The detector from the command line, on the same session as the window.\n"
    "\n"
    "Commands:\n"
    "  ports                          list the serial ports (as the window does);\n"
    "                                 with ports given, whether each of them opens\n"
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
    "                                 (many ports: IM_VEH_WAVE_<port>.DAT each)\n"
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
    "               RFC 2217 line settings) or tcp://HOST:PORT (raw TCP);\n"
    "               give it again for more detectors\n"
    "  --ports FILE the ports in FILE, one a line; \"#\" starts a comment\n"
    "  --jobs N     talk to at most N detectors at once, 1 to 1024 (default: all)\n"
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
    "  7 file error       1 any other failure\n"
    "\n"
    "Many detectors (--port given more than once, or --ports): every command but\n"
    "view, record and replay runs on all of them at once, each on its own port\n"
    "and session. Each output line starts with the detector's port (\"PORT: \"),\n"
    "the lines of one detector together and the detectors in the order given;\n"
    "a last line says \"N of M detectors: ok\". With --json the output is one\n"
    "array of {port, status, exit_status, result}, status \"ok\" or why it\n"
    "failed. A capture writes one file per detector, named after its port. The\n"
    "exit status is 0 when every detector succeeded, else the status of the\n"
    "first detector in the order given that failed.\n";

int usage(const std::string& text) {
    std::fprintf(stderr, "loopctl: %s\nTry 'loopctl --help'.\n", text.c_str());
    return exit_usage;
}

// ---- command line ---------------------------------------------------------------

struct Args {
    std::vector<std::string> words;            // command and its arguments
    std::map<std::string, std::string> opts;  // --name value (flags: "1")
    // --port and --ports in the order given: (true, FILE) or (false, PORT).
    std::vector<std::pair<bool, std::string>> port_sources;
};

const std::set<std::string> kValueOpts = {"--port", "--ports", "--jobs", "--baud", "--seconds",
                                          "--mask", "--out",   "--speed", "--y-scale"};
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
            if (w == "--port" || w == "--ports") a.port_sources.emplace_back(w == "--ports", argv[i]);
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

// The detectors a command runs on, in the order given.
struct Ports {
    std::vector<std::string> names;
    bool fleet = false;  // many, or from a file: told as a fleet
    int baud = 115200;
    int jobs = 0;
};

// The ports of --port and --ports; nothing after reporting why (`status`).
std::optional<Ports> ports_of(const Args& a, int& status) {
    Ports p;
    for (const auto& [is_file, value] : a.port_sources) {
        if (!is_file) {
            p.names.push_back(value);
            continue;
        }
        p.fleet = true;
        std::string error;
        const auto text = read_small_file(value, error);
        if (!text) {
            status = fail(exit_file, error);
            return std::nullopt;
        }
        const std::vector<std::string> listed = parse_port_list(*text);
        if (listed.empty()) {
            status = fail(exit_file, value + ": names no port");
            return std::nullopt;
        }
        p.names.insert(p.names.end(), listed.begin(), listed.end());
    }
    p.fleet = p.fleet || p.names.size() > 1;
    std::set<std::string> seen;
    for (const std::string& n : p.names) {
        if (n.empty()) {
            status = usage("this command needs --port P");
            return std::nullopt;
        }
        // One port, one session: a second would find it taken.
        if (!seen.insert(n).second) {
            status = usage("port " + n + " is given twice");
            return std::nullopt;
        }
    }
    if (const std::string* b = opt_text(a, "--baud")) {
        std::string error;
        const auto v = baud_option(*b, error);
        if (!v) {
            status = usage(error);
            return std::nullopt;
        }
        p.baud = *v;
    }
    p.jobs = static_cast<int>(p.names.size());
    if (const auto j = a.opts.find("--jobs"); j != a.opts.end()) {
        const auto v = parse_jobs(j->second);
        if (!v) {
            status = usage("--jobs must be a whole number from 1 to " + std::to_string(kMaxJobs));
            return std::nullopt;
        }
        p.jobs = std::min(*v, p.jobs);
    }
    return p;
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

// The command on every detector, at most `jobs` at once, on one event loop.
int run_fleet(const Ports& p, const CommandArgs& c) {
    Scheduler sched;
    FleetReport report(p.names, p.fleet, c.json);
    CaptureProgress progress(static_cast<int>(p.names.size()));
    const std::vector<std::string> files =
        p.fleet ? capture_file_names(p.names) : std::vector<std::string>{kSaveNowFileName};
    // A detector's session lives while its command runs, and goes (with
    // its port) as soon as it has ended.
    std::vector<std::unique_ptr<Session>> sessions(p.names.size());
    sched.run(
        static_cast<int>(p.names.size()), p.jobs,
        [&](int i) {
            const auto k = static_cast<std::size_t>(i);
            sessions[k] = std::make_unique<Session>(sched, make_serial_port());
            return run_command(*sessions[k], p.names[k], p.baud, c, files[k], progress, i);
        },
        [&](int i, int status) {
            const auto k = static_cast<std::size_t>(i);
            DetectorResult r = std::move(sessions[k]->result);
            r.status = status;
            sessions[k].reset();
            report.finished(i, std::move(r));
        });
    return report.end();
}

int run_record(const Ports& p, const QString& file_path, std::optional<double> seconds, const QString& out,
               std::optional<std::uint8_t> start_wave) {
    QFile file(file_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(exit_file, "cannot write " + file_path.toStdString() + ": " + file.errorString().toStdString());
    Scheduler sched;
    auto rec = std::make_unique<RecordingPort>(make_serial_port(), &file);
    RecordingPort* recorder = rec.get();
    Session s(sched, std::move(rec));
    FleetReport report(p.names, false, false);
    const qint64 total_ms = seconds ? static_cast<qint64>(*seconds * 1000) : -1;
    sched.run(
        1, 1, [&](int) { return run_record(s, recorder, file, p.names[0], p.baud, total_ms, out, start_wave); },
        [&](int i, int status) {
            s.result.status = status;
            report.finished(i, std::move(s.result));
        });
    return report.end();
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
    // The options of a command that talks to detectors, and its own.
    auto allow = [&](std::initializer_list<const char*> own) -> std::string {
        for (const auto& [k, v] : a.opts) {
            bool ok = k == "--port" || k == "--ports" || k == "--jobs" || k == "--baud";
            for (const char* n : own) ok = ok || k == n;
            if (!ok) return k + " does not apply to " + cmd;
        }
        return {};
    };
    auto allow_only = [&](std::initializer_list<const char*> names) -> std::string {
        for (const auto& [k, v] : a.opts) {
            bool ok = false;
            for (const char* n : names) ok = ok || k == n;
            if (!ok) return k + " does not apply to " + cmd;
        }
        return {};
    };
    std::string bad;
    int status = exit_ok;

    if ((cmd == "record" || cmd == "replay") && !kRecordAndReplay)
        return usage(cmd + " is for POSIX systems only: replay plays onto a pseudo-terminal");
    if (cmd == "view") {
        if (nargs != 1 || !(bad = allow_only({"--out", "--y-scale"})).empty())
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
        if (nargs != 1 || !(bad = allow_only({"--speed"})).empty())
            return usage(nargs != 1 ? "usage: loopctl replay FILE [--speed X]" : bad);
        std::optional<double> speed = 1.0;
        if (const std::string* t = opt_text(a, "--speed"); t && !(speed = speed_option(*t, bad))) return usage(bad);
        return replay_main(QString::fromLocal8Bit(a.words[1].c_str()), *speed);
    }

    // The rest talk to detectors.
    if (cmd == "ports") {
        if (nargs || !(bad = allow({"--json"})).empty()) return usage(nargs ? "ports takes no argument" : bad);
        if (a.port_sources.empty()) {
            if (a.opts.count("--baud") || a.opts.count("--jobs"))
                return usage("--baud and --jobs apply to ports only with --port or --ports");
            return cmd_ports(a);
        }
    } else if (cmd == "version" || cmd == "frequency") {
        if (nargs || !(bad = allow({"--json"})).empty()) return usage(nargs ? cmd + " takes no argument" : bad);
    } else if (cmd == "params") {
        const bool get = nargs == 1 && a.words[1] == "get";
        const bool set = nargs == 2 && a.words[1] == "set";
        if (!get && !set)
            return usage("usage: loopctl --port P params get [--json] | params set [--dry-run] FILE.json");
        if (!(bad = get ? allow({"--json"}) : allow({"--dry-run"})).empty()) return usage(bad);
    } else if (cmd == "capture") {
        if (nargs || !(bad = allow({"--json", "--seconds", "--mask", "--out"})).empty())
            return usage(nargs ? "capture takes no argument besides its options" : bad);
    } else if (cmd == "record") {
        if (nargs != 1 || !(bad = allow_only({"--port", "--ports", "--baud", "--seconds", "--out", "--start-wave",
                                               "--mask"}))
                              .empty())
            return usage(nargs != 1 ? "usage: loopctl --port P record FILE [--seconds N] [--out DIR] [--start-wave]"
                                    : bad);
        if (a.opts.count("--mask") && !a.opts.count("--start-wave")) return usage("--mask needs --start-wave");
    } else {
        return usage("unknown command " + cmd);
    }
    if (a.port_sources.empty()) return usage("this command needs --port P");
    const auto ports = ports_of(a, status);
    if (!ports) return status;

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
        // One recording is the bytes of one line.
        if (ports->names.size() != 1) return usage("record takes one port");
        const auto start_wave = a.opts.count("--start-wave") ? std::optional<std::uint8_t>(mask) : std::nullopt;
        return run_record(*ports, QString::fromLocal8Bit(a.words[1].c_str()), secs, out, start_wave);
    }

    CommandArgs c;
    c.cmd = cmd;
    c.json = a.opts.count("--json") > 0;
    c.dry_run = a.opts.count("--dry-run") > 0;
    c.seconds = secs.value_or(0);
    c.mask = mask;
    c.out_dir = out.isEmpty() ? QDir::currentPath() : out;
    // A parameter file is checked whole before any port is even opened.
    if (cmd == "params" && a.words[1] == "set") {
        std::string error;
        const auto text = read_small_file(a.words[2], error);
        if (!text) return fail(exit_file, error);
        c.params_file = parse_params_file(*text, error);
        if (!c.params_file) return fail(exit_file, a.words[2] + ": " + error);
    }
    if (cmd == "capture" && !secs) return usage("capture needs --seconds N");
    return run_fleet(*ports, c);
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
