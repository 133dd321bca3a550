// One detector as loopctl drives it: its own port, session core and view,
// and what the command made of it (the exit status, the lines it printed,
// its JSON result). The steps of a command wait on the shared scheduler, so
// many sessions run side by side on one event loop.
#pragma once

#include <QJsonValue>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "present/presenter.h"
#include "session/client_core.h"
#include "session/link_figures.h"
#include "session/outcome.h"
#include "tools/loopctl/cli_view.h"
#include "tools/loopctl/loopctl.h"
#include "tools/loopctl/scheduler.h"

// What one detector's command came to.
struct DetectorResult {
    int status = 0;
    std::vector<std::string> errors;  // each a line of its own, first cause first
    std::vector<std::string> notes;   // what the port said, for stderr; no failure
    std::string out;                  // lines for stdout, each ending in '\n'
    QJsonValue json;                  // the --json result; null when none
};

std::string one_line(const std::string& text);

// A user command's outcome, or the status of what stopped it before it had
// one (already reported).
struct UserOutcome {
    std::optional<Outcome> outcome;
    int status = 0;
};

class Session {
public:
    Session(Scheduler& sched, std::unique_ptr<SerialPort> p);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Scheduler& sched;
    CliView view;
    std::unique_ptr<ClientCore> core;
    std::unique_ptr<Presenter> presenter;
    DetectorResult result;
    // The report names the port in front of each line (a fleet), so the
    // session's lines need not.
    bool named_by_report = false;
    SerialPort* port() { return port_.get(); }

    // Records the reason of a failure; returns `status`.
    int fail(int status, const std::string& text);
    // Appends a line (no '\n') to what the command prints.
    void print(const std::string& line) { result.out += line + '\n'; }
    void print_text(const std::string& text) { result.out += text; }

    // Opens the port; an exit status. A network port connects while the
    // other sessions go on: a fleet waits for its slowest connection once,
    // not for each in turn.
    Task<int> connect(const std::string& name, int baud);
    // How long a network port may take to connect (--connect-timeout).
    int connect_timeout_ms = kDefaultConnectTimeoutMs;
    // The answer deadline of a network port set by hand (--answer-timeout;
    // 0: it follows the link). Every session the program makes starts with
    // the default, which the command line sets once.
    static inline int default_answer_timeout_ms = 0;
    int answer_timeout_ms = default_answer_timeout_ms;

    // Waits until `done` holds, the deadline passes or a stop signal comes;
    // whether `done` held.
    // `done` is looked at when the session signals a change (see the
    // constructor); a condition on the clock is a deadline.
    Scheduler::Until until(std::function<bool()> done, int deadline_ms) {
        return sched.until(this, std::move(done), deadline_ms);
    }

    // Does `action` and waits for the outcome of the command it starts.
    // Every command ends in one: the transaction time-out of the session
    // sees to that within the answer deadline per request. A lost port ends
    // the command, whatever else happened on the way. With `stream_refuses`,
    // a stream that begins while the command waits ends it as refused: a
    // streaming detector answers no command.
    Task<std::optional<Outcome>> command(Command what, std::function<void()> action, bool stream_refuses = false);

    // What the link looked like on this connection so far (connect time,
    // answer times, late answers, requests asked again).
    LinkFigures link_figures() const;
    // How many times a read is sent in all before the detector counts as
    // not answering it.
    static constexpr int kReadTries = 3;
    // This session's number of sends per read: a survey's second try of a
    // detector, made after every other detector's first, asks once.
    int read_tries = kReadTries;

    bool lost() const { return !core->connected() && !core->lost_reason().isEmpty(); }
    // Why the detector is someone else's for now: its port would not open,
    // held by another program, or its device server let the connection in
    // only to say that another client holds the port. Nothing otherwise.
    std::optional<std::string> held_elsewhere() const;
    int lost_status() { return fail(exit_port, "the port was lost: " + core->lost_reason().toStdString()); }

    // A detector that streams waveforms refuses commands: it is told to
    // stop, and the frames it had under way are let pass, before the
    // command goes out. An exit status.
    Task<int> make_quiet();

    // A user command of the parameter tab, `what`, started by `start` (a
    // command of the core's, with its input), with its version check: its
    // outcome, whatever it is, or what stopped it first. A read (version,
    // frequencies, a parameter block) that gets no answer in time is asked
    // again, up to read_tries in all; a write never is (whether it took is
    // for a read-back to tell).
    Task<UserOutcome> run_user_command(Command what, std::function<void()> start);
    // The same, as an exit status.
    Task<int> user_command(Command what, std::function<void()> start);
    // A user command's outcome as an exit status, a failure said.
    int status_of(const UserOutcome& u);

    // The exit status and the line for a command that ended in failure.
    int failure(const Outcome& o);

private:
    // A guard on a step that the session itself ends sooner (a connect, a
    // command): it only keeps a lost wake-up from hanging loopctl.
    static constexpr int kStepDeadlineMs = 15000;
    // A command is up to three requests (the version, a check read, the
    // write), each waiting at most the answer deadline: the guard on it
    // allows for all three.
    int command_deadline_ms() const;
    int retries_ = 0;
    // Why the last connect failed; none when it opened.
    OpenError open_error_;
    // How long a stop request may take to be acknowledged, and the stream
    // to fall silent after it (the session needs 1.1 s of silence).
    static constexpr int kStopAckMs = 2500;
    static constexpr int kQuietDeadlineMs = 3000;
    // Longer than the session takes to count a silent stream as ended.
    static constexpr int kSilenceMs = 1300;
    static constexpr int kListenMs = 300;
    bool listened_ = false;
    std::unique_ptr<SerialPort> port_;
    // Outcomes told since the current command began.
    std::vector<Outcome> ended_;
};
