/*
 * Picks the engine behind a survey history and holds the work both engines share: signing rounds,
 * choosing the baseline that holds, and reading baselines and histories. The reads build one SQL
 * text for both engines, run it through the engine's own query(), and fold the joined rows, one
 * per loop, back into rounds. That folding relies on the ORDER BY keeping a round's rows together,
 * and on column numbers that match the SELECT lists. The selection of a baseline is done in C++,
 * so that judging, charts and reports agree whichever engine holds the rounds.
 */
#include "survey/history.h"

#include <QSysInfo>
#include <QUuid>
#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "survey/history_sqlite.h"
#if LOOP_HAS_POSTGRES
#include "survey/history_pg.h"
#endif

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

// The URI schemes are tested first because a URI need not hold an '='. After that one '=' anywhere
// decides: "host=db dbname=loops" is a server, "rounds.db" a file, and a file path with '=' in it
// is taken for a server too.
HistoryEngine history_engine(const std::string& db) {
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return HistoryEngine::postgres;
    return db.find('=') != std::string::npos ? HistoryEngine::postgres : HistoryEngine::file;
}

std::unique_ptr<SurveyHistory> SurveyHistory::open(const std::string& db, Access access, std::string& error,
                                                   Failure* why) {
    // Stands in when the caller passes no `why`, so that the code below can write the failure
    // without testing the pointer.
    Failure ignored;
    Failure& f = why ? *why : ignored;
    f = Failure::none;
    std::unique_ptr<SurveyHistory> h;
    if (history_engine(db) == HistoryEngine::postgres) {
#if LOOP_HAS_POSTGRES
        h = PgHistory::open(db, access, error, f);
#else
        error = "--db: this loopctl was built without PostgreSQL's client library: name a history file";
#endif
    } else {
        h = SqliteHistory::open(db, access == Access::read, error);
    }
    // The SQLite open reports no kind of failure, and neither does a build without PostgreSQL; a
    // null result must still not leave the caller with `none`.
    if (!h && f == Failure::none) f = Failure::other;
    return h;
}

// Reads the baselines of all the round's detectors at once and hands each detector its own, or
// nullopt where it has none. The engine must already hold its write lock, as SqliteHistory::store
// does after BEGIN IMMEDIATE; otherwise another writer could change a baseline between this read
// and the commit.
bool SurveyHistory::judge_at_commit(Round& round, const Rejudge& rejudge, std::string& error) {
    // A round with an id was judged in the history it came from and keeps those verdicts; without
    // a callback there is nothing to ask.
    if (round.id != 0 || !rejudge) return true;
    std::vector<std::string> ids;
    for (const DetectorSurvey& d : round.detectors) ids.push_back(d.id);
    std::map<std::string, Baseline> now;
    if (!baselines(ids, now, error)) return false;
    for (DetectorSurvey& d : round.detectors) {
        const auto it = now.find(d.id);
        if (rejudge) rejudge(d, it == now.end() ? std::nullopt : std::optional<Baseline>(it->second));
    }
    return true;
}

// Fills empty fields and leaves the others, so a round copied from another history keeps the uuid,
// machine and users it was made with. It has to run before a store looks the uuid up, as that
// lookup is what recognises a round already held.
void SurveyHistory::sign(RoundOrigin& o, const std::string& db_user) {
    if (o.uuid.empty()) o.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    if (o.machine.empty()) o.machine = QSysInfo::machineHostName().toStdString();
    if (o.os_user.empty()) {
#ifdef _WIN32
        if (const char* u = std::getenv("USERNAME")) o.os_user = u;
#else
        // The account of the effective user comes first; USER is asked when the system has no
        // entry for that id.
        if (const passwd* pw = getpwuid(geteuid())) o.os_user = pw->pw_name;
        else if (const char* u = std::getenv("USER")) o.os_user = u;
#endif
    }
    if (o.db_user.empty()) o.db_user = db_user;
}

