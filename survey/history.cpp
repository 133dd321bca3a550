#include "survey/history.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <utility>

#include "files/system_error.h"
#include "files/whole_file.h"

namespace {

// The schema, one step per version: step i takes a file from version i to
// version i + 1. A new version appends a step and never edits an old one,
// so a file of any older version walks up the same way a new one did.
const char* const kSteps[] = {
    // 0 -> 1
    "CREATE TABLE round ("
    "  id INTEGER PRIMARY KEY,"
    "  started_utc TEXT NOT NULL,"
    "  tool_version TEXT NOT NULL,"
    "  band_min_hz REAL NOT NULL, band_max_hz REAL NOT NULL,"
    "  max_change_percent REAL NOT NULL, max_spread_percent REAL NOT NULL);"
    "CREATE TABLE detector ("
    "  id INTEGER PRIMARY KEY,"
    "  name TEXT NOT NULL UNIQUE);"
    // Most detectors hold the same parameters round after round: each set
    // is kept once.
    "CREATE TABLE parameter_set ("
    "  id INTEGER PRIMARY KEY,"
    "  json TEXT NOT NULL UNIQUE);"
    "CREATE TABLE detector_round ("
    "  detector_id INTEGER NOT NULL REFERENCES detector(id),"
    "  round_id INTEGER NOT NULL REFERENCES round(id),"
    "  port TEXT NOT NULL,"
    "  status TEXT NOT NULL,"
    "  version TEXT NOT NULL,"
    "  error TEXT NOT NULL,"
    "  parameter_set_id INTEGER REFERENCES parameter_set(id),"
    "  baseline INTEGER NOT NULL,"
    "  PRIMARY KEY (detector_id, round_id)) WITHOUT ROWID;"
    "CREATE TABLE loop_reading ("
    "  detector_id INTEGER NOT NULL,"
    "  round_id INTEGER NOT NULL,"
    "  channel INTEGER NOT NULL,"
    "  read1_hz INTEGER NOT NULL, read2_hz INTEGER NOT NULL, read3_hz INTEGER NOT NULL,"
    "  frequency_hz INTEGER NOT NULL,"
    "  baseline_hz INTEGER,"
    "  inductance_change_percent REAL NOT NULL,"
    "  spread_percent REAL NOT NULL,"
    "  verdict TEXT NOT NULL,"
    "  PRIMARY KEY (detector_id, round_id, channel),"
    "  FOREIGN KEY (detector_id, round_id) REFERENCES detector_round(detector_id, round_id)) WITHOUT ROWID;"
    "CREATE TABLE parameter_change ("
    "  detector_id INTEGER NOT NULL,"
    "  round_id INTEGER NOT NULL,"
    "  field TEXT NOT NULL,"
    "  from_value TEXT NOT NULL,"
    "  to_value TEXT NOT NULL,"
    "  against TEXT NOT NULL,"
    "  FOREIGN KEY (detector_id, round_id) REFERENCES detector_round(detector_id, round_id));"
    "CREATE INDEX parameter_change_of ON parameter_change(detector_id, round_id);",
    // 1 -> 2: each detector's link in each round, and whether it was tried
    // twice. The rounds before kept no link: NULL, not measured; they were
    // tried once.
    "ALTER TABLE detector_round ADD COLUMN passes INTEGER NOT NULL DEFAULT 1;"
    "ALTER TABLE detector_round ADD COLUMN connect_ms INTEGER;"
    "ALTER TABLE detector_round ADD COLUMN answers INTEGER;"
    "ALTER TABLE detector_round ADD COLUMN rtt_median_ms INTEGER;"
    "ALTER TABLE detector_round ADD COLUMN rtt_worst_ms INTEGER;"
    "ALTER TABLE detector_round ADD COLUMN late INTEGER;"
    "ALTER TABLE detector_round ADD COLUMN retries INTEGER;",
};
static_assert(std::size(kSteps) == SurveyHistory::kSchemaVersion);

// A prepared statement that finalizes itself.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    Stmt& bind(int i, std::int64_t v) {
        keep(sqlite3_bind_int64(s_, i, v));
        return *this;
    }
    Stmt& bind(int i, double v) {
        keep(sqlite3_bind_double(s_, i, v));
        return *this;
    }
    Stmt& bind(int i, const std::string& v) {
        keep(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& bind_null(int i) {
        keep(sqlite3_bind_null(s_, i));
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return rc_ == SQLITE_OK ? sqlite3_step(s_) : rc_; }
    // A statement run to its end, for INSERT and UPDATE.
    bool run() {
        const int rc = step();
        if (s_) sqlite3_reset(s_);
        return rc == SQLITE_DONE;
    }
    void reset() {
        // A statement that did not prepare keeps its error for step().
        if (!s_) return;
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    std::int64_t i64(int c) const { return sqlite3_column_int64(s_, c); }
    double real(int c) const { return sqlite3_column_double(s_, c); }
    bool null(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    std::string text(int c) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
        return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : std::string();
    }

private:
    void keep(int rc) {
        if (rc_ == SQLITE_OK) rc_ = rc;
    }
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
    int rc_;
};

// How SQLite's codes read to a user, naming what to do where there is
// something.
std::string reason(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "the database is locked: another program is writing to it";
        case SQLITE_READONLY: return "the database is read-only";
        case SQLITE_CORRUPT: return "the database is damaged";
        case SQLITE_NOTADB: return "not a survey database (not an SQLite file)";
        case SQLITE_CANTOPEN: return "cannot open the file";
        // The system's own words: SQLite reports a short write as full
        // without the system's code.
        case SQLITE_FULL: return disk_full_text();
        case SQLITE_IOERR: {
            const int e = db ? sqlite3_system_errno(db) : 0;
            if (e == 0) return "cannot read or write the file";
#ifdef _WIN32
            return "cannot read or write the file: " + win_error_text(static_cast<unsigned long>(e));
#else
            return "cannot read or write the file: " + errno_text(e);
#endif
        }
        case SQLITE_PERM:
        case SQLITE_AUTH: return "permission denied";
        default: break;
    }
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}


// The first columns of both history queries, kRoundPointColumns of them.
constexpr const char* kRoundPointSelect =
    "SELECT r.id, r.started_utc, dr.status, dr.baseline, dr.passes, dr.connect_ms, dr.answers,"
    " dr.rtt_median_ms, dr.rtt_worst_ms, dr.late, dr.retries, ";
constexpr int kRoundPointColumns = 11;
// Their rounds of one detector (?1), oldest first, each with its loops.
constexpr const char* kRoundPointFrom =
    " FROM detector d JOIN detector_round dr ON dr.detector_id = d.id JOIN round r ON r.id = dr.round_id"
    " LEFT JOIN loop_reading lr ON lr.detector_id = dr.detector_id AND lr.round_id = dr.round_id"
    " WHERE d.name = ?1 ORDER BY r.id, lr.channel";

// A round as both history queries give it in their first columns: its id,
// start, the detector's status, whether it was the baseline, and its link.
HistoryPoint round_point(const Stmt& q) {
    HistoryPoint p;
    p.round_id = q.i64(0);
    p.started_utc = q.text(1);
    p.status = status_from_name(q.text(2)).value_or(DetectorStatus::unreachable);
    p.baseline = q.i64(3) != 0;
    p.passes = static_cast<int>(q.i64(4));
    if (!q.null(6)) {
        auto ms = [&q](int c) { return q.null(c) ? -1 : static_cast<int>(q.i64(c)); };
        p.link = LinkFigures{ms(5), static_cast<int>(q.i64(6)), ms(7), ms(8), static_cast<int>(q.i64(9)),
                             static_cast<int>(q.i64(10))};
    }
    return p;
}

// A time in ms, or NULL for none.
void bind_ms(Stmt& s, int i, int ms) {
    if (ms >= 0) s.bind(i, std::int64_t{ms});
    else s.bind_null(i);
}

// SQLite's files beside a database, gone with it.
void remove_sidecars(const QString& db_path) {
    for (const char* s : {"-journal", "-wal", "-shm"}) QFile::remove(db_path + QLatin1String(s));
}

}  // namespace

