#include "tools/loopctl/survey_cmd.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <set>

#include "device/queries.h"
#include "files/whole_file.h"
#include "link/make_serial_port.h"
#include "loopclient_version.h"
#include "text/terminal_text.h"
#include "tools/loopctl/commands.h"
#include "tools/loopctl/input_file.h"
#include "tools/loopctl/loopctl.h"
#include "tools/loopctl/params_json.h"
#include "tools/loopctl/scheduler.h"
#include "tools/loopctl/session.h"
#include "survey/history.h"
#include "survey/output.h"
#include "survey/report.h"
#include "survey/verdict.h"
#include "wave/wave_folder.h"

namespace {

// The pause between the frequency reads of a round: long enough for a
// drifting loop to show, short enough for a fleet.
constexpr int kReadPauseMs = 500;
// How long after its first try a detector is tried again.
constexpr int kSecondPassPauseMs = 1000;

std::string local(const QString& s) { return s.toLocal8Bit().toStdString(); }

std::string joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += (t.empty() ? "" : "; ") + l;
    return t;
}

// One detector: its version, the loop frequencies three times and both
// parameter blocks. Reads only; a detector found streaming is stopped first
// by the user commands, as for the other quiet commands. A read that gets
// no answer does not end the visit: the reads after it are still made, so
// that what can be read is judged. Only a lost port, a stop signal or a
// version that goes unanswered (every command asks it first) ends it early.
Task<int> survey_detector(Session& s, const std::string& port, int baud, DetectorReading& r) {
    if (g_stop) co_return s.fail(exit_other, "interrupted");
    const int open = co_await s.connect(port, baud);
    if (open) co_return open;
    r.connected = true;
    // Each read's reason is what the session said since the read began.
    std::size_t said = s.result.errors.size();
    auto missed = [&](SurveyRead what) {
        std::vector<std::string> lines(s.result.errors.begin() + static_cast<std::ptrdiff_t>(said),
                                       s.result.errors.end());
        said = s.result.errors.size();
        r.why[static_cast<std::size_t>(what)] = lines.empty() ? "no answer" : joined(lines);
    };
    // Whether the visit must end here; the reads left are then not read,
    // for the same reason.
    auto ended = [&](SurveyRead next) {
        if (!g_stop && !s.lost()) return false;
        const std::string why = g_stop ? "interrupted" : "the port was lost: " + one_line(s.core->lost_reason().toStdString());
        for (int i = static_cast<int>(next); i < kSurveyReads; ++i)
            if (r.why[static_cast<std::size_t>(i)].empty()) r.why[static_cast<std::size_t>(i)] = why;
        return true;
    };

    const UserOutcome v = co_await s.run_user_command(Command::version, [&s] { s.core->query_version(); });
    if (v.outcome)
        if (const DeviceVersion* dv = v.outcome->get<DeviceVersion>()) r.version = version_number(*dv);
    if (v.outcome && v.outcome->result == Result::incompatible_version) {
        r.incompatible = true;
        co_return s.failure(*v.outcome);
    }
    int status = s.status_of(v);
    if (status) {
        missed(SurveyRead::version);
        ended(SurveyRead::frequencies);
        co_return status;
    }
    r.read[static_cast<std::size_t>(SurveyRead::version)] = true;

    // The three reads belong together: after one goes unanswered the others
    // could not be judged without it.
    bool frequencies = true;
    for (int i = 0; i < kFrequencyReads && frequencies; ++i) {
        if (i > 0) {
            co_await s.until([&s] { return s.lost(); }, kReadPauseMs);
            if (ended(SurveyRead::frequencies)) co_return s.lost() ? s.lost_status() : s.fail(exit_other, "interrupted");
        }
        const UserOutcome f = co_await s.run_user_command(Command::loop_info, [&s] { s.core->query_loop_info(); });
        if (const int st = s.status_of(f)) {
            status = st;
            frequencies = false;
            missed(SurveyRead::frequencies);
        } else {
            r.reads_hz[static_cast<std::size_t>(i)] = *f.outcome->get<LoopFrequencies>();
        }
    }
    r.read[static_cast<std::size_t>(SurveyRead::frequencies)] = frequencies;
    if (ended(SurveyRead::loop_pairs)) co_return status ? status : exit_port;

    const int pairs = co_await s.user_command(Command::read_loop_pairs, [&s] { s.core->read_loop_pairs(); });
    if (pairs) {
        status = pairs;
        missed(SurveyRead::loop_pairs);
    }
    r.read[static_cast<std::size_t>(SurveyRead::loop_pairs)] = pairs == exit_ok;
    if (!ended(SurveyRead::general)) {
        const int general = co_await s.user_command(Command::read_general, [&s] { s.core->read_general(); });
        if (general) {
            status = general;
            missed(SurveyRead::general);
        }
        r.read[static_cast<std::size_t>(SurveyRead::general)] = general == exit_ok;
    }
    // The blocks read, and only those: a block not read holds nothing of
    // this detector's.
    QJsonObject params = params_to_json(s.core->pairs_read(), s.core->general_read());
    if (!r.has(SurveyRead::loop_pairs)) params.remove("loop_pairs");
    if (!r.has(SurveyRead::general)) params.remove("general");
    if (!params.isEmpty()) r.parameters_json = QJsonDocument(params).toJson(QJsonDocument::Compact).toStdString();
    co_return status;
}