// `rebaseline` counts only together with `baseline`: alone it still gives 0, and the round is then
// no candidate for a baseline.
int baseline_mark(const DetectorSurvey& d) {
    if (!d.baseline) return 0;
    return d.rebaseline ? 2 : 1;
}

// One pass keeps the latest rebaseline and the earliest first round. First rounds at times 10 and
// 20 with rebaselines at 15 and 30 give the one at 30; without the rebaselines, the one at 10. The
// result points into `candidates`, so it is valid only while that vector is unchanged.
const BaselineCandidate* current_baseline(const std::vector<BaselineCandidate>& candidates) {
    const BaselineCandidate* first = nullptr;
    const BaselineCandidate* re = nullptr;
    // Start times are compared as text, so they must be written in a form that sorts as time does.
    // The uuid settles equal starts the same way in every history.
    auto earlier = [](const BaselineCandidate* a, const BaselineCandidate* b) {
        return std::tie(a->started_utc, a->uuid) < std::tie(b->started_utc, b->uuid);
    };
    for (const BaselineCandidate& c : candidates) {
        if (c.rebaseline) {
            // The arguments are swapped against the first-round case below: here the later one
            // wins.
            if (!re || earlier(re, &c)) re = &c;
        } else if (!first || earlier(&c, first)) {
            first = &c;
        }
    }
    return re ? re : first;
}

namespace {

// The columns of a round's origin, in this order, after the first ones.
constexpr const char* kOriginColumns = "r.uuid, r.machine, r.os_user, r.db_user, r.note";

// Reads the five columns of kOriginColumns from `c` on; the two must change together.
template <class R>
RoundOrigin origin_at(const R& q, int c) {
    return RoundOrigin{q.text(c), q.text(c + 1), q.text(c + 2), q.text(c + 3), q.text(c + 4)};
}

// The first columns of both history queries, kRoundPointColumns of them:
// a round's id, start, the detector's status, whether it was the baseline,
// and its link.
constexpr const char* kRoundPointSelect =
    "r.id, r.started_utc, dr.status, dr.baseline, dr.passes, dr.connect_ms, dr.answers,"
    " dr.rtt_median_ms, dr.rtt_worst_ms, dr.late, dr.retries";
// Callers find the columns after these by this count, so it must change with the list above.
constexpr int kRoundPointColumns = 11;
// The readings are left-joined: a detector that gave no loops still yields one row for its round,
// with nulls for the loop, and so stays in the history.
constexpr const char* kRoundPointFrom =
    " FROM detector d JOIN detector_round dr ON dr.detector_id = d.id JOIN round r ON r.id = dr.round_id"
    " LEFT JOIN loop_reading lr ON lr.detector_id = dr.detector_id AND lr.round_id = dr.round_id";
// Rounds in the order they were made, across machines; one history's own
// rounds of one second in the order it kept them.
constexpr const char* kRoundOrder = "r.started_utc, r.id, lr.channel";

// Builds a point from the columns of kRoundPointSelect, the first of them at `c0`. A status name
// this build does not know reads as unreachable.
template <class R>
HistoryPoint round_point(const R& q, int c0) {
    HistoryPoint p;
    p.round_id = q.i64(c0);
    p.started_utc = q.text(c0 + 1);
    p.status = status_from_name(q.text(c0 + 2)).value_or(DetectorStatus::unreachable);
    p.baseline = q.i64(c0 + 3) != 0;
    p.passes = static_cast<int>(q.i64(c0 + 4));
    // The count of answers tells whether the link was measured: it is null in rounds kept before
    // the schema had link figures, and `link` then stays unset. Within a measured link, a single
    // time that is null becomes -1.
    if (!q.null(c0 + 6)) {
        auto ms = [&q](int c) { return q.null(c) ? -1 : static_cast<int>(q.i64(c)); };
        p.link = LinkFigures{ms(c0 + 5), static_cast<int>(q.i64(c0 + 6)), ms(c0 + 7), ms(c0 + 8),
                             static_cast<int>(q.i64(c0 + 9)), static_cast<int>(q.i64(c0 + 10))};
    }
    return p;
}

}  // namespace