// A new history is made whole beside its name and takes the name only with
// its schema on disk: a disk that fills up meanwhile leaves no file, never
// an empty one that a later run would take for a history. A file another
// survey made meanwhile is left to it.
bool SurveyHistory::create(const std::string& path, std::string& error) {
    WholeFileWriter file(QString::fromUtf8(path.c_str()), WholeFileWriter::Existing::keep);
    if (!file.open()) {
        error = path + ": " + file.reason();
        return false;
    }
    const QString temp = file.temp_path();
    bool made = false;
    {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(temp.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            error = path + ": " + reason(db, rc);
            sqlite3_close(db);
        } else {
            // Errors name the file the user gave, not the temporary; the
            // database is closed when `h` goes.
            SurveyHistory h(db, path);
            made = h.prepare_schema(false, error);
        }
    }
    remove_sidecars(temp);
    if (!made) return false;
    if (file.commit() || file.found_existing()) return true;
    error = path + ": " + file.reason();
    return false;
}

std::unique_ptr<SurveyHistory> SurveyHistory::open(const std::string& path, bool read_only, std::string& error) {
    if (!read_only) {
        const QFileInfo fi(QString::fromUtf8(path.c_str()));
        if (!fi.exists() && !create(path, error)) return nullptr;
        // Only a file this program made is a history; an empty one is what
        // a failed write leaves, and taking it would start the history
        // again with this round as every detector's baseline.
        if (fi.exists() && fi.isFile() && fi.size() == 0) {
            error = path + ": an empty file, not a survey database: remove it to start a new history there, or name "
                           "another file with --db";
            return nullptr;
        }
    }
    sqlite3* db = nullptr;
    // A new file was made whole above; one that vanished since is not made again empty.
    const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = path + ": " + (read_only && (rc & 0xFF) == SQLITE_CANTOPEN ? "no survey database there" : reason(db, rc));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SurveyHistory> h(new SurveyHistory(db, path));
    // Another survey writing the same file gets a moment before this one
    // gives up.
    sqlite3_busy_timeout(db, 5000);
    if (!h->prepare_schema(read_only, error)) return nullptr;
    return h;
}

