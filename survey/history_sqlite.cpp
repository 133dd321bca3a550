#include "survey/history_sqlite.h"

#include <sqlite3.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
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
    // 2 -> 3: each round's own identifier, the machine and the users it
    // came from, and the note of a rebaseline; a baseline is 1 for a first
    // round and 2 for a rebaseline. The rounds before get an identifier
    // now, and every baseline but a detector's first was a rebaseline.
    "ALTER TABLE round ADD COLUMN uuid TEXT;"
    "UPDATE round SET uuid = lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' ||"
    "  substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(2)) || '-' || hex(randomblob(6)));"
    "CREATE UNIQUE INDEX round_uuid ON round(uuid);"
    "ALTER TABLE round ADD COLUMN machine TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE round ADD COLUMN os_user TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE round ADD COLUMN db_user TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE round ADD COLUMN note TEXT NOT NULL DEFAULT '';"
    "UPDATE detector_round SET baseline = 2 WHERE baseline = 1 AND round_id > (SELECT min(b.round_id)"
    "  FROM detector_round b WHERE b.detector_id = detector_round.detector_id AND b.baseline = 1);"
    "CREATE INDEX detector_round_baseline ON detector_round(detector_id) WHERE baseline > 0;",
};
static_assert(std::size(kSteps) == SurveyHistory::kSchemaVersion);

// How long a survey waits for another one's write to the same file.
constexpr int kBusyWaitMs = 120000;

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
bool SqliteHistory::create(const std::string& path, std::string& error) {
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
            SqliteHistory h(db, path);
            made = h.prepare_schema(false, error);
        }
    }
    remove_sidecars(temp);
    if (!made) return false;
    if (file.commit() || file.found_existing()) return true;
    error = path + ": " + file.reason();
    return false;
}

std::unique_ptr<SqliteHistory> SqliteHistory::open(const std::string& path, bool read_only, std::string& error) {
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
    std::unique_ptr<SqliteHistory> h(new SqliteHistory(db, path));
    // Another survey writing the same file is waited for: its commit is
    // short, and a round given up to a lock would be lost.
    sqlite3_busy_timeout(db, kBusyWaitMs);
    if (!h->prepare_schema(read_only, error)) return nullptr;
    return h;
}

SqliteHistory::~SqliteHistory() { sqlite3_close(db_); }

std::string SqliteHistory::failure(const std::string& doing) const {
    return path_ + ": " + doing + ": " + reason(db_, sqlite3_extended_errcode(db_));
}

bool SqliteHistory::exec(const char* sql, std::string& error) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    error = failure("cannot write the history");
    return false;
}

