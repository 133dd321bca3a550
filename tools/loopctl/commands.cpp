#include "tools/loopctl/commands.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

#include "device/queries.h"
#include "files/whole_file.h"
#include "tools/loopctl/recording_port.h"
#include "wave/wave_file.h"

namespace {

std::string local(const QString& s) { return s.toLocal8Bit().toStdString(); }

// `ports` with ports given: whether each opens (nothing is sent).
int cmd_port_check(Session& s, const CommandArgs& a) {
    // run_command has connected by now, so the answer is fixed; a port that did not open has
    // already ended with its own status.
    if (a.json) s.result.json = QJsonObject{{"opens", true}};
    else s.print("opens");
    return exit_ok;
}

Task<int> cmd_version(Session& s, const CommandArgs& a) {
    const UserOutcome u = co_await s.run_user_command(Command::version, [&s] { s.core->query_version(); });
    // Without an outcome there is nothing to inspect, and the status that came with it is the
    // result.
    if (!u.outcome) co_return u.status;
    const Outcome& o = *u.outcome;
    // The window shows the version of any detector; a script is told by the
    // status that this one is not served.
    const bool compatible = o.ok();
    // An incompatible version still carries its bytes, so it goes on to be printed and fails at
    // the end; other failures stop here, before the value is read.
    if (!compatible && o.result != Result::incompatible_version) co_return s.failure(o);
    const DeviceVersion& v = *o.get<DeviceVersion>();
    if (a.json) {
        QJsonArray bytes;
        for (const auto b : v) bytes.append(b);
        s.result.json = QJsonObject{{"version", bytes}, {"text", s.view.memo}, {"compatible", compatible}};
    } else {
        s.print(local(s.view.memo));
    }
    co_return compatible ? exit_ok : s.failure(o);
}

Task<int> cmd_frequency(Session& s, const CommandArgs& a) {
    const UserOutcome u = co_await s.run_user_command(Command::loop_info, [&s] { s.core->query_loop_info(); });
    if (!u.outcome) co_return u.status;
    if (!u.outcome->ok()) co_return s.failure(*u.outcome);
    const LoopFrequencies& hz = *u.outcome->get<LoopFrequencies>();
    if (a.json) {
        QJsonObject j;
        // The names count from 1: hz[0] is stored as CH1 and hz[7] as CH8.
        for (std::size_t c = 0; c < 8; ++c) j.insert(QStringLiteral("CH%1").arg(c + 1), hz[c]);
        s.result.json = QJsonObject{{"frequency_hz", j}, {"text", s.view.memo}};
    } else {
        s.print(local(s.view.memo));
    }
    co_return exit_ok;
}

Task<int> cmd_params_get(Session& s, const CommandArgs& a) {
    const int st = co_await read_both(s);
    if (st) co_return st;
    if (a.json) s.result.json = params_to_json(s.core->pairs_read(), s.core->general_read());
    else s.print_text(params_table(s.core->pairs_read(), s.core->general_read()));
    co_return exit_ok;
}

// One block's write. A write is never sent again: one whose answer did not
// come may have been stored all the same, so `unanswered` is set and the
// read-back that follows tells what the detector holds.
Task<int> write_block(Session& s, Command what, std::function<void()> start, bool& unanswered) {
    const UserOutcome u = co_await s.run_user_command(what, std::move(start));
    if (!u.outcome) co_return u.status;
    if (u.outcome->result == Result::timed_out) {
        unanswered = true;
        co_return exit_ok;
    }
    co_return u.outcome->ok() ? exit_ok : s.failure(*u.outcome);
}

Task<int> cmd_params_set(Session& s, const ParamsFile& file) {
    // As a user of the window would: read what the detector holds, change
    // the fields the file names, write, then read back.
    const int before = co_await read_both(s);
    if (before) co_return before;
    const ParamSet written = file.written();
    GeneralParams general = s.core->general_read();
    written.apply(general);
    LoopPairs pairs = s.core->pairs_read();
    written.apply(pairs);
    const LoopPairInput loops = loop_pair_form(pairs);
    bool unanswered = false;
    if (written.general_count() > 0) {
        const int st = co_await write_block(s, Command::write_general, [&] { s.core->write_general(general); },
                                            unanswered);
        if (st) co_return st;
    }
    if (written.loop_count() > 0) {
        const int st = co_await write_block(s, Command::write_loop_pairs, [&] { s.core->write_loop_pairs(loops); },
                                            unanswered);
        if (st) co_return st;
    }
    const int after = co_await read_both(s);
    if (after) co_return after;
    int differ = 0;
    s.print_text(params_diff(file, s.core->pairs_read(), s.core->general_read(), differ));
    const int fields = written.loop_count() + written.general_count();
    s.print(std::to_string(fields) + " field(s) written, " + std::to_string(differ) + " differ");
    if (file.rs485_ignored)
        s.print("  (general.rs485_data_output is not written: the window keeps what the detector holds)");
    if (unanswered && differ > 0)
        co_return s.fail(exit_timeout, "time-out: the detector did not answer a write, and holds " +
                                           std::to_string(differ) + " value(s) other than the file");
    if (differ > 0)
        co_return s.fail(exit_refused, "the detector holds " + std::to_string(differ) + " value(s) other than the file");
    if (unanswered) s.result.notes.push_back("the detector did not answer a write; the read-back shows it holds the file");
    co_return exit_ok;
}

Task<int> cmd_params_dry_run(Session& s, const ParamsFile& file) {
    const int st = co_await read_both(s);
    if (st) co_return st;
    int changes = 0;
    s.print_text(params_changes(file, s.core->pairs_read(), s.core->general_read(), changes));
    const ParamSet written = file.written();
    s.print(std::to_string(changes) + " of " + std::to_string(written.loop_count() + written.general_count()) +
            " field(s) would change; nothing was written");
    if (file.rs485_ignored)
        s.print("  (general.rs485_data_output is not written: the window keeps what the detector holds)");
    co_return exit_ok;
}

Task<int> cmd_capture(Session& s, const CommandArgs& a, const std::string& file_name, CaptureProgress& progress,
                      int index) {
    ClientCore& core = *s.core;
    // A detector that already streams is stopped first, so that the start
    // below carries this mask.
    if (core.wave_running()) {
        const auto st = co_await s.command(Command::wave_stop, [&] { core.wave_stop(); });
        if (!st) co_return s.fail(exit_timeout, "no answer to the stop request");
        if (!st->ok()) co_return s.failure(*st);
    }
    const auto started = co_await s.command(Command::wave_start, [&] { core.wave_start(a.mask); });
    // No outcome can mean Ctrl-C or silence; the stop flag decides which one is reported.
    if (!started)
        co_return g_stop ? s.fail(exit_other, "interrupted") : s.fail(exit_timeout, "no answer to the start request");
    if (!started->ok()) co_return s.failure(*started);

    // The count is taken as a base, since it need not be zero here: 5 now and 7 at the end make 2
    // frames lost in this capture.
    const std::uint64_t bad0 = core.store().samples_bad;
    QElapsedTimer clock;
    clock.start();
    // Fractions of a millisecond are cut off: 0.0005 s gives 0, and the loop below is then
    // skipped.
    const qint64 total_ms = static_cast<qint64>(a.seconds * 1000);
    const int interval = progress.interval_ms();
    while (!g_stop && !s.lost() && clock.elapsed() < total_ms) {
        // The next progress line is a deadline; only a lost port ends the
        // wait sooner.
        const qint64 next = std::min(total_ms, (clock.elapsed() / interval + 1) * interval);
        // (A millisecond over: the scheduler's clock rounds apart from this one.)
        co_await s.until([&] { return s.lost(); }, static_cast<int>(std::max<qint64>(0, next - clock.elapsed()) + 1));
        // Rounded up to whole seconds: 1 ms left shows as 1 s, and 0 appears only when the time is
        // up.
        const qint64 left = std::max<qint64>(0, (total_ms - clock.elapsed() + 999) / 1000);
        progress.update(index, static_cast<std::int64_t>(s.view.samples.size()), core.store().samples_bad - bad0,
                        core.rx_dropped(), left);
    }
    // Comes before the check for a lost port, so that a detector whose port went is also taken off
    // the running ones.
    progress.finish(index);
    // Nothing to stop and nothing to save: the samples went with the port.
    if (s.lost()) co_return s.lost_status();

    // The detector streams until it is told to stop.
    int status = exit_ok;
    // A failed stop only sets the status: the samples already received are still saved and
    // reported, and the status is returned at the end.
    const auto stopped = co_await s.command(Command::wave_stop, [&] { core.wave_stop(); });
    if (!stopped) status = s.fail(exit_timeout, "no answer to the stop request");
    else if (!stopped->ok()) status = s.failure(*stopped);

    // A failure of the stop is kept as the reason; the missing samples are reported only when the
    // stop went well.
    if (s.view.samples.empty()) co_return status ? status : s.fail(exit_timeout, "no sample frame received");
    int save_status = exit_ok;
    const QString path = save_samples(s, s.view.samples, a.out_dir, file_name, save_status);
    // A failed save takes the place of the stop's status, as there is no file to report.
    if (save_status) co_return save_status;
    const auto n = static_cast<qint64>(s.view.samples.size());
    const auto lost = static_cast<qint64>(core.store().samples_bad - bad0);
    if (a.json) {
        s.result.json = QJsonObject{{"file", path}, {"samples", n}, {"frames_lost", lost}, {"mask", a.mask}};
    } else {
        // Two counts of up to 19 digits and 24 fixed characters make 62, which fits with the final
        // zero. The path is joined outside the buffer because its length is not bounded here.
        char line[64];
        std::snprintf(line, sizeof line, ": %lld samples, %lld frames lost", static_cast<long long>(n),
                      static_cast<long long>(lost));
        s.print(local(path) + line);
    }
    co_return status;
}

}  // namespace