SurveyHistory::~SurveyHistory() { sqlite3_close(db_); }

std::string SurveyHistory::failure(const std::string& doing) const {
    return path_ + ": " + doing + ": " + reason(db_, sqlite3_extended_errcode(db_));
}

bool SurveyHistory::exec(const char* sql, std::string& error) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    error = failure("cannot write the history");
    return false;
}

bool SurveyHistory::prepare_schema(bool read_only, std::string& error) {
    // The header is read here: a file that is not a database fails now,
    // with its own reason, not at the first write.
    Stmt kind(db_, "SELECT (SELECT application_id FROM pragma_application_id),"
                   "       (SELECT user_version FROM pragma_user_version),"
                   "       (SELECT count(*) FROM sqlite_schema)");
    const int rc = kind.step();
    if (rc != SQLITE_ROW) {
        error = path_ + ": " + reason(db_, sqlite3_extended_errcode(db_));
        return false;
    }
    const auto app = static_cast<std::int32_t>(kind.i64(0));
    const auto version = static_cast<int>(kind.i64(1));
    const auto objects = kind.i64(2);
    const bool empty = app == 0 && version == 0 && objects == 0;
    if (!empty && app != kApplicationId) {
        error = path_ + ": not a survey database (it holds other data); name another file with --db";
        return false;
    }
    if (version > kSchemaVersion) {
        error = path_ + ": written by a newer loopctl (schema version " + std::to_string(version) +
                "; this one knows up to " + std::to_string(kSchemaVersion) + "): use a newer loopctl";
        return false;
    }
    if (version == kSchemaVersion) return exec("PRAGMA foreign_keys = ON", error);
    if (read_only) {
        if (empty) error = path_ + ": no survey database there";
        else error = path_ + ": an older survey database (schema version " + std::to_string(version) +
                     "): run a survey with it once to upgrade it";
        return false;
    }
    // All steps in one transaction: a file is either upgraded whole or
    // left as it was.
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    for (int v = version; v < kSchemaVersion; ++v) {
        if (!exec(kSteps[v], error)) {
            exec("ROLLBACK", error);
            return false;
        }
    }
    const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (!exec(marks.c_str(), error) || !exec("COMMIT", error)) {
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    }
    return exec("PRAGMA foreign_keys = ON", error);
}

