#include "tools/loopctl/survey_cmd.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>
#include <cstdio>
#include <memory>
#include <set>

#include "device/queries.h"
#include "link/make_serial_port.h"
#include "loopclient_version.h"
#include "text/terminal_text.h"
#include "tools/loopctl/commands.h"
#include "tools/loopctl/input_file.h"
#include "tools/loopctl/loopctl.h"
#include "tools/loopctl/params_json.h"
#include "tools/loopctl/scheduler.h"
#include "tools/loopctl/session.h"
#include "tools/loopctl/survey/history.h"
#include "tools/loopctl/survey/output.h"
#include "tools/loopctl/survey/report.h"
#include "tools/loopctl/survey/verdict.h"
#include "wave/wave_folder.h"

namespace {

// The pause between the frequency reads of a round: long enough for a
// drifting loop to show, short enough for a fleet.
constexpr int kReadPauseMs = 500;

std::string local(const QString& s) { return s.toLocal8Bit().toStdString(); }

std::string joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += (t.empty() ? "" : "; ") + l;
    return t;
}

// One detector: its version, the loop frequencies three times and both
// parameter blocks. Reads only; a detector found streaming is stopped first
// by the user commands, as for the other quiet commands.
Task<int> survey_detector(Session& s, const std::string& port, int baud, DetectorReading& r) {
    if (g_stop) co_return s.fail(exit_other, "interrupted");
    const int open = co_await s.connect(port, baud);
    if (open) co_return open;
    const UserOutcome v = co_await s.run_user_command(Command::version, [&s] { s.core->query_version(); });
    if (!v.outcome) co_return v.status;
    if (const DeviceVersion* dv = v.outcome->get<DeviceVersion>()) r.version = version_number(*dv);
    if (v.outcome->result == Result::incompatible_version) {
        r.incompatible = true;
        co_return s.failure(*v.outcome);
    }
    if (!v.outcome->ok()) co_return s.failure(*v.outcome);
    for (int i = 0; i < kFrequencyReads; ++i) {
        if (i > 0) {
            co_await s.until([&s] { return s.lost(); }, kReadPauseMs);
            if (g_stop) co_return s.fail(exit_other, "interrupted");
            if (s.lost()) co_return s.lost_status();
        }
        const UserOutcome f = co_await s.run_user_command(Command::loop_info, [&s] { s.core->query_loop_info(); });
        if (!f.outcome) co_return f.status;
        if (!f.outcome->ok()) co_return s.failure(*f.outcome);
        r.reads_hz[static_cast<std::size_t>(i)] = *f.outcome->get<LoopFrequencies>();
    }
    const int params = co_await read_both(s);
    if (params) co_return params;
    r.parameters_json = QJsonDocument(params_to_json(s.core->pairs_read(), s.core->general_read()))
                            .toJson(QJsonDocument::Compact)
                            .toStdString();
    r.answered = true;
    co_return exit_ok;
}

// Writes `text` to `path` whole or not at all.
bool write_file(const std::string& path, const std::string& text, std::string& error) {
    QSaveFile f(QString::fromLocal8Bit(path.c_str()));
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) !=
                                              static_cast<qint64>(text.size()) ||
        !f.commit()) {
        error = "cannot write " + path + ": " + local(f.errorString());
        return false;
    }
    return true;
}

std::string default_db_path() {
    return local(QDir::toNativeSeparators(default_wave_fallback_dir() + "/survey.sqlite"));
}

// The history file, with the folder it goes in; nothing after saying why.
std::unique_ptr<SurveyHistory> open_history(const SurveyArgs& a, bool read_only) {
    const std::string path = a.db.value_or(default_db_path());
    if (!a.db && !read_only) QDir().mkpath(default_wave_fallback_dir());
    std::string error;
    auto h = SurveyHistory::open(path, read_only, error);
    if (!h) fail(exit_file, error);
    return h;
}

}  // namespace

