#include "tools/loopctl/session.h"

#include <algorithm>
#include <cstdio>

#include "device/queries.h"
#include "present/stream_stop.h"

std::string one_line(const std::string& text) {
    QString t = QString::fromStdString(text);
    t.replace(QLatin1String("\r\n\r\n"), QLatin1String(" "));
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t.toStdString();
}

Session::Session(Scheduler& s, std::unique_ptr<SerialPort> p) : sched(s), port_(std::move(p)) {
    core = std::make_unique<ClientCore>(port_.get());
    // A lost port ends the command; a script decides whether to retry.
    core->set_auto_reconnect(false);
    // Nobody to ask: the overwrite question is answered No, and the write
    // ends as not confirmed.
    presenter = std::make_unique<Presenter>(*core, view);
    // What a command waits for is told by these: its outcome, the loss of
    // the port, and what the session shows (the memo, the waveform button,
    // the port note, each sample frame).
    view.changed = [this] { sched.wake(this); };
    QObject::connect(core.get(), &ClientCore::command_ended, core.get(), [this](const Outcome& o) {
        ended_.push_back(o);
        sched.wake(this);
    });
    QObject::connect(core.get(), &ClientCore::port_lost, core.get(), [this] { sched.wake(this); });
    QObject::connect(core.get(), &ClientCore::server_note, core.get(),
                     [this](const QString& note) { result.notes.push_back(note.toStdString()); });
}

Session::~Session() {
    if (core->connected()) core->disconnect_port();
    // The core lets go of the port's receivers as it goes: it must go
    // before the port.
    presenter.reset();
    core.reset();
}

LinkFigures Session::link_figures() const {
    LinkFigures f = core->link_figures();
    f.retries = retries_;
    return f;
}

int Session::command_deadline_ms() const {
    return std::max(kStepDeadlineMs, 3 * core->longest_answer_deadline_ms() + kStepDeadlineMs / 2);
}

namespace {

// The commands that only read: asking again cannot change the detector.
bool is_read(Command c) {
    return c == Command::version || c == Command::loop_info || c == Command::read_loop_pairs ||
           c == Command::read_general;
}

}  // namespace

int Session::fail(int status, const std::string& text) {
    result.errors.push_back(text);
    return status;
}

Task<int> Session::connect(const std::string& name, int baud) {
    core->select_port(name);
    core->select_baud(baud);
    core->set_connect_timeout_ms(connect_timeout_ms);
    core->set_answer_timeout_ms(answer_timeout_ms);
    retries_ = 0;
    open_error_ = {};
    ended_.clear();
    core->connect_port();
    // The port ends its connect within its time limit; the deadline is a
    // guard only.
    if (ended_.empty()) co_await until([this] { return !ended_.empty(); }, connect_timeout_ms + kStepDeadlineMs);
    if (ended_.empty()) {
        core->disconnect_port();
        co_return g_stop ? fail(exit_other, "interrupted") : fail(exit_port, "cannot open " + name + ": no answer");
    }
    if (ended_.front().ok()) co_return exit_ok;
    const Outcome o = ended_.front();
    if (o.result != Result::open_failed)
        co_return fail(exit_port, "cannot open " + name + ": not a serial port name");
    // Only the reason: the port is named once, the way the user gave it
    // (a fleet's report puts it in front of every line already).
    const OpenError* e = o.get<OpenError>();
    if (e) open_error_ = *e;
    const std::string reason = e ? one_line(open_error_reason(*e)) : "Error opening serial port";
    co_return fail(exit_port, named_by_report ? "cannot open: " + reason : "cannot open " + name + ": " + reason);
}

std::optional<std::string> Session::held_elsewhere() const {
    if (open_error_.kind == OpenError::Kind::in_use) return one_line(open_error_reason(open_error_));
    if (lost() && port_->last_loss() == PortLoss::in_use)
        return std::string("in use by another client of the device server");
    return std::nullopt;
}