// The general block is asked for only when the loop pairs were read; the first nonzero status is
// the result.
Task<int> read_both(Session& s) {
    const int pairs = co_await s.user_command(Command::read_loop_pairs, [&s] { s.core->read_loop_pairs(); });
    if (pairs) co_return pairs;
    co_return co_await s.user_command(Command::read_general, [&s] { s.core->read_general(); });
}

QString save_samples(Session& s, const std::vector<SampleRecord>& samples, const QString& dir,
                     const std::string& file_name, int& status) {
    if (!QDir().mkpath(dir)) {
        status = s.fail(exit_file, "cannot create " + dir.toStdString());
        return {};
    }
    const QString base = wave_base_dir(dir);
    const QDate today = QDate::currentDate();
    std::string line;
    append_record_line(line, samples.data(), static_cast<int>(samples.size()));
    const std::string err = write_wave_file(base, today, file_name.c_str(), line);
    if (!err.empty()) {
        // The line goes in whole or not at all: the file holds what it held.
        status = s.fail(exit_file, err + "; none of the " + std::to_string(samples.size()) +
                                       " samples was written (the file is as it was)");
        return {};
    }
    return day_folder_path(base, today) + QDir::separator() + QString::fromStdString(file_name);
}

Task<int> run_command(Session& s, const std::string& port, int baud, const CommandArgs& a,
                      const std::string& capture_file, CaptureProgress& progress, int index) {
    // After Ctrl-C the detectors still waiting for their turn are not begun.
    if (g_stop) co_return s.fail(exit_other, "interrupted");
    const int open = co_await s.connect(port, baud);
    if (open) co_return open;
    if (a.cmd == "ports") co_return cmd_port_check(s, a);
    if (a.cmd == "version") co_return co_await cmd_version(s, a);
    if (a.cmd == "frequency") co_return co_await cmd_frequency(s, a);
    // The order matters: both forms with a file are tested before the plain read, so a dry run
    // without a file ends up as a read.
    if (a.cmd == "params" && a.params_file && a.dry_run) co_return co_await cmd_params_dry_run(s, *a.params_file);
    if (a.cmd == "params" && a.params_file) co_return co_await cmd_params_set(s, *a.params_file);
    if (a.cmd == "params") co_return co_await cmd_params_get(s, a);
    // Any other command name arrives here as a capture; the name is not checked again.
    co_return co_await cmd_capture(s, a, capture_file, progress, index);
}