// Having no baseline is not an error: `out` stays empty and the result is true.
bool SurveyHistory::baseline(const std::string& id, std::optional<Baseline>& out, std::string& error) {
    out.reset();
    std::map<std::string, Baseline> all;
    if (!baselines({id}, all, error)) return false;
    if (auto it = all.find(id); it != all.end()) out = std::move(it->second);
    return true;
}

bool SurveyHistory::baselines(const std::vector<std::string>& ids, std::map<std::string, Baseline>& out,
                              std::string& error) {
    out.clear();
    if (ids.empty()) return true;
    // Every baseline round of these detectors with its loops; which one
    // holds is decided here, the same for both engines.
    const std::string sql = std::string("SELECT d.name, r.id, r.started_utc, dr.baseline, coalesce(p.json, ''), ") +
                            kOriginColumns +
                            ", lr.frequency_hz FROM detector d JOIN detector_round dr ON dr.detector_id = d.id"
                            " JOIN round r ON r.id = dr.round_id"
                            " LEFT JOIN parameter_set p ON p.id = dr.parameter_set_id"
                            " LEFT JOIN loop_reading lr ON lr.detector_id = dr.detector_id AND lr.round_id = dr.round_id"
                            " WHERE dr.baseline > 0 AND d.name IN {names} ORDER BY d.name, r.id, lr.channel";
    auto q = query(sql, ids, {}, "cannot read the baselines", error);
    if (!q) return false;
    struct Found {
        std::vector<BaselineCandidate> candidates;
        std::vector<Baseline> rounds;
    };
    // Candidates and rounds are pushed in pairs, so an index into one is the index into the other.
    std::map<std::string, Found> found;
    while (q->next()) {
        Found& f = found[q->text(0)];
        const std::int64_t round_id = q->i64(1);
        // Rows come sorted by detector, round and channel, so a new round id starts a new round,
        // and the frequencies line up in channel order.
        if (f.rounds.empty() || f.rounds.back().round_id != round_id) {
            Baseline b;
            b.round_id = round_id;
            b.started_utc = q->text(2);
            b.parameters_json = q->text(4);
            b.origin = origin_at(*q, 5);
            b.round_uuid = b.origin.uuid;
            f.candidates.push_back({round_id, b.round_uuid, b.started_utc, q->i64(3) == 2});
            f.rounds.push_back(std::move(b));
        }
        if (!q->null(10)) f.rounds.back().frequency_hz.push_back(static_cast<std::int32_t>(q->i64(10)));
    }
    // next() returns false at the end and on an error alike; without this check a read cut short
    // would pass for a complete one.
    if (!q->ok()) return false;
    for (auto& [name, f] : found) {
        const BaselineCandidate* c = current_baseline(f.candidates);
        // The distance of the chosen candidate from the start of its vector is the index of its
        // round.
        if (c) out[name] = std::move(f.rounds[static_cast<std::size_t>(c - f.candidates.data())]);
    }
    return true;
}

bool SurveyHistory::history(const std::string& id, DetectorHistory& out, std::string& error) {
    std::vector<DetectorHistory> all;
    if (!histories({id}, all, error)) return false;
    // histories() makes an entry for each id before it reads, so there is a front even for a
    // detector with no rounds.
    out = std::move(all.front());
    return true;
}