Task<std::optional<Outcome>> Session::command(Command what, std::function<void()> action, bool stream_refuses) {
    ended_.clear();
    const bool streaming = core->wave_running();
    action();
    const auto began = [this, stream_refuses, streaming] {
        return stream_refuses && !streaming && core->wave_running();
    };
    const bool ended = co_await until([&] { return !ended_.empty() || lost() || began(); }, command_deadline_ms());
    if (!ended) co_return std::nullopt;
    if (lost()) co_return Outcome{what, Result::port_lost};
    if (!ended_.empty()) co_return ended_.front();
    co_return Outcome{what, Result::refused_while_streaming};
}

Task<int> Session::make_quiet() {
    ClientCore& c = *core;
    // A streaming detector sends a sample frame every few milliseconds:
    // listen a moment before the first command, so that a stream is
    // stopped before the command rather than found under it.
    if (!listened_) {
        listened_ = true;
        co_await until([&] { return c.wave_active() || lost(); }, kListenMs);
    }
    if (lost()) co_return lost_status();
    if (!c.wave_running() && !c.wave_active()) co_return exit_ok;
    // Whatever a stream interrupted is started afresh afterwards.
    c.end_transactions();
    std::uint64_t acked_before = 0;
    StreamStop r = StreamStop::quiet;
    if (stream_stop_begin(c, acked_before)) {
        // On the network the acknowledgement may take as long as any answer.
        const int ack_ms = c.answer_deadline_ms() + (kStopAckMs - RttEstimator::kSerialMs);
        co_await until([&] { return stream_stop_acknowledged(c, acked_before) || !c.connected(); }, ack_ms);
        r = stream_stop_end(c, acked_before);
    }
    if (lost()) co_return lost_status();
    // Quiet once no sample frame has come for as long as the session takes
    // to count the stream as ended: each frame that comes starts the wait
    // again, and nothing is looked at in between.
    const qint64 give_up = sched.now() + kQuietDeadlineMs;
    auto heard = [&c] { return c.store().samples_total + c.store().samples_bad; };
    bool quiet = false;
    while (!lost() && !g_stop && !(quiet = !c.wave_active())) {
        const qint64 left = give_up - sched.now();
        if (left <= 0) break;
        const auto before = heard();
        co_await until([&] { return heard() != before || lost(); },
                       static_cast<int>(std::min<qint64>(left, kSilenceMs)));
    }
    if (lost()) co_return lost_status();
    if (quiet) co_return exit_ok;
    co_return fail(exit_refused, r == StreamStop::stopped
                                     ? "the detector still streams waveforms after acknowledging the stop request"
                                     : "the detector still streams waveforms: no answer to the stop request");
}

Task<UserOutcome> Session::run_user_command(Command what, std::function<void()> start) {
    bool stream_stopped = false;
    for (int tries = 1;;) {
        const int quiet = co_await make_quiet();
        if (quiet) co_return UserOutcome{std::nullopt, quiet};
        auto o = co_await command(what, start, true);
        if (!o)
            co_return UserOutcome{std::nullopt, g_stop ? fail(exit_other, "interrupted")
                                                       : fail(exit_timeout, "no answer from the detector")};
        // A stream that began under the command: stop it, then once more.
        if (o->result == Result::refused_while_streaming && !stream_stopped) {
            stream_stopped = true;
            continue;
        }
        // A request or its answer lost on the way: a read is asked again.
        if (o->result == Result::timed_out && is_read(what) && tries < read_tries && !g_stop) {
            ++tries;
            ++retries_;
            continue;
        }
        co_return UserOutcome{std::move(o), exit_ok};
    }
}

Task<int> Session::user_command(Command what, std::function<void()> start) {
    co_return status_of(co_await run_user_command(what, std::move(start)));
}

int Session::status_of(const UserOutcome& u) {
    if (!u.outcome) return u.status;
    return u.outcome->ok() ? exit_ok : failure(*u.outcome);
}

int Session::failure(const Outcome& o) {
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
    case Result::open_failed: {
        const OpenError* e = o.get<OpenError>();
        return fail(exit_port, "the port cannot be opened: " + (e ? one_line(open_error_reason(*e)) : std::string()));
    }
    case Result::bad_port_name: return fail(exit_port, "not a serial port name");
    case Result::file_error: return fail(exit_file, one_line(o.detail));
    default: return fail(exit_other, std::string(command_name(o.command)) + ": " + result_name(o.result));
    }
}