bool SurveyHistory::baseline(const std::string& id, std::optional<Baseline>& out, std::string& error) {
    out.reset();
    Stmt q(db_,
           "SELECT dr.round_id, coalesce(p.json, '') FROM detector_round dr JOIN detector d ON d.id = dr.detector_id"
           " LEFT JOIN parameter_set p ON p.id = dr.parameter_set_id"
           " WHERE d.name = ?1 AND dr.baseline = 1 ORDER BY dr.round_id DESC LIMIT 1");
    q.bind(1, id);
    int rc = q.step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
        error = failure("cannot read the baseline of " + id);
        return false;
    }
    Baseline b;
    b.round_id = q.i64(0);
    b.parameters_json = q.text(1);
    Stmt loops(db_,
               "SELECT frequency_hz FROM loop_reading lr JOIN detector d ON d.id = lr.detector_id"
               " WHERE d.name = ?1 AND lr.round_id = ?2 ORDER BY channel");
    loops.bind(1, id).bind(2, b.round_id);
    while ((rc = loops.step()) == SQLITE_ROW) b.frequency_hz.push_back(static_cast<std::int32_t>(loops.i64(0)));
    if (rc != SQLITE_DONE) {
        error = failure("cannot read the baseline of " + id);
        return false;
    }
    out = std::move(b);
    return true;
}

bool SurveyHistory::detector_names(std::vector<std::string>& out, std::string& error) {
    out.clear();
    Stmt q(db_, "SELECT name FROM detector ORDER BY name");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) out.push_back(q.text(0));
    if (rc != SQLITE_DONE) {
        error = failure("cannot read the detectors");
        return false;
    }
    return true;
}

std::int64_t SurveyHistory::detector_key(const std::string& id, std::string& error) {
    Stmt add(db_, "INSERT INTO detector(name) VALUES (?1) ON CONFLICT(name) DO NOTHING");
    add.bind(1, id);
    Stmt get(db_, "SELECT id FROM detector WHERE name = ?1");
    get.bind(1, id);
    if (!add.run() || get.step() != SQLITE_ROW) {
        error = failure("cannot write the history");
        return 0;
    }
    return get.i64(0);
}

