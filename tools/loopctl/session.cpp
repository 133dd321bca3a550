#include "tools/loopctl/session.h"

#include "device/queries.h"
#include "session/stream_stop.h"

std::string one_line(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n\r\n"), QLatin1String(" "));
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t.toStdString();
}

Session::Session(Scheduler& s, std::unique_ptr<SerialPort> p) : sched(s), port_(std::move(p)) {
    core = std::make_unique<ClientCore>(port_.get(), &view);
    // A lost port ends the command; a script decides whether to retry.
    core->auto_reconnect = false;
    view.core = core.get();
    view.changed = [this] { sched.wake(); };
}

Session::~Session() {
    if (core->st.connected) core->disconnect_port();
    // The core lets go of the port's receivers as it goes: it must go
    // before the port.
    core.reset();
}

int Session::fail(int status, const std::string& text) {
    result.errors.push_back(text);
    return status;
}

int Session::connect(const std::string& name, int baud) {
    core->select_port(name);
    core->select_baud(baud);
    const std::size_t before = view.shown.size();
    core->connect_port();
    if (view.shown.size() > before) {
        // The port's own text usually names the port already.
        const std::string text = one_line(view.shown.back().text);
        return fail(exit_port, text.find(name) != std::string::npos ? text : "cannot open " + name + ": " + text);
    }
    return exit_ok;
}

Task<std::optional<Shown>> Session::step(std::function<void()> action) {
    const std::size_t before = view.shown.size();
    action();
    const bool shown = co_await until([this, before] { return view.shown.size() > before; }, kStepDeadlineMs);
    if (!shown) co_return std::nullopt;
    if (lost()) co_return Shown{ShownKind::port_lost, core->port_lost_reason};
    co_return view.shown[before];
}

Task<int> Session::make_quiet() {
    ClientCore& c = *core;
    // A streaming detector sends a sample frame every few milliseconds:
    // listen a moment before the first command, so that a stream is
    // stopped before the command rather than found under it.
    if (!listened_) {
        listened_ = true;
        co_await until([&] { return c.st.wave_active || lost(); }, kListenMs);
    }
    if (lost()) co_return lost_status();
    if (!c.wave_running() && !c.st.wave_active) co_return exit_ok;
    // Whatever a stream interrupted is started afresh afterwards.
    c.end_transactions();
    std::uint64_t acked_before = 0;
    StreamStop r = StreamStop::quiet;
    if (stream_stop_begin(c, acked_before)) {
        co_await until([&] { return stream_stop_acknowledged(c, acked_before) || !c.st.connected; }, kStopAckMs);
        r = stream_stop_end(c, acked_before);
    }
    if (lost()) co_return lost_status();
    const bool quiet = co_await until([&] { return !c.st.wave_active || lost(); }, kQuietDeadlineMs);
    if (quiet && !lost()) co_return exit_ok;
    if (lost()) co_return lost_status();
    co_return fail(exit_refused, r == StreamStop::stopped
                                     ? "the detector still streams waveforms after acknowledging the stop request"
                                     : "the detector still streams waveforms: no answer to the stop request");
}

Task<int> Session::user_command(std::uint8_t code) {
    for (int attempt = 0;; ++attempt) {
        const int quiet = co_await make_quiet();
        if (quiet) co_return quiet;
        const auto s = co_await step([this, code] { core->vds_all_cmd_handle(code); });
        if (!s) co_return g_stop ? fail(exit_other, "interrupted") : fail(exit_timeout, "no answer from the detector");
        if (s->kind == ShownKind::memo) co_return exit_ok;
        if (s->kind == ShownKind::message_box &&
            (s->text == QLatin1String("Current parameters successfully obtained, please set new parameters!") ||
             s->text == QLatin1String("Parameter setting successful!")))
            co_return exit_ok;
        // A stream that began under the command: stop it, then once more.
        const bool stream = s->kind == ShownKind::wave_button ||
                            s->text == QLatin1String("Command cannot be executed while waveform output is active!");
        if (stream && attempt == 0) continue;
        co_return failure(*s);
    }
}

int Session::failure(const Shown& s) {
    const QString& t = s.text;
    const std::string text = one_line(t);
    if (s.kind == ShownKind::port_lost) return fail(exit_port, "the port was lost: " + text);
    if (s.kind == ShownKind::wave_button)
        return fail(exit_refused, "the detector streams waveforms and goes on after the stop request");
    if (t == QLatin1String("Serial port response timeout!"))
        return fail(exit_timeout, "time-out, the detector did not answer: " + text);
    if (t == QLatin1String("Please use the correct client software!"))
        return fail(exit_incompatible, "incompatible detector: " + text);
    if (t == QLatin1String("Data verification error, parameter setting failed!"))
        return fail(exit_refused, "refused by the detector (status 0xE1): " + text);
    if (t == QLatin1String("Write FLASH error, parameter setting failed!"))
        return fail(exit_refused, "refused by the detector (status 0xE5): " + text);
    if (t == QLatin1String("Command cannot be executed while waveform output is active!"))
        return fail(exit_refused, "refused while the detector streams waveforms: " + text);
    if (t == QLatin1String("Data sending failed!") || t.startsWith(QLatin1String("Serial port is not connected")))
        return fail(exit_port, "the port failed: " + text);
    return fail(exit_other, text);
}
