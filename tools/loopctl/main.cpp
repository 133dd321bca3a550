// loopctl: the detector from the command line, on the same session core as
// the window. See --help and the README.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "link/baud_rates.h"
#include "link/make_serial_port.h"
#include "link/port_list.h"
#include "loopclient_version.h"
#include "text/terminal_text.h"
#include "tools/loopctl/args.h"
#include "tools/loopctl/cli_help.h"
#include "tools/loopctl/commands.h"
#include "tools/loopctl/fleet.h"
#include "tools/loopctl/input_file.h"
#include "tools/loopctl/loopctl.h"
#include "tools/loopctl/params_json.h"
#include "tools/loopctl/recording_port.h"
#include "tools/loopctl/scheduler.h"
#include "survey/history.h"
#include "tools/loopctl/history_cmd.h"
#include "tools/loopctl/survey_cmd.h"
#include "survey/verdict.h"
#include "wave/wave_file.h"

// sig_atomic_t is the type a signal handler may write while the program is running, and volatile
// makes each test of the flag read it afresh.
volatile std::sig_atomic_t g_stop = 0;

namespace {

int usage(const std::string& text) {
    std::fprintf(stderr, "loopctl: %s\nTry 'loopctl --help'.\n", printable(text).c_str());
    return exit_usage;
}

// ---- command line ---------------------------------------------------------------

// What the command line asks for, as CLI11 read and checked it.
struct Args {
    // --port and --ports in the order given: (true, FILE) or (false, PORT).
    std::vector<std::pair<bool, std::string>> port_sources;
    int baud = kDefaultBaud;
    std::optional<int> jobs;
    int connect_timeout_ms = kDefaultConnectTimeoutMs;
    int answer_timeout_ms = 0;
    bool json = false;
    std::string file;  // view, record, replay, params set
    std::optional<double> seconds;
    std::optional<std::uint8_t> mask;
    std::optional<std::string> out;
    bool dry_run = false;
    bool start_wave = false;
    double speed = 1.0;
    std::string y_scale = "1";
    SurveyArgs survey;
    std::optional<std::string> history_db, history_from;  // history init, push
};

// A CLI11 check from one of args.h's readers: the text is refused with what
// it must be; the error then names the option in front ("--baud: must be").
template <typename T>
CLI::Validator checked(std::optional<T> (*read)(const std::string&, std::string&)) {
    // CLI11 takes an empty string from a check as success and any other as the message of a
    // ValidationError, which parse() turns into a usage error.
    return CLI::Validator(
        [read](std::string& text) {
            std::string error;
            return read(text, error) ? std::string() : error;
        },
        "");
}

// An option whose value `read` checks and gives to `store`. Given twice, the
// last one counts.
template <typename T, typename Store>
CLI::Option* value_option(CLI::App* app, const char* name, std::optional<T> (*read)(const std::string&, std::string&),
                          const char* what, const std::string& help, Store store) {
    return app
        ->add_option_function<std::string>(
            name,
            [read, store](const std::string& text) {
                std::string error;
                if (const auto v = read(text, error)) store(*v);
            },
            help)
        ->check(checked(read))
        ->type_name(what)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Accepts all text, the empty one included, so that paths and names can go through value_option()
// and share its rule that the last one counts.
std::optional<std::string> any_text(const std::string& text, std::string&) { return text; }

// The end of the program's help: what holds for every command.
const char kProgramNotes[] =
    "Commands that need a quiet detector (version, frequency, params) stop a\n"
    "running waveform stream first. A read (version, frequency, params get, and\n"
    "the reads of params set and survey) that gets no answer in time is asked\n"
    "again, up to 3 times in all; a write is never sent twice. A lost port\n"
    "(cable pulled, adapter removed) ends every command at once with status 3.\n"
    "\n"
    "Exit status:\n"
    "  0 success          2 usage                   3 port cannot be opened or lost\n"
    "  4 time-out         5 incompatible detector   6 refused by the detector\n"
    "  7 file or history error (a team's database too)  1 any other failure\n"
    "  8 survey: a detector needs a visit (fault, partial, incompatible, no_answer\n"
    "    or unreachable; busy is none)\n"
    "\n"
    "Many detectors (--port given more than once, or --ports): every command but\n"
    "view, record and replay runs on all of them at once, each on its own port\n"
    "and session. Each output line starts with the detector's port (\"PORT: \"),\n"
    "the lines of one detector together and the detectors in the order given;\n"
    "a last line says \"N of M detectors: ok\". With --json the output is one\n"
    "array of {port, status, exit_status, result}, status \"ok\" or why it\n"
    "failed. A capture writes one file per detector, named after its port. The\n"
    "exit status is 0 when every detector succeeded, else the status of the\n"
    "first detector in the order given that failed.";

// The commands, each with its own options, and the program's options
// (--port, --ports, --jobs, --baud, --connect-timeout, --answer-timeout,
// --json), which may come before or after the command. Each command says
// which of the program's options it takes; CLI11 refuses the others with
// it, and the help lists them.
//
// A new command is a call of add_command (or add_group, for a command made
// of commands) in the constructor, its options added to what that returns,
// and its branch in run(). Its help, its line in the program's help, its
// "usage: ..." and the refusal of options and words it does not take all
// follow from those declarations.
class CommandLine {
public:
    // Declares the whole tree of commands. The callbacks keep `this` and a reference into
    // a.survey, and some options write straight into fields of `a`, so the object must stay where
    // it was built while argv is read.
    CommandLine();
    // Reads argv; an exit status when it is all that is to be done (help,
    // --version, a usage error), otherwise nothing and `command` says what
    // to run.
    std::optional<int> parse(int argc, char** argv);

    Args a;
    // The command as it is named in messages ("params" for both of its).
    std::string name;
    const CLI::App* command = nullptr;
    CLI::App app{"The detector from the command line, on the same session as the window.", "loopctl"};
    CLI::App *ports, *version, *frequency, *params, *params_get, *params_set, *capture, *view, *record, *replay,
        *survey, *history, *history_init, *history_push;
    CLI::Option *port_opt, *ports_opt, *jobs_opt, *baud_opt, *timeout_opt, *answer_opt, *json_opt;

private:
    // A command that takes the program's options `takes` and refuses the
    // others.
    CLI::App* add_command(CLI::App* parent, const char* name, const std::string& description,
                          std::vector<CLI::Option*> takes);
    // A command made of commands: what it takes is up to each of them.
    CLI::App* add_group(CLI::App* parent, const char* name, const std::string& description);
    std::vector<const CLI::Option*> program_options_of(const CLI::App* c) const;
    const CLI::Option* find_option(const std::string& option) const;
    std::string refusal(const CLI::ParseError& e) const;
    std::string usage_line() const;
    std::optional<int> check_rest(const std::optional<std::string>& refused);

    std::vector<CLI::Option*> program_options_;  // in the order declared
    std::map<const CLI::App*, std::vector<CLI::Option*>> takes_;
    const CLI::App* top_ = nullptr;  // the command's first word
};

CLI::App* CommandLine::add_command(CLI::App* parent, const char* n, const std::string& description,
                                   std::vector<CLI::Option*> takes) {
    CLI::App* c = add_group(parent, n, description);
    for (CLI::Option* o : program_options_)
        if (std::find(takes.begin(), takes.end(), o) == takes.end()) c->excludes(o);
    takes_[c] = std::move(takes);
    return c;
}

CLI::App* CommandLine::add_group(CLI::App* parent, const char* n, const std::string& description) {
    CLI::App* c = parent->add_subcommand(n, description);
    // The program's options may follow the command; anything neither takes
    // is collected and named in check_rest().
    c->fallthrough();
    return c;
}

std::vector<const CLI::Option*> CommandLine::program_options_of(const CLI::App* c) const {
    std::set<const CLI::Option*> taken;
    std::vector<const CLI::App*> commands = leaf_commands(c);
    if (commands.empty()) commands = {c};
    for (const CLI::App* leaf : commands)
        if (const auto it = takes_.find(leaf); it != takes_.end()) taken.insert(it->second.begin(), it->second.end());
    std::vector<const CLI::Option*> out;
    for (const CLI::Option* o : program_options_)
        if (taken.count(o)) out.push_back(o);
    return out;
}

CommandLine::CommandLine() {
    app.formatter(std::make_shared<HelpFormatter>([this](const CLI::App* c) { return program_options_of(c); }));
    app.set_help_flag("-h,--help", "print this help; after a command, that command's options");
    app.set_version_flag("--version", std::string("loopctl ") + LOOPCLIENT_VERSION, "print the version and exit");
    // Options start with "-" everywhere: on Windows a word starting with "/"
    // stays a word. Set before the commands, which take it over.
    app.allow_windows_style_options(false);
    app.allow_extras();
    app.require_subcommand(0, 1);
    app.footer(kProgramNotes);

    port_opt = app.add_option_function<std::string>(
                      "--port", [this](const std::string& v) { a.port_sources.emplace_back(false, v); },
                      "serial port (a name from `loopctl ports`, or a device path), or a detector on the network: "
                      "rfc2217://HOST:PORT (telnet with RFC 2217 line settings) or tcp://HOST:PORT (raw TCP); "
                      "give it again for more detectors")
                   ->type_name("P")
                   ->trigger_on_parse();
    ports_opt = app.add_option_function<std::string>(
                       "--ports", [this](const std::string& v) { a.port_sources.emplace_back(true, v); },
                       "the ports in FILE, one a line, each may be followed by a label (the detector's name in a "
                       "survey); \"#\" starts a comment")
                    ->type_name("FILE")
                    ->trigger_on_parse();
    jobs_opt = value_option(&app, "--jobs", &jobs_option, "N",
                            "talk to at most N detectors at once, 1 up to what the open-file limit allows (default: "
                            "1024, or that limit when it is lower)",
                            [this](int v) { a.jobs = v; });
    baud_opt = value_option(&app, "--baud", &baud_option, "N",
                            baud_list("or") + " (default " + std::to_string(kDefaultBaud) + ")",
                            [this](int v) { a.baud = v; });
    timeout_opt = value_option(&app, "--connect-timeout", &connect_timeout_option, "S",
                               "wait at most S seconds (0.1 to 600, default 15) for a detector on the network to "
                               "connect; a fleet connects all at once",
                               [this](int v) { a.connect_timeout_ms = v; });
    answer_opt = value_option(&app, "--answer-timeout", &answer_timeout_option, "S",
                              "wait S seconds (1 to 120) for each answer of a detector on the network; by default "
                              "the wait follows the link's measured round trip (2 s plus TCP's time to resend a "
                              "lost segment, at most 30 s); a serial port keeps its 2 s and takes no notice of it",
                              [this](int v) { a.answer_timeout_ms = v; });
    json_opt = app.add_flag("--json", a.json, "print JSON instead of text");
    program_options_ = {port_opt, ports_opt, jobs_opt, baud_opt, timeout_opt, answer_opt, json_opt};
    // What the commands take of them.
    const std::vector<CLI::Option*> all = program_options_;
    const std::vector<CLI::Option*> no_json = {port_opt, ports_opt, jobs_opt, baud_opt, timeout_opt, answer_opt};
    const std::vector<CLI::Option*> one_line = {port_opt, ports_opt, baud_opt, timeout_opt, answer_opt};
    const std::vector<CLI::Option*> none;

    ports = add_command(&app, "ports",
                        "list the serial ports (as the window does); with ports given, whether each of them opens",
                        all);
    version = add_command(&app, "version", "the detector's firmware version", all);
    frequency = add_command(&app, "frequency", "the oscillation frequency of each loop (Hz)", all);
    params = add_group(&app, "params", "the loop-pair and general parameters");
    params_get = add_command(params, "get", "the loop-pair and general parameters the detector holds", all);
    params_set = add_command(params, "set",
                             "check FILE, write it, read back, print the difference; 0 only when the detector "
                             "holds FILE; with --dry-run, read the detector and print what a write would change, "
                             "and write nothing",
                             no_json);
    params_set->add_flag("--dry-run", a.dry_run, "read the detector and print what a write would change");
    params_set->add_option("FILE.json", a.file, "the parameters to write (at most 1 MiB)");

    capture = add_command(&app, "capture",
                          "stream the waveforms for N seconds and save them as DIR/<yyyy-mm-dd>/IM_VEH_WAVE.DAT "
                          "(many ports: IM_VEH_WAVE_<port>.DAT each)",
                          all);
    value_option(capture, "--seconds", &seconds_option, "N", "how long", [this](double v) { a.seconds = v; })
        ->required();
    value_option(capture, "--mask", &mask_option, "0xFF", "the channels, default 0xFF",
                 [this](std::uint8_t v) { a.mask = v; });
    value_option(capture, "--out", &any_text, "DIR", "the folder of the day folders, default the current one",
                 [this](const std::string& v) { a.out = v; });

    view = add_command(&app, "view", "draw a waveform file, one PNG per plot page", none);
    view->add_option("FILE.DAT", a.file, "the waveform file");
    value_option(view, "--out", &any_text, "page.png", "the image, default FILE.png; pages after the first are numbered",
                 [this](const std::string& v) { a.out = v; });
    value_option(view, "--y-scale", &y_scale_option, "0.2|0.4|0.6|0.8|1", "the window's Y scale, default 1",
                 [this](const std::string& v) { a.y_scale = v; });

    record = add_command(&app, "record",
                         "save the received bytes with their times (until N seconds, Ctrl-C or the port closes); "
                         "--start-wave starts the waveform output first and stops it at the end; POSIX only",
                         one_line);
    record->add_option("FILE", a.file, "the recording to write");
    value_option(record, "--seconds", &seconds_option, "N", "how long; default until Ctrl-C or the port closes",
                 [this](double v) { a.seconds = v; });
    value_option(record, "--out", &any_text, "DIR", "also save the samples received under this folder",
                 [this](const std::string& v) { a.out = v; });
    CLI::Option* start_wave =
        record->add_flag("--start-wave", a.start_wave, "start the waveform output first and stop it at the end");
    value_option(record, "--mask", &mask_option, "0xFF", "with --start-wave: the channels, default 0xFF",
                 [this](std::uint8_t v) { a.mask = v; })
        ->needs(start_wave);

    replay = add_command(&app, "replay",
                         "play a recording onto a new pseudo-terminal, whose path is printed first; POSIX only", none);
    replay->add_option("FILE", a.file, "the recording");
    value_option(replay, "--speed", &speed_option, "X", "the speed, 0.001 to 1000, default 1",
                 [this](double v) { a.speed = v; });

    survey = add_command(&app, "survey",
                         "the maintenance round: judge every loop and detector against its baseline, keep the round "
                         "in the history; writes nothing to a detector; with --history ID, one detector's rounds "
                         "instead",
                         all);
    SurveyArgs& sv = a.survey;
    value_option(survey, "--db", &any_text, "FILE|URL",
                 "the history: a file (default survey.sqlite in the documents folder), or a team's PostgreSQL "
                 "database (postgresql://USER@HOST/DB?sslmode=verify-full, or \"service=NAME\"); passwords only "
                 "from ~/.pgpass, the service file, PGPASSWORD or a client certificate",
                 [&sv](const std::string& v) { sv.db = v; });
    std::vector<CLI::Option*> round_only = no_json;
    round_only.push_back(value_option(survey, "--report", &any_text, "FILE.html",
                                      "write the round as one self-contained page",
                                      [&sv](const std::string& v) { sv.report = v; }));
    round_only.push_back(value_option(survey, "--csv", &any_text, "FILE", "write one row per loop per detector",
                                      [&sv](const std::string& v) { sv.csv = v; }));
    round_only.push_back(value_option(survey, "--expect", &any_text, "FILE.json",
                                      "the parameters each detector should hold (params get --json, any subset)",
                                      [&sv](const std::string& v) { sv.expect = v; }));
    round_only.push_back(value_option(survey, "--band", &band_option, "MIN-MAX",
                                      "the loops' frequency band in Hz, default 10000-200000",
                                      [&sv](std::pair<double, double> v) {
                                          sv.thresholds.band_min_hz = v.first;
                                          sv.thresholds.band_max_hz = v.second;
                                      }));
    round_only.push_back(value_option(survey, "--max-change", &percent_option, "PCT",
                                      "inductance change since the baseline that is a fault, default 25",
                                      [&sv](double v) { sv.thresholds.max_change_percent = v; }));
    round_only.push_back(value_option(survey, "--max-spread", &percent_option, "PCT",
                                      "spread of one round's three reads that is a warning, default 1",
                                      [&sv](double v) { sv.thresholds.max_spread_percent = v; }));
    CLI::Option* rebaseline = survey->add_flag("--rebaseline", sv.rebaseline,
                                               "make this round the baseline of the detectors it reaches");
    round_only.push_back(rebaseline);
    round_only.push_back(value_option(survey, "--note", &any_text, "TEXT",
                                      "with --rebaseline: why, kept with the baseline (needed with a team's database)",
                                      [&sv](const std::string& v) { sv.note = v; })
                             ->needs(rebaseline));
    round_only.push_back(value_option(survey, "--offline", &any_text, "FILE",
                                      "where a round goes when the team's database cannot be reached, default "
                                      "survey-offline.sqlite in the documents folder",
                                      [&sv](const std::string& v) { sv.offline = v; }));
    CLI::Option* history_opt = value_option(survey, "--history", &any_text, "ID",
                                            "print one detector's rounds and survey nothing",
                                            [&sv](const std::string& v) { sv.history = v; });
    for (CLI::Option* o : round_only) history_opt->excludes(o);

    history = add_group(&app, "history", "the survey history: a team's database and the rounds kept offline");
    history_init = add_command(history, "init",
                               "make the survey tables in a team's database (or upgrade them); run once by the "
                               "database's owner",
                               none);
    history_push = add_command(history, "push",
                               "copy every round of a history file that the team's database does not hold yet; "
                               "again, nothing twice",
                               none);
    value_option(history_push, "--from", &any_text, "FILE", "the history file whose rounds are copied",
                 [this](const std::string& v) { a.history_from = v; })
        ->required();
    for (CLI::App* h : {history_init, history_push})
        value_option(h, "--db", &any_text, "URL", "the team's database (as survey --db)",
                     [this](const std::string& v) { a.history_db = v; })
            ->required();
}

// An option of the command or of one of the commands it is part of.
const CLI::Option* CommandLine::find_option(const std::string& option) const {
    for (const CLI::App* c = command ? command : &app; c; c = c->get_parent())
        if (const CLI::Option* o = c->get_option_no_throw(option)) return o;
    return nullptr;
}

// CLI11's refusal in loopctl's words.
std::string CommandLine::refusal(const CLI::ParseError& e) const {
    const std::string text = e.what();
    if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
        // "A excludes B": a command that takes no option B, or two options
        // that do not go together, one of them (the one that excludes
        // more) a mode of the command of its own.
        const std::size_t at = text.find(" excludes ");
        if (at == std::string::npos) return text;
        std::string first = text.substr(0, at), second = text.substr(at + 10);
        if (first.rfind('-', 0) != 0) return second + " does not apply to " + name;
        const CLI::Option* a1 = find_option(first);
        const CLI::Option* a2 = find_option(second);
        if (a1 && a2 && a1->get_excludes().size() > a2->get_excludes().size()) std::swap(first, second);
        return first + " does not apply to " + name + " " + second;
    }
    if (dynamic_cast<const CLI::RequiresError*>(&e)) {
        const std::size_t at = text.find(" requires ");
        if (at != std::string::npos) return text.substr(0, at) + " needs " + text.substr(at + 10);
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        const std::size_t at = text.find(" is required");
        if (const CLI::Option* o = at == std::string::npos ? nullptr : find_option(text.substr(0, at)))
            return name + " needs " + option_label(o);
    }
    return text;
}

// "usage: loopctl --port P params get [--json] | params set [--dry-run] FILE.json"
std::string CommandLine::usage_line() const {
    const ProgramOptionsOf options = [this](const CLI::App* c) { return program_options_of(c); };
    const auto taken = program_options_of(top_);
    const bool port = std::find(taken.begin(), taken.end(), port_opt) != taken.end();
    return std::string("usage: loopctl ") + (port ? "--port P " : "") + command_synopsis(top_, options);
}

// Words and options that no command took, then CLI11's own refusal, then
// what the command takes besides its options.
std::optional<int> CommandLine::check_rest(const std::optional<std::string>& refused) {
    std::vector<std::string> words;
    for (const std::string& w : app.remaining()) {
        if (w.size() < 2 || w[0] != '-') {
            words.push_back(w);
            continue;
        }
        const std::string opt = w.substr(0, w.find('='));
        if (!command || opt.rfind("--", 0) != 0) return usage("unknown option " + opt);
        // Known to this command, but before its name; or to another one.
        if (command->get_option_no_throw(opt)) return usage(opt + " goes after " + name);
        for (const CLI::App* c : leaf_commands(&app))
            if (c->get_option_no_throw(opt)) return usage(opt + " does not apply to " + name);
        return usage("unknown option " + opt);
    }
    if (!command) return usage(words.empty() ? "no command given" : "unknown command " + words.front());
    if (refused) return usage(*refused);

    // A command takes its arguments, each once; a command made of commands
    // one of them.
    if (!command->get_subcommands({}).empty()) return usage(usage_line());
    const auto arguments = command->get_options([](const CLI::Option* o) { return !o->nonpositional(); });
    bool all_given = true;
    for (const CLI::Option* o : arguments) all_given = all_given && o->count() == 1;
    if (!arguments.empty() || command != top_) {
        if (!words.empty() || !all_given) return usage(usage_line());
    } else if (!words.empty()) {
        const bool own_options = command->get_options([this](const CLI::Option* o) {
                                             return o != command->get_help_ptr();
                                         }).size() > 0;
        return usage(name + " takes no argument" + (own_options ? " besides its options" : ""));
    }
    // A team's baseline changes only with a reason anyone can read later.
    if (command == survey && a.survey.rebaseline && !a.survey.note && a.survey.db &&
        history_engine(*a.survey.db) == HistoryEngine::postgres)
        return usage("--rebaseline with a team's database needs --note TEXT: say why the baseline changes");
    return std::nullopt;
}

std::optional<int> CommandLine::parse(int argc, char** argv) {
    std::exception_ptr pending;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The program's help, or the command's.
        std::fputs(app.help().c_str(), stdout);
        return exit_ok;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return exit_ok;
    } catch (const CLI::ValidationError& e) {
        // "--baud: must be ..." from the checks above.
        std::string text = e.what();
        if (const auto colon = text.find(": "); colon != std::string::npos) text.erase(colon, 1);
        return usage(text);
    } catch (const CLI::ArgumentMismatch& e) {
        const std::string text = e.what();
        return usage(text.substr(0, text.find(':')) + " needs a value");
    } catch (const CLI::ExcludesError&) {
        // Worded below, once the command is known.
        pending = std::current_exception();
    } catch (const CLI::RequiresError&) {
        pending = std::current_exception();
    } catch (const CLI::RequiredError&) {
        pending = std::current_exception();
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    }
    // CLI11 has read every word by now, also when it refused something: the
    // command is known.
    for (const CLI::App* c = &app; !c->get_subcommands().empty();) {
        c = c->get_subcommands().front();
        command = c;
    }
    for (top_ = command; top_ && top_->get_parent() != &app;) top_ = top_->get_parent();
    if (top_) name = top_->get_name();
    // A POSIX-only command says so before anything else about it.
    if ((top_ == record || top_ == replay) && !kRecordAndReplay)
        return usage(name + " is for POSIX systems only: replay plays onto a pseudo-terminal");
    std::optional<std::string> refused;
    if (pending) {
        try {
            std::rethrow_exception(pending);
        } catch (const CLI::ParseError& e) {
            refused = refusal(e);
        }
    }
    return check_rest(refused);
}