bool SqliteHistory::prepare_schema(bool read_only, std::string& error) {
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

std::int64_t SqliteHistory::detector_key(const std::string& id, std::string& error) {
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

namespace {

// A statement's rows through the engines' common reader.
class SqliteRows : public SurveyHistory::Rows {
public:
    SqliteRows(sqlite3* db, const std::string& sql, std::function<void()> failed)
        : q_(db, sql.c_str()), failed_(std::move(failed)) {}
    Stmt& stmt() { return q_; }
    bool next() override {
        const int rc = q_.step();
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE && ok_) {
            ok_ = false;
            failed_();
        }
        return false;
    }
    bool ok() const override { return ok_; }
    bool null(int c) const override { return q_.null(c); }
    std::int64_t i64(int c) const override { return q_.i64(c); }
    std::string text(int c) const override { return q_.text(c); }

private:
    Stmt q_;
    std::function<void()> failed_;
    bool ok_ = true;
};

}  // namespace

std::unique_ptr<SurveyHistory::Rows> SqliteHistory::query(const std::string& sql, const std::vector<std::string>& names,
                                                          const std::vector<std::string>& params,
                                                          const std::string& doing, std::string& error) {
    std::string text = sql;
    const std::string token = "{names}";
    if (const auto at = text.find(token); at != std::string::npos)
        text.replace(at, token.size(), "(SELECT value FROM json_each($1))");
    auto rows = std::make_unique<SqliteRows>(db_, text, [this, doing, &error] { error = failure(doing); });
    int i = 1;
    if (text.find("$1") != std::string::npos && !names.empty()) {
        QJsonArray a;
        for (const std::string& n : names) a.append(QString::fromStdString(n));
        rows->stmt().bind(i++, QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString());
    }
    for (const std::string& p : params) rows->stmt().bind(i++, p);
    if (!rows->stmt().ok()) {
        error = failure(doing);
        return nullptr;
    }
    return rows;
}

bool SqliteHistory::store(Round& round, std::string& error, const Rejudge& rejudge, bool* copied) {
    if (copied) *copied = false;
    sign(round.origin, {});
    // The write lock first: the baselines read below are the ones this
    // round commits against, whoever else writes the file meanwhile.
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    auto fail = [&] {
        if (error.empty()) error = failure("cannot write the history");
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    };
    {
        Stmt known(db_, "SELECT id FROM round WHERE uuid = ?1");
        known.bind(1, round.origin.uuid);
        const int rc = known.step();
        if (rc == SQLITE_ROW) {
            round.id = known.i64(0);
            std::string ignored;
            exec("ROLLBACK", ignored);
            return true;
        }
        if (rc != SQLITE_DONE) return fail();
    }
    if (!judge_at_commit(round, rejudge, error)) return fail();
    Stmt r(db_,
           "INSERT INTO round(started_utc, tool_version, band_min_hz, band_max_hz, max_change_percent,"
           " max_spread_percent, uuid, machine, os_user, db_user, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
           " ?10, ?11)");
    r.bind(1, round.started_utc).bind(2, round.tool_version).bind(3, round.thresholds.band_min_hz);
    r.bind(4, round.thresholds.band_max_hz).bind(5, round.thresholds.max_change_percent);
    r.bind(6, round.thresholds.max_spread_percent);
    const RoundOrigin& o = round.origin;
    r.bind(7, o.uuid).bind(8, o.machine).bind(9, o.os_user).bind(10, o.db_user).bind(11, o.note);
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
        dr.bind(5, d.version).bind(6, d.error).bind(8, std::int64_t{baseline_mark(d)});
        dr.bind(9, std::int64_t{d.passes});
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
    if (copied) *copied = true;
    return true;
}

bool SqliteHistory::rounds(std::vector<Round>& out, std::string& error) {
    out.clear();
    std::map<std::int64_t, std::size_t> by_id;
    {
        Stmt r(db_,
               "SELECT id, started_utc, tool_version, band_min_hz, band_max_hz, max_change_percent, max_spread_percent,"
               " uuid, machine, os_user, db_user, note FROM round ORDER BY id");
        int rc;
        while ((rc = r.step()) == SQLITE_ROW) {
            Round x;
            x.id = r.i64(0);
            x.started_utc = r.text(1);
            x.tool_version = r.text(2);
            x.thresholds = Thresholds{r.real(3), r.real(4), r.real(5), r.real(6)};
            x.origin = RoundOrigin{r.text(7), r.text(8), r.text(9), r.text(10), r.text(11)};
            by_id[x.id] = out.size();
            out.push_back(std::move(x));
        }
        if (rc != SQLITE_DONE) {
            error = failure("cannot read the rounds");
            return false;
        }
    }
    // Each detector of each round, then its loops and its changes, in the
    // order they were stored.
    std::map<std::pair<std::int64_t, std::int64_t>, DetectorSurvey*> at;
    Stmt dr(db_,
            "SELECT dr.round_id, dr.detector_id, d.name, dr.port, dr.status, dr.version, dr.error, coalesce(p.json, ''),"
            " dr.baseline, dr.passes, dr.connect_ms, dr.answers, dr.rtt_median_ms, dr.rtt_worst_ms, dr.late, dr.retries"
            " FROM detector_round dr JOIN detector d ON d.id = dr.detector_id"
            " LEFT JOIN parameter_set p ON p.id = dr.parameter_set_id ORDER BY dr.round_id, dr.detector_id");
    int rc;
    std::vector<std::pair<std::size_t, std::size_t>> where;  // round index, detector index
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    while ((rc = dr.step()) == SQLITE_ROW) {
        const auto it = by_id.find(dr.i64(0));
        if (it == by_id.end()) continue;
        Round& x = out[it->second];
        DetectorSurvey d;
        d.id = dr.text(2);
        d.port = dr.text(3);
        d.status = status_from_name(dr.text(4)).value_or(DetectorStatus::unreachable);
        d.version = dr.text(5);
        d.error = dr.text(6);
        d.parameters_json = dr.text(7);
        d.baseline = dr.i64(8) != 0;
        d.rebaseline = dr.i64(8) == 2;
        d.passes = static_cast<int>(dr.i64(9));
        auto ms = [&dr](int c) { return dr.null(c) ? -1 : static_cast<int>(dr.i64(c)); };
        d.link = LinkFigures{ms(10), static_cast<int>(dr.i64(11)), ms(12), ms(13), static_cast<int>(dr.i64(14)),
                             static_cast<int>(dr.i64(15))};
        where.emplace_back(it->second, x.detectors.size());
        keys.emplace_back(dr.i64(0), dr.i64(1));
        x.detectors.push_back(std::move(d));
    }
    if (rc != SQLITE_DONE) {
        error = failure("cannot read the rounds");
        return false;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) at[keys[i]] = &out[where[i].first].detectors[where[i].second];
    Stmt lr(db_,
            "SELECT round_id, detector_id, channel, read1_hz, read2_hz, read3_hz, frequency_hz, baseline_hz,"
            " inductance_change_percent, spread_percent, verdict FROM loop_reading ORDER BY round_id, detector_id, channel");
    while ((rc = lr.step()) == SQLITE_ROW) {
        const auto it = at.find({lr.i64(0), lr.i64(1)});
        if (it == at.end()) continue;
        LoopResult l;
        l.channel = static_cast<int>(lr.i64(2));
        for (int i = 0; i < kFrequencyReads; ++i)
            l.reads_hz[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(lr.i64(3 + i));
        l.frequency_hz = static_cast<std::int32_t>(lr.i64(6));
        if (!lr.null(7)) l.baseline_hz = static_cast<std::int32_t>(lr.i64(7));
        l.inductance_change_percent = lr.real(8);
        l.spread_percent = lr.real(9);
        l.verdict = verdict_from_name(lr.text(10)).value_or(LoopVerdict::ok);
        it->second->loops.push_back(l);
    }
    if (rc != SQLITE_DONE) {
        error = failure("cannot read the rounds");
        return false;
    }
    Stmt pc(db_, "SELECT round_id, detector_id, field, from_value, to_value, against FROM parameter_change ORDER BY rowid");
    while ((rc = pc.step()) == SQLITE_ROW) {
        const auto it = at.find({pc.i64(0), pc.i64(1)});
        if (it != at.end()) it->second->parameter_changes.push_back({pc.text(2), pc.text(3), pc.text(4), pc.text(5)});
    }
    if (rc != SQLITE_DONE) {
        error = failure("cannot read the rounds");
        return false;
    }
    return true;
}