bool SurveyHistory::histories(const std::vector<std::string>& ids, std::vector<DetectorHistory>& out,
                              std::string& error) {
    out.clear();
    std::map<std::string, std::size_t> index;
    for (const std::string& id : ids) {
        // Rows arrive sorted by name while `out` follows `ids`, hence the index. An id given twice
        // gets two entries, of which the first is filled.
        index.emplace(id, out.size());
        out.push_back(DetectorHistory{id, {}, {}});
    }
    if (ids.empty()) return true;
    // The charts need the frequencies and the link only: one pass over the
    // readings of the whole fleet.
    const std::string sql = std::string("SELECT d.name, ") + kRoundPointSelect + ", lr.frequency_hz" +
                            kRoundPointFrom + " WHERE d.name IN {names} ORDER BY d.name, " + kRoundOrder;
    auto q = query(sql, ids, {}, "cannot read the histories", error);
    if (!q) return false;
    DetectorHistory* h = nullptr;
    std::string name;
    while (q->next()) {
        if (!h || q->text(0) != name) {
            name = q->text(0);
            const auto it = index.find(name);
            if (it == index.end()) continue;
            h = &out[it->second];
        }
        const std::int64_t round_id = q->i64(1);
        if (h->points.empty() || h->points.back().round_id != round_id) h->points.push_back(round_point(*q, 1));
        // The name takes column 0 and the point columns 1 to 11, so the frequency is column 12.
        if (!q->null(1 + kRoundPointColumns))
            h->points.back().frequency_hz.push_back(static_cast<std::int32_t>(q->i64(1 + kRoundPointColumns)));
    }
    if (!q->ok()) return false;
    std::map<std::string, Baseline> b;
    if (!baselines(ids, b, error)) return false;
    for (auto& [id, base] : b) out[index[id]].baseline_since = baseline_since(base.started_utc, base.origin);
    return true;
}

// Reads the rounds with their loops, then the parameter changes in a second query: joined into the
// first, several changes would repeat each loop's row. On false, `out` may hold part of the rows
// and is not to be used.
bool SurveyHistory::history_rows(const std::string& id, std::vector<HistoryRow>& out, std::string& error) {
    out.clear();
    const std::string sql = std::string("SELECT ") + kRoundPointSelect + ", " + kOriginColumns +
                            ", dr.port, dr.version, dr.error, lr.channel, lr.frequency_hz, lr.verdict" +
                            kRoundPointFrom + " WHERE d.name IN {names} ORDER BY " + kRoundOrder;
    auto q = query(sql, {id}, {}, "cannot read the history of " + id, error);
    if (!q) return false;
    // Where each round's row stands in `out`, for placing the changes read afterwards.
    std::map<std::int64_t, std::size_t> by_round;
    while (q->next()) {
        const std::int64_t round_id = q->i64(0);
        if (out.empty() || out.back().point.round_id != round_id) {
            HistoryRow row;
            row.point = round_point(*q, 0);
            constexpr int c = kRoundPointColumns;
            row.origin = origin_at(*q, c);
            row.port = q->text(c + 5);
            row.version = q->text(c + 6);
            row.error = q->text(c + 7);
            by_round[round_id] = out.size();
            out.push_back(std::move(row));
        }
        // Five origin columns, port, version and error follow the point's 11, so the channel is
        // column 19, the frequency 20 and the verdict 21. A null channel means a round without
        // loops.
        constexpr int c = kRoundPointColumns + 8;
        if (!q->null(c)) {
            out.back().point.frequency_hz.push_back(static_cast<std::int32_t>(q->i64(c + 1)));
            out.back().verdicts.push_back(q->text(c + 2));
        }
    }
    if (!q->ok()) return false;
    const std::string changes = std::string("SELECT pc.round_id, pc.field, pc.from_value, pc.to_value, pc.against"
                                            " FROM parameter_change pc JOIN detector d ON d.id = pc.detector_id"
                                            " WHERE d.name IN {names} ORDER BY ") +
                                change_order();
    auto c = query(changes, {id}, {}, "cannot read the history of " + id, error);
    if (!c) return false;
    while (c->next()) {
        // A change whose round the first query did not return has no row to go to and is passed
        // over.
        const auto it = by_round.find(c->i64(0));
        if (it != by_round.end())
            out[it->second].changes.push_back({c->text(1), c->text(2), c->text(3), c->text(4)});
    }
    return c->ok();
}