// ---- commands ---------------------------------------------------------------------------

// The detectors a command runs on, in the order given.
struct Ports {
    std::vector<std::string> names;
    std::vector<std::string> labels;  // as many as names; empty: none
    bool fleet = false;  // many, or from a file: told as a fleet
    int baud = kDefaultBaud;
    int jobs = 0;  // --jobs; 0: the default
    int connect_timeout_ms = kDefaultConnectTimeoutMs;
};

// The ports of --port and --ports; nothing after reporting why (`status`).
std::optional<Ports> ports_of(const Args& a, int& status) {
    Ports p;
    for (const auto& [is_file, value] : a.port_sources) {
        if (!is_file) {
            p.names.push_back(value);
            p.labels.emplace_back();
            continue;
        }
        p.fleet = true;
        std::string error;
        const auto text = read_small_file(value, error);
        if (!text) {
            status = fail(exit_file, error);
            return std::nullopt;
        }
        const std::vector<PortEntry> listed = parse_port_entries(*text, error);
        if (!error.empty()) {
            status = fail(exit_file, value + ": " + error);
            return std::nullopt;
        }
        if (listed.empty()) {
            status = fail(exit_file, value + ": names no port");
            return std::nullopt;
        }
        for (const PortEntry& e : listed) {
            p.names.push_back(e.port);
            p.labels.push_back(e.label);
        }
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
    p.baud = a.baud;
    p.connect_timeout_ms = a.connect_timeout_ms;
    if (a.jobs && *a.jobs > most_at_once()) {
        status = usage(jobs_above_limit(*a.jobs));
        return std::nullopt;
    }
    p.jobs = a.jobs.value_or(0);
    return p;
}

int cmd_ports(const Args& a) {
    const QStringList names = serial_port_names();
    if (a.json) {
        QJsonArray arr;
        for (const QString& n : names) arr.append(n);
        std::fputs(QJsonDocument(arr).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        for (const QString& n : names) std::printf("%s\n", printable(n.toStdString()).c_str());
    }
    return exit_ok;
}

// The command on every detector, at most `jobs` at once, on one event loop.
int run_fleet(const Ports& p, const CommandArgs& c) {
    Scheduler sched;
    FleetReport report(p.names, p.fleet, c.json);
    CaptureProgress progress(static_cast<int>(p.names.size()));
    // Only a capture writes files: no other command holds their names.
    const bool capture = c.cmd == "capture";
    const std::vector<std::string> files = !capture ? std::vector<std::string>()
                                           : p.fleet ? capture_file_names(p.names)
                                                     : std::vector<std::string>{kSaveNowFileName};
    // The command keeps a reference to its file's name while it runs.
    const std::string no_file;
    // A detector's session lives while its command runs, and goes (with
    // its port) as soon as it has ended.
    std::vector<std::unique_ptr<Session>> sessions(p.names.size());
    sched.run(
        static_cast<int>(p.names.size()), p.jobs,
        [&](int i) {
            const auto k = static_cast<std::size_t>(i);
            sessions[k] = std::make_unique<Session>(sched, make_serial_port());
            sessions[k]->named_by_report = p.fleet;
            sessions[k]->connect_timeout_ms = p.connect_timeout_ms;
            return run_command(*sessions[k], p.names[k], p.baud, c, capture ? files[k] : no_file, progress, i);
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
    // Any file of that name stays as it is until the recording is whole.
    WholeFileWriter file(file_path);
    if (!file.open()) return fail(exit_file, file.error());
    Scheduler sched;
    auto rec = std::make_unique<RecordingPort>(make_serial_port(), &file);
    RecordingPort* recorder = rec.get();
    Session s(sched, std::move(rec));
    s.connect_timeout_ms = p.connect_timeout_ms;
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

int run(const CommandLine& cl) {
    const Args& a = cl.a;
    const CLI::App* cmd = cl.command;
    if (cmd == cl.view) {
        return view_main(QString::fromLocal8Bit(a.file.c_str()),
                         a.out ? QString::fromLocal8Bit(a.out->c_str()) : QString(), QString::fromStdString(a.y_scale));
    }
    if (cmd == cl.replay) return replay_main(QString::fromLocal8Bit(a.file.c_str()), a.speed);

    if (cmd == cl.survey && a.survey.history) return survey_history_main(a.survey, a.json);
    if (cmd == cl.history_init) return history_init_main(*a.history_db);
    if (cmd == cl.history_push) return history_push_main(*a.history_from, *a.history_db);

    // The rest talk to detectors.
    if (cmd == cl.ports && a.port_sources.empty()) {
        if (cl.baud_opt->count() || cl.jobs_opt->count())
            return usage("--baud and --jobs apply to ports only with --port or --ports");
        if (cl.timeout_opt->count()) return usage("--connect-timeout applies to ports only with --port or --ports");
        if (cl.answer_opt->count()) return usage("--answer-timeout applies to ports only with --port or --ports");
        return cmd_ports(a);
    }
    if (a.port_sources.empty()) return usage("this command needs --port P");
    Session::default_answer_timeout_ms = a.answer_timeout_ms;
    int status = exit_ok;
    const auto ports = ports_of(a, status);
    if (!ports) return status;
    const QString out = a.out ? QString::fromLocal8Bit(a.out->c_str()) : QString();
    if (cmd == cl.record) {
        // One recording is the bytes of one line.
        if (ports->names.size() != 1) return usage("record takes one port");
        const auto start_wave = a.start_wave ? std::optional<std::uint8_t>(a.mask.value_or(0xFF)) : std::nullopt;
        return run_record(*ports, QString::fromLocal8Bit(a.file.c_str()), a.seconds, out, start_wave);
    }

    CommandArgs c;
    c.cmd = cl.name;
    c.json = a.json;
    c.dry_run = a.dry_run;
    c.seconds = a.seconds.value_or(0);
    c.mask = a.mask.value_or(0xFF);
    c.out_dir = out.isEmpty() ? QDir::currentPath() : out;
    // A parameter file is checked whole before any port is even opened.
    if (cmd == cl.params_set) {
        std::string error;
        const auto text = read_small_file(a.file, error);
        if (!text) return fail(exit_file, error);
        c.params_file = parse_params_file(*text, error);
        if (!c.params_file) return fail(exit_file, a.file + ": " + error);
    }
    if (cmd == cl.survey) return run_survey(ports->names, ports->labels, ports->baud, ports->jobs, ports->connect_timeout_ms,
                                           a.survey, a.json);
    return run_fleet(*ports, c);
}

}  // namespace

int fail(int status, const std::string& text) {
    // The text names files, ports and what is in them: shown, never obeyed.
    std::fprintf(stderr, "loopctl: %s\n", printable(text).c_str());
    return status;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    install_stop_signals();
    CommandLine cl;
    // A value means that the line is already dealt with, by help, the version or a usage error,
    // and becomes the exit status. Otherwise cl.command is set and run() may use it.
    const auto done = cl.parse(argc, argv);
    const int status = done ? *done : run(cl);
    // Output written with printf() and fputs() may still sit in the buffer when stdout is a file
    // or a pipe; it is pushed out before the status is returned.
    std::fflush(stdout);
    return status;
}