// ---- progress ----------------------------------------------------------------------------

CaptureProgress::CaptureProgress(int detectors)
    : tty_(stderr_is_terminal()), detectors_(detectors) {}

void CaptureProgress::update(int index, std::int64_t samples, std::uint64_t frames_lost, std::uint64_t bytes_dropped,
                             qint64 left_s) {
    Entry& e = running_[index];
    all_.samples += samples - e.samples;
    all_.lost += frames_lost - e.lost;
    all_.dropped += bytes_dropped - e.dropped;
    e = {samples, frames_lost, bytes_dropped, left_s};
    auto lost_text = [](std::uint64_t lost, std::uint64_t dropped) {
        std::string t = "frames lost " + std::to_string(lost);
        if (dropped > 0) t += " (+" + std::to_string(dropped) + " bytes dropped)";
        return t;
    };
    if (detectors_ == 1) {
        show("samples " + std::to_string(samples) + ", " + lost_text(frames_lost, bytes_dropped) + ", " +
             std::to_string(left_s) + " s left");
        return;
    }
    // Many detectors report in turn: one line for all of them, as often as
    // one detector's would be.
    if (since_shown_.isValid() && since_shown_.elapsed() < interval_ms() - interval_ms() / 10) return;
    since_shown_.start();
    qint64 left = 0;
    for (const auto& [i, x] : running_) left = std::max(left, x.left);
    show(std::to_string(running_.size()) + " of " + std::to_string(detectors_) + " detectors capturing: samples " +
         std::to_string(all_.samples) + ", " + lost_text(all_.lost, all_.dropped) + ", " + std::to_string(left) +
         " s left");
}