bool SurveyHistory::store(Round& round, std::string& error) {
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    auto fail = [&] {
        if (error.empty()) error = failure("cannot write the history");
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    };
    Stmt r(db_,
           "INSERT INTO round(started_utc, tool_version, band_min_hz, band_max_hz, max_change_percent,"
           " max_spread_percent) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    r.bind(1, round.started_utc).bind(2, round.tool_version).bind(3, round.thresholds.band_min_hz);
    r.bind(4, round.thresholds.band_max_hz).bind(5, round.thresholds.max_change_percent);
    r.bind(6, round.thresholds.max_spread_percent);
    if (!r.run()) return fail();
    const std::int64_t round_id = sqlite3_last_insert_rowid(db_);

    Stmt params_add(db_, "INSERT INTO parameter_set(json) VALUES (?1) ON CONFLICT(json) DO NOTHING");
    Stmt params_get(db_, "SELECT id FROM parameter_set WHERE json = ?1");
    Stmt dr(db_,
            "INSERT INTO detector_round(detector_id, round_id, port, status, version, error, parameter_set_id,"
            " baseline, passes, connect_ms, answers, rtt_median_ms, rtt_worst_ms, late, retries)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    Stmt lr(db_,
            "INSERT INTO loop_reading(detector_id, round_id, channel, read1_hz, read2_hz, read3_hz, frequency_hz,"
            " baseline_hz, inductance_change_percent, spread_percent, verdict)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    Stmt pc(db_,
            "INSERT INTO parameter_change(detector_id, round_id, field, from_value, to_value, against)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (const DetectorSurvey& d : round.detectors) {
        const std::int64_t key = detector_key(d.id, error);
        if (key == 0) return fail();
        dr.reset();
        dr.bind(1, key).bind(2, round_id).bind(3, d.port).bind(4, std::string(status_name(d.status)));
        dr.bind(5, d.version).bind(6, d.error).bind(8, std::int64_t{d.baseline}).bind(9, std::int64_t{d.passes});
        bind_ms(dr, 10, d.link.connect_ms);
        dr.bind(11, std::int64_t{d.link.answers});
        bind_ms(dr, 12, d.link.rtt_median_ms);
        bind_ms(dr, 13, d.link.rtt_worst_ms);
        dr.bind(14, std::int64_t{d.link.late}).bind(15, std::int64_t{d.link.retries});
        if (d.parameters_json.empty()) {
            dr.bind_null(7);
        } else {
            params_add.reset();
            params_add.bind(1, d.parameters_json);
            params_get.reset();
            params_get.bind(1, d.parameters_json);
            if (!params_add.run() || params_get.step() != SQLITE_ROW) return fail();
            dr.bind(7, params_get.i64(0));
        }
        if (!dr.run()) return fail();
        for (const LoopResult& l : d.loops) {
            lr.reset();
            lr.bind(1, key).bind(2, round_id).bind(3, std::int64_t{l.channel});
            for (int i = 0; i < kFrequencyReads; ++i) lr.bind(4 + i, std::int64_t{l.reads_hz[static_cast<std::size_t>(i)]});
            lr.bind(7, std::int64_t{l.frequency_hz});
            if (l.baseline_hz) lr.bind(8, std::int64_t{*l.baseline_hz});
            else lr.bind_null(8);
            lr.bind(9, l.inductance_change_percent).bind(10, l.spread_percent);
            lr.bind(11, std::string(verdict_name(l.verdict)));
            if (!lr.run()) return fail();
        }
        for (const ParameterChange& c : d.parameter_changes) {
            pc.reset();
            pc.bind(1, key).bind(2, round_id).bind(3, c.field).bind(4, c.from).bind(5, c.to).bind(6, c.against);
            if (!pc.run()) return fail();
        }
    }
    if (!exec("COMMIT", error)) return fail();
    round.id = round_id;
    return true;
}

bool SurveyHistory::history_rows(const std::string& id, std::vector<HistoryRow>& out, std::string& error) {
    out.clear();
    const std::string sql =
        std::string(kRoundPointSelect) +
        "dr.port, dr.version, dr.error, lr.channel, lr.frequency_hz, lr.verdict" + kRoundPointFrom;
    Stmt q(db_, sql.c_str());
    q.bind(1, id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        const std::int64_t round_id = q.i64(0);
        if (out.empty() || out.back().point.round_id != round_id) {
            HistoryRow row;
            row.point = round_point(q);
            constexpr int c = kRoundPointColumns;
            row.port = q.text(c);
            row.version = q.text(c + 1);
            row.error = q.text(c + 2);
            out.push_back(std::move(row));
        }
        constexpr int c = kRoundPointColumns + 3;
        if (!q.null(c)) {
            out.back().point.frequency_hz.push_back(static_cast<std::int32_t>(q.i64(c + 1)));
            out.back().verdicts.push_back(q.text(c + 2));
        }
    }
    if (rc != SQLITE_DONE) {
        error = failure("cannot read the history of " + id);
        return false;
    }
    Stmt c(db_,
           "SELECT field, from_value, to_value, against FROM parameter_change pc JOIN detector d"
           " ON d.id = pc.detector_id WHERE d.name = ?1 AND pc.round_id = ?2 ORDER BY pc.rowid");
    for (HistoryRow& row : out) {
        c.reset();
        c.bind(1, id).bind(2, row.point.round_id);
        while ((rc = c.step()) == SQLITE_ROW) row.changes.push_back({c.text(0), c.text(1), c.text(2), c.text(3)});
        if (rc != SQLITE_DONE) {
            error = failure("cannot read the history of " + id);
            return false;
        }
    }
    return true;
}

bool SurveyHistory::history(const std::string& id, DetectorHistory& out, std::string& error) {
    out = DetectorHistory{id, {}};
    // The charts need the frequencies and the link only: one pass over the
    // readings.
    const std::string sql =
        std::string(kRoundPointSelect) + "lr.frequency_hz" + kRoundPointFrom;
    Stmt q(db_, sql.c_str());
    q.bind(1, id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        const std::int64_t round_id = q.i64(0);
        if (out.points.empty() || out.points.back().round_id != round_id) {
            out.points.push_back(round_point(q));
        }
        if (!q.null(kRoundPointColumns))
            out.points.back().frequency_hz.push_back(static_cast<std::int32_t>(q.i64(kRoundPointColumns)));
    }
    if (rc != SQLITE_DONE) {
        error = failure("cannot read the history of " + id);
        return false;
    }
    return true;
}