// survey_detector, once `not_before` (on the scheduler's clock) has passed:
// a device server gets a moment to let go of a connection just closed.
Task<int> visit(Session& s, const std::string& port, int baud, DetectorReading& r, qint64 not_before) {
    const qint64 wait = not_before - s.sched.now();
    if (wait > 0) co_await s.until([] { return false; }, static_cast<int>(wait));
    co_return co_await survey_detector(s, port, baud, r);
}

// Writes `text` to `path` whole or not at all.
bool write_file(const std::string& path, const std::string& text, std::string& error) {
    WholeFileWriter f(QString::fromLocal8Bit(path.c_str()));
    if (f.open() && f.write(text) && f.commit()) return true;
    error = "cannot write " + path + ": " + f.reason();
    return false;
}

// The history --db names; nothing after saying why, with `why` telling an
// unreachable server from the rest.
std::unique_ptr<SurveyHistory> open_history(const SurveyArgs& a, bool read_only,
                                            SurveyHistory::Failure* why = nullptr) {
    const std::string path = a.db.value_or(default_db_path());
    if (!a.db && !read_only) QDir().mkpath(default_wave_fallback_dir());
    std::string error;
    auto h = SurveyHistory::open(path, read_only ? SurveyHistory::Access::read : SurveyHistory::Access::write, error,
                                 why);
    if (!h) fail(exit_file, error);
    return h;
}

// A round the team's database did not take: kept in the offline file,
// whole, to be pushed later. True when it is kept there.
bool keep_offline(const SurveyArgs& a, Round& round) {
    const std::string path = a.offline.value_or(default_offline_path());
    if (!a.offline) QDir().mkpath(default_wave_fallback_dir());
    std::string error;
    auto file = SurveyHistory::open(path, SurveyHistory::Access::write, error);
    if (!file || !file->store(round, error)) {
        fail(exit_file, error + "; the round is not kept");
        return false;
    }
    std::fprintf(stderr,
                 "loopctl: the round is kept in %s; copy it to the team's database once it can be reached with: "
                 "loopctl history push --from %s --db ...\n",
                 printable(path).c_str(), printable(path).c_str());
    return true;
}

}  // namespace

std::string default_db_path() {
    return local(QDir::toNativeSeparators(default_wave_fallback_dir() + "/survey.sqlite"));
}

