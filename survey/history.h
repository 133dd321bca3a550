// Every maintenance round, kept in a history: the one the verdicts'
// baselines, the trend charts, --history and the report read. One round is
// one transaction, so a run that fails half-way leaves nothing behind.
//
// Two engines keep the same tables: an SQLite file (one user, no server;
// the default) and a team's PostgreSQL database (many machines at once).
// Both carry their schema's version and are upgraded step by step; one of a
// newer schema, or of another kind, is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "survey/survey_model.h"

// What --db names: a PostgreSQL connection (a libpq URI, postgresql://...
// or postgres://..., or a conninfo string, anything with '='), else a file.
enum class HistoryEngine { file, postgres };
HistoryEngine history_engine(const std::string& db);

class SurveyHistory {
public:
    // The schema this build writes; docs/survey.md describes each version.
    static constexpr int kSchemaVersion = 3;
    // "LPSV": marks a file or a database as a survey history.
    static constexpr std::int32_t kApplicationId = 0x4C505356;

    enum class Access {
        read,   // reports and --history: nothing is made or upgraded
        write,  // a survey: a file is made (or upgraded) as needed; a team database must have the schema
        init,   // `history init`: makes or upgrades the schema
    };
    // Why an open or a store failed, where a caller does something about it.
    enum class Failure {
        none,
        unreachable,  // the server could not be reached, or the link went during a transaction
        read_only,    // the role may read the history but not add to it
        other,
    };

    // Opens the history `db` names; nothing, with `error` naming it (host,
    // port and database for a server; never a password) and the reason.
    static std::unique_ptr<SurveyHistory> open(const std::string& db, Access access, std::string& error,
                                               Failure* why = nullptr);
    static std::unique_ptr<SurveyHistory> open(const std::string& db, bool read_only, std::string& error) {
        return open(db, read_only ? Access::read : Access::write, error);
    }
    virtual ~SurveyHistory() = default;
    SurveyHistory(const SurveyHistory&) = delete;
    SurveyHistory& operator=(const SurveyHistory&) = delete;

    // What a detector's loops and parameters are judged against: the
    // baseline that holds now (see current_baseline).
    struct Baseline {
        std::int64_t round_id = 0;
        std::string round_uuid;
        std::string started_utc;
        RoundOrigin origin;  // who made it, from where, and why
        std::vector<std::int32_t> frequency_hz;  // eight
        std::string parameters_json;
    };
    // The baselines of the detectors named, in one query; a detector with
    // none is not in `out`. False on an error.
    bool baselines(const std::vector<std::string>& ids, std::map<std::string, Baseline>& out, std::string& error);
    // One detector's; none when it has none.
    bool baseline(const std::string& id, std::optional<Baseline>& out, std::string& error);

    // Called at commit, under the history's write lock, with each
    // detector's baseline as it is then: another machine may have made one
    // since the round was judged. It judges the detector again when that
    // baseline is not the one it was judged against.
    using Rejudge = std::function<void(DetectorSurvey&, const std::optional<Baseline>&)>;
    // Stores the round, all or nothing; sets its id (and its origin's uuid,
    // machine and users where the round has none). A new round (id 0) is
    // judged again where needed (`rejudge`); a round read from another
    // history (an id of its own) keeps its verdicts. A
    // round whose uuid the history holds already is left as it is there
    // (true, `*copied` false): a round is copied once however often it is
    // pushed.
    virtual bool store(Round& round, std::string& error, const Rejudge& rejudge = {}, bool* copied = nullptr) = 0;

    // Each round the detector took part in, oldest first. False on an error.
    bool history(const std::string& id, DetectorHistory& out, std::string& error);
    // The histories of the detectors named, in one query for the whole
    // fleet, each with its signed baseline; `out` in the order of `ids`.
    bool histories(const std::vector<std::string>& ids, std::vector<DetectorHistory>& out, std::string& error);

    // One row of --history: a round of one detector with its loops.
    struct HistoryRow {
        HistoryPoint point;
        RoundOrigin origin;
        std::string port, version, error;
        std::vector<std::string> verdicts;  // eight, or none
        std::vector<ParameterChange> changes;
    };
    bool history_rows(const std::string& id, std::vector<HistoryRow>& out, std::string& error);

    // What errors name: the file, or the server's host, port and database.
    const std::string& path() const { return path_; }
    // Why the last failure happened.
    Failure last_failure() const { return last_failure_; }
    HistoryEngine engine() const { return engine_; }

    // Where this machine and user are; filled into a round without them.
    static void sign(RoundOrigin& o, const std::string& db_user);

protected:
    SurveyHistory(std::string path, HistoryEngine engine) : path_(std::move(path)), engine_(engine) {}

public:
    // A query's result, row by row; both engines read their rows through it.
    class Rows {
    public:
        virtual ~Rows() = default;
        // The next row; false at the end or on an error (then ok() is false).
        virtual bool next() = 0;
        virtual bool ok() const = 0;
        virtual bool null(int c) const = 0;
        virtual std::int64_t i64(int c) const = 0;
        virtual std::string text(int c) const = 0;
    };

protected:
    // Runs `sql` (parameters $1, $2... in order of first use; "{names}"
    // stands for the set of detector names in the first parameter, given
    // as `names`). Nothing, with `error` saying what it was `doing`.
    virtual std::unique_ptr<Rows> query(const std::string& sql, const std::vector<std::string>& names,
                                        const std::vector<std::string>& params, const std::string& doing,
                                        std::string& error) = 0;
    // For a new round, under the write lock: each detector judged again
    // where its baseline is not the one it was judged against. False on an
    // error.
    bool judge_at_commit(Round& round, const Rejudge& rejudge, std::string& error);
    // How parameter changes of one round keep their order.
    virtual const char* change_order() const = 0;
    std::string path_;
    Failure last_failure_ = Failure::none;

private:
    HistoryEngine engine_;
};

// How a detector's row marks the baseline: 0 none, 1 a first round's, 2 a
// rebaseline's.
int baseline_mark(const DetectorSurvey& d);

// One baseline round of a detector, as both engines read them.
struct BaselineCandidate {
    std::int64_t round_id = 0;
    std::string uuid, started_utc;
    bool rebaseline = false;
};
// Which baseline holds now, across rounds from many machines: the latest
// rebaseline, from its own time on; without one, the earliest first round
// (a machine that had not heard of it made its own first round a baseline
// later, which must not replace it). Rounds are ordered by their start
// (then uuid), not by when they reached this history. Null when none.
const BaselineCandidate* current_baseline(const std::vector<BaselineCandidate>& candidates);