int run_survey(const std::vector<std::string>& ports, const std::vector<std::string>& labels, int baud, int jobs,
               int connect_timeout_ms,
               const SurveyArgs& a, bool json) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ids.push_back(labels[i].empty() ? ports[i] : labels[i]);
        // One name, one history: two detectors under one name would be
        // judged against each other's baseline.
        if (!seen.insert(ids.back()).second)
            return fail(exit_usage, "detector " + ids.back() + " is named twice; give each its own label");
    }
    Reference common;
    if (a.expect) {
        std::string error;
        const auto text = read_small_file(*a.expect, error);
        if (!text) return fail(exit_file, error);
        if (!parse_params_file(*text, error)) return fail(exit_file, *a.expect + ": " + error);
        common.expected_parameters = QJsonDocument::fromJson(*text).object();
    }
    // A history that cannot be opened is said at once; the round still
    // runs and its results still reach stdout.
    int status = exit_ok;
    std::unique_ptr<SurveyHistory> history = open_history(a, false);
    if (!history) status = exit_file;

    Round round;
    round.started_utc = local(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    round.tool_version = LOOPCLIENT_VERSION;
    round.thresholds = a.thresholds;

    std::vector<DetectorReading> readings(ports.size());
    {
        Scheduler sched;
        std::vector<std::unique_ptr<Session>> sessions(ports.size());
        sched.run(
            static_cast<int>(ports.size()), jobs,
            [&](int i) {
                const auto k = static_cast<std::size_t>(i);
                sessions[k] = std::make_unique<Session>(sched, make_serial_port());
                sessions[k]->connect_timeout_ms = connect_timeout_ms;
                sessions[k]->named_by_report = true;
                return survey_detector(*sessions[k], ports[k], baud, readings[k]);
            },
            [&](int i, int) {
                const auto k = static_cast<std::size_t>(i);
                readings[k].error = joined(sessions[k]->result.errors);
                for (const std::string& n : sessions[k]->result.notes)
                    std::fprintf(stderr, "loopctl: %s: %s\n", printable(ports[k]).c_str(), printable(n).c_str());
                sessions[k].reset();
            });
    }

    for (std::size_t k = 0; k < ports.size(); ++k) {
        Reference ref = common;
        if (history && readings[k].answered) {
            std::optional<SurveyHistory::Baseline> b;
            std::string error;
            if (!history->baseline(ids[k], b, error)) {
                status = fail(exit_file, error);
                history.reset();
            } else if (b) {
                ref.baseline_hz = b->frequency_hz;
                if (!b->parameters_json.empty())
                    ref.baseline_parameters =
                        QJsonDocument::fromJson(QByteArray::fromStdString(b->parameters_json)).object();
            }
        }
        round.detectors.push_back(judge_detector(ids[k], ports[k], readings[k], ref, a.rebaseline, a.thresholds));
    }
    if (history) {
        std::string error;
        if (!history->store(round, error)) {
            status = fail(exit_file, error);
            history.reset();
        }
    }

    if (a.report) {
        std::vector<DetectorHistory> histories;
        for (const DetectorSurvey& d : round.detectors) {
            DetectorHistory h{d.id, {}};
            std::string error;
            if (history && !history->history(d.id, h, error)) {
                status = fail(exit_file, error);
                history.reset();
            }
            if (!history) {
                // Without the file the page shows this round alone.
                HistoryPoint p;
                p.started_utc = round.started_utc;
                p.status = d.status;
                p.baseline = d.baseline;
                for (const LoopResult& l : d.loops) p.frequency_hz.push_back(l.frequency_hz);
                h.points = {p};
            }
            histories.push_back(std::move(h));
        }
        std::string error;
        if (!write_file(*a.report, survey_report_html(round, histories), error)) status = fail(exit_file, error);
    }
    if (a.csv) {
        std::string error;
        if (!write_file(*a.csv, survey_csv(round), error)) status = fail(exit_file, error);
    }
    if (json) std::fputs(QJsonDocument(survey_json(round)).toJson(QJsonDocument::Indented).constData(), stdout);
    else std::fputs(printable(survey_text(round), true).c_str(), stdout);

    if (status != exit_ok) return status;
    for (const DetectorSurvey& d : round.detectors)
        if (needs_visit(d.status)) return exit_needs_visit;
    return exit_ok;
}

int survey_history_main(const SurveyArgs& a, bool json) {
    std::unique_ptr<SurveyHistory> history = open_history(a, true);
    if (!history) return exit_file;
    std::vector<SurveyHistory::HistoryRow> rows;
    std::string error;
    if (!history->history_rows(*a.history, rows, error)) return fail(exit_file, error);
    if (rows.empty()) return fail(exit_file, history->path() + ": no round of " + *a.history);
    if (json) std::fputs(QJsonDocument(history_json(rows)).toJson(QJsonDocument::Indented).constData(), stdout);
    else std::fputs(printable(history_text(*a.history, rows), true).c_str(), stdout);
    return exit_ok;
}