std::string default_offline_path() {
    return local(QDir::toNativeSeparators(default_wave_fallback_dir() + "/survey-offline.sqlite"));
}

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
    // runs and its results still reach stdout. A team's database that
    // cannot be reached leaves the round to the offline file.
    int status = exit_ok;
    SurveyHistory::Failure why = SurveyHistory::Failure::none;
    std::unique_ptr<SurveyHistory> history = open_history(a, false, &why);
    bool offline = !history && why == SurveyHistory::Failure::unreachable;
    if (!history) status = exit_file;
    // A role that may only read still judges against the team's baselines
    // and reports from its histories; the round is not kept.
    const bool reader = !history && why == SurveyHistory::Failure::read_only;
    if (reader) history = open_history(a, true);
    // A history that failed now is let go; one that lost its server leaves
    // the round to the offline file.
    auto lost = [&](const std::string& error) {
        status = fail(exit_file, error);
        offline = history->engine() == HistoryEngine::postgres &&
                  history->last_failure() == SurveyHistory::Failure::unreachable;
        history.reset();
    };

    Round round;
    round.started_utc = local(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    round.tool_version = LOOPCLIENT_VERSION;
    round.thresholds = a.thresholds;
    if (a.note) round.origin.note = *a.note;

    std::vector<DetectorReading> readings(ports.size());
    std::vector<qint64> ended_at(ports.size(), 0);
    {
        Scheduler sched;
        // The detectors of `which`, at most `jobs` at once, each on a session
        // of its own; each reading is told its pass.
        auto pass = [&](const std::vector<std::size_t>& which, int number, const std::vector<qint64>& not_before) {
            std::vector<std::unique_ptr<Session>> sessions(which.size());
            std::vector<DetectorReading> got(which.size());
            sched.run(
                static_cast<int>(which.size()), jobs,
                [&](int i) {
                    const auto j = static_cast<std::size_t>(i);
                    sessions[j] = std::make_unique<Session>(sched, make_serial_port());
                    sessions[j]->connect_timeout_ms = connect_timeout_ms;
                    sessions[j]->named_by_report = true;
                    // The second try already is a read asked again: once
                    // each, so that a silent detector on a slow link costs
                    // the round one more deadline, not three.
                    if (number > 1) sessions[j]->read_tries = 1;
                    return visit(*sessions[j], ports[which[j]], baud, got[j], not_before[j]);
                },
                [&](int i, int) {
                    const auto j = static_cast<std::size_t>(i);
                    const std::size_t k = which[j];
                    DetectorReading& r = got[j];
                    // The session's own lines are the reason only where no
                    // read was made; each read keeps its own.
                    if (!r.connected || r.incompatible) r.error = joined(sessions[j]->result.errors);
                    r.link = sessions[j]->link_figures();
                    r.passes = number;
                    for (const std::string& n : sessions[j]->result.notes)
                        std::fprintf(stderr, "loopctl: %s: %s\n", printable(ports[k]).c_str(), printable(n).c_str());
                    sessions[j].reset();
                    // The second try's figures are the link as it was kept,
                    // but what the first try had to ask again or wait for
                    // late is the link's too: a radio that needed the
                    // second try shows it.
                    if (number > 1) {
                        r.link.retries += readings[k].link.retries;
                        r.link.late += readings[k].link.late;
                    }
                    readings[k] = std::move(r);
                    ended_at[k] = sched.now();
                });
        };
        std::vector<std::size_t> all(ports.size());
        std::iota(all.begin(), all.end(), std::size_t{0});
        pass(all, 1, std::vector<qint64>(all.size(), 0));
        // Those that failed are tried once more, all together as in the
        // first pass, before the round is judged and kept: a lost answer on
        // a slow link is not a visit.
        std::vector<std::size_t> again;
        std::vector<qint64> not_before;
        for (std::size_t k = 0; k < ports.size(); ++k) {
            if (!readings[k].worth_another_pass()) continue;
            again.push_back(k);
            not_before.push_back(ended_at[k] + kSecondPassPauseMs);
        }
        if (!again.empty() && !g_stop) pass(again, 2, not_before);
    }

    // Each detector against its baseline, read for the whole round at once;
    // judged again at commit where another machine made one meanwhile.
    std::map<std::string, std::size_t> index;
    for (std::size_t k = 0; k < ids.size(); ++k) index[ids[k]] = k;
    std::vector<std::string> judged_against(ports.size());
    auto judge = [&](std::size_t k, const std::optional<SurveyHistory::Baseline>& b) {
        Reference ref = common;
        judged_against[k] = b ? b->round_uuid : std::string();
        if (b && readings[k].has(SurveyRead::version)) {
            ref.baseline_hz = b->frequency_hz;
            if (!b->parameters_json.empty())
                ref.baseline_parameters = QJsonDocument::fromJson(QByteArray::fromStdString(b->parameters_json)).object();
        }
        return judge_detector(ids[k], ports[k], readings[k], ref, a.rebaseline, a.thresholds);
    };
    std::map<std::string, SurveyHistory::Baseline> baselines;
    if (history) {
        std::string error;
        if (!history->baselines(ids, baselines, error)) lost(error);
    }
    for (std::size_t k = 0; k < ports.size(); ++k) {
        const auto it = baselines.find(ids[k]);
        round.detectors.push_back(
            judge(k, it == baselines.end() ? std::nullopt : std::optional<SurveyHistory::Baseline>(it->second)));
    }
    const SurveyHistory::Rejudge rejudge = [&](DetectorSurvey& d, const std::optional<SurveyHistory::Baseline>& b) {
        const std::size_t k = index.at(d.id);
        if ((b ? b->round_uuid : std::string()) != judged_against[k]) d = judge(k, b);
    };
    if (history && !reader) {
        std::string error;
        if (!history->store(round, error, rejudge)) lost(error);
    }
    if (offline) keep_offline(a, round);

    if (a.report) {
        // The whole fleet's histories in one read.
        std::vector<DetectorHistory> histories;
        if (history) {
            std::string error;
            if (!history->histories(ids, histories, error)) lost(error);
        }
        if (!history) {
            // Without the history the page shows this round alone.
            histories.clear();
            for (const DetectorSurvey& d : round.detectors) {
                HistoryPoint p;
                p.started_utc = round.started_utc;
                p.status = d.status;
                p.baseline = d.baseline;
                p.passes = d.passes;
                p.link = d.link;
                for (const LoopResult& l : d.loops) p.frequency_hz.push_back(l.frequency_hz);
                histories.push_back(DetectorHistory{d.id, {p}, {}});
            }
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