void CaptureProgress::finish(int index) {
    running_.erase(index);
    // The line is left before anything else is printed.
    if (running_.empty()) end();
}

void CaptureProgress::show(const std::string& text) {
    // The carriage return goes back to the start of the line and the escape sequence clears what
    // follows the text, so a shorter line leaves no tail of a longer one.
    if (tty_) std::fprintf(stderr, "\r%s\033[K", text.c_str());
    else std::fprintf(stderr, "%s\n", text.c_str());
    shown_ = true;
}

void CaptureProgress::end() {
    // Off a terminal each line already has its newline. Clearing `shown_` makes a second call
    // print nothing.
    if (tty_ && shown_) std::fputc('\n', stderr);
    shown_ = false;
}

// ---- record ------------------------------------------------------------------------------

Task<int> run_record(Session& s, RecordingPort* recorder, WholeFileWriter& file, const std::string& port, int baud,
                     qint64 total_ms, const QString& out, std::optional<std::uint8_t> start_wave) {
    const QString file_path = file.path();
    const int open = co_await s.connect(port, baud);
    if (open) co_return open;
    if (start_wave) {
        // A detector sends samples only when told to: the recording then
        // holds a waveform to replay.
        const auto started =
            co_await s.command(Command::wave_start, [&] { s.core->wave_start(*start_wave); });
        if (!started) co_return s.fail(exit_timeout, "no answer to the start request");
        if (!started->ok()) co_return s.failure(*started);
    }
    QElapsedTimer clock;
    clock.start();
    bool lost = false;
    // Until the time is up (the deadline), the port is lost or the file
    // cannot be written (each wakes the scheduler).
    recorder->failed = [&s] { s.sched.wake(&s); };
    for (;;) {
        const qint64 left = total_ms >= 0 ? total_ms - clock.elapsed() : std::numeric_limits<int>::max();
        co_await s.until([&] { return s.lost() || !recorder->write_error.empty(); },
                         static_cast<int>(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max())));
        lost = s.lost();
        if (lost || g_stop || !recorder->write_error.empty() || (total_ms >= 0 && clock.elapsed() >= total_ms)) break;
    }
    recorder->failed = nullptr;
    // Left streaming, the detector would go on sending to whoever comes
    // next. After Ctrl-C the stop goes out without waiting for its answer.
    if (start_wave && !lost && s.core->wave_running()) {
        const auto stopped = co_await s.command(Command::wave_stop, [&] { s.core->wave_stop(); });
        if (!g_stop && (!stopped || !stopped->ok()))
            std::fprintf(stderr, "loopctl: the detector did not confirm the stop of the waveform output\n");
    }
    if (!lost) s.core->disconnect_port();
    // A recording cut short by the disk is not one to replay: none of it
    // takes the file's name, and the user is told what was lost.
    if (recorder->write_error.empty()) file.commit();
    else file.discard();
    if (!file.committed()) {
        char lost_text[160];
        std::snprintf(lost_text, sizeof lost_text, "; nothing was recorded there (%lld bytes received in %.1f s are lost)",
                      static_cast<long long>(recorder->bytes_recorded), clock.elapsed() / 1000.0);
        const std::string why = recorder->write_error.empty() ? file.reason() : recorder->write_error;
        co_return s.fail(exit_file, "cannot write " + local(file_path) + ": " + why + lost_text);
    }
    char line[160];
    std::snprintf(line, sizeof line, ": %lld bytes in %.1f s, %lld samples%s",
                  static_cast<long long>(recorder->bytes_recorded), clock.elapsed() / 1000.0,
                  static_cast<long long>(s.view.samples.size()), lost ? " (the port was lost)" : "");
    s.print(local(file_path) + line);
    if (!out.isEmpty() && !s.view.samples.empty()) {
        int status = exit_ok;
        const QString path = save_samples(s, s.view.samples, out, kSaveNowFileName, status);
        if (status) co_return status;
        s.print(local(path) + ": " + std::to_string(s.view.samples.size()) + " samples");
    }
    co_return lost ? s.lost_status() : exit_ok;
}
