// The team's history in PostgreSQL: loopctl surveys from many processes at
// once into a real server of the test's own (and, where the same must hold,
// into an SQLite file), rounds kept offline and pushed later, signed
// baselines, the roles' rights, TLS, and no password in any output.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "support/loopctl_process.h"
#include "support/pg_server.h"
#include "survey/history.h"
#include "survey/output.h"
#include "survey/verdict.h"

namespace {

using namespace loopctl_test;

PgServer* g_pg = nullptr;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        server = std::make_unique<PgServer>();
        ASSERT_TRUE(server->ok()) << server->error.toStdString();
        g_pg = server.get();
    }
    void TearDown() override {
        g_pg = nullptr;
        server.reset();
    }
    std::unique_ptr<PgServer> server;
};

// A detector_sim serving `n` detectors on TCP, and a ports file naming them
// `prefix`1..n.
struct Fleet {
    QTemporaryDir dir{sim_temp_template()};
    SimProcess proc;
    QString ports;
    Fleet(int n, const QString& prefix, const QStringList& args = {}) {
        if (!proc.start_tcp(QStringLiteral(DETECTOR_SIM_PATH), dir.filePath("stats"), n, args))
            ADD_FAILURE() << "detector_sim did not report its addresses";
        QByteArray text;
        for (int i = 0; i < proc.urls.size(); ++i)
            text += proc.urls[i].toUtf8() + ' ' + prefix.toUtf8() + QByteArray::number(i + 1) + '\n';
        ports = dir.filePath("ports.txt");
        QFile f(ports);
        write_file(f, text);
    }
    ~Fleet() { proc.stop(); }
};

class SurveyTeam : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString db_name;

    void SetUp() override {
        ASSERT_NE(g_pg, nullptr);
        // Each test its own database on the shared server.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        db_name = QStringLiteral("t_%1").arg(QString::fromLatin1(info->name()).toLower());
        g_pg->sql("postgres", QStringLiteral("DROP DATABASE IF EXISTS %1").arg(db_name));
        g_pg->sql("postgres", QStringLiteral("CREATE DATABASE %1").arg(db_name));
        // No password of the tester's own, no service of theirs.
        for (const char* k : {"PGPASSWORD", "PGPASSFILE", "PGSERVICEFILE", "PGSERVICE", "PGUSER", "PGHOST"})
            env.remove(QString::fromLatin1(k));
        env.insert("PGPASSFILE", path("no-pgpass"));
        env.insert("PGSERVICEFILE", path("no-service"));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // The database made ready as its owner would: the tables, then the grants.
    void init() {
        const Result r = run({"history", "init", "--db", owner_db()});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        ASSERT_TRUE(g_pg->script({"grant", db_name}));
    }
    QString owner_db() const { return g_pg->socket_db(g_pg->fact("owner"), db_name); }
    QString writer_db() const { return g_pg->tls_db(g_pg->fact("writer"), db_name); }
    QString reader_db() const { return g_pg->tls_db(g_pg->fact("reader"), db_name); }
    void as_writer() { env.insert("PGPASSWORD", g_pg->fact("writer_password")); }

    QProcess* start(const QStringList& args) {
        auto* p = new QProcess;
        own_child(*p);
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir.path());
        p->start(QStringLiteral(LOOPCTL_PATH), args);
        p->waitForStarted(10000);
        return p;
    }
    Result run(const QStringList& args) { return finish(start(args)); }
    Result survey(const Fleet& f, const QString& db, const QStringList& extra = {}) {
        return run(QStringList{"--ports", f.ports, "--jobs", "50", "--json", "survey", "--db", db, "--offline",
                               path("offline.sqlite")} +
                   extra);
    }
    QString count(const QString& sql) const { return g_pg->sql(db_name, sql); }
};

// A detector's round as the survey makes it, with a fixed start.
Round round_at(const std::string& started, const std::vector<std::string>& ids, bool rebaseline) {
    Round r;
    r.started_utc = started;
    r.tool_version = "test";
    for (const std::string& id : ids) {
        DetectorReading reading;
        for (auto& f : reading.reads_hz) f.fill(50000);
        reading.mark_all_read();
        reading.version = "1.0";
        reading.parameters_json = R"({"general":{"offset":20}})";
        r.detectors.push_back(judge_detector(id, "tcp://h:" + id, reading, {}, rebaseline, Thresholds{}));
    }
    return r;
}

TEST_F(SurveyTeam, TheSameRoundReadsTheSameFromBothEngines) {
    init();
    as_writer();
    qputenv("PGPASSWORD", g_pg->fact("writer_password").toUtf8());
    qputenv("PGPASSFILE", path("no-pgpass").toUtf8());
    std::string error;
    auto file = SurveyHistory::open(path("h.sqlite").toStdString(), SurveyHistory::Access::write, error);
    ASSERT_TRUE(file) << error;
    auto team = SurveyHistory::open(writer_db().toStdString(), SurveyHistory::Access::write, error);
    ASSERT_TRUE(team) << error;
    // A round with a change, a no_answer and a rebaseline between: every
    // column the history keeps.
    Round first = round_at("2027-02-01T08:00:00Z", {"a", "b"}, false);
    first.detectors[1].status = DetectorStatus::no_answer;
    first.detectors[1].loops.clear();
    first.detectors[1].baseline = false;
    first.detectors[1].error = "no answer \"quoted\" \\ back";
    first.detectors[0].parameter_changes.push_back({"general.offset", "20", "30", "expect"});
    first.detectors[0].link = LinkFigures{12, 11, 3, 40, 1, 2};
    Round second = round_at("2027-03-01T08:00:00Z", {"a"}, true);
    second.origin.note = "L3 re-cut after resurfacing";
    for (Round* r : {&first, &second}) {
        // Signed as a round copied from one history to the other is.
        SurveyHistory::sign(r->origin, "jmartin");
        Round copy = *r;
        ASSERT_TRUE(file->store(*r, error)) << error;
        ASSERT_TRUE(team->store(copy, error)) << error;
    }
    for (const char* id : {"a", "b"}) {
        std::vector<SurveyHistory::HistoryRow> from_file, from_team;
        ASSERT_TRUE(file->history_rows(id, from_file, error)) << error;
        ASSERT_TRUE(team->history_rows(id, from_team, error)) << error;
        EXPECT_EQ(QJsonDocument(history_json(from_file)).toJson().toStdString(),
                  QJsonDocument(history_json(from_team)).toJson().toStdString());
        EXPECT_EQ(history_text(id, from_file), history_text(id, from_team));
        std::vector<DetectorHistory> fh, th;
        ASSERT_TRUE(file->histories({id}, fh, error));
        ASSERT_TRUE(team->histories({id}, th, error));
        EXPECT_EQ(fh[0].baseline_since, th[0].baseline_since);
    }
    std::vector<DetectorHistory> h;
    ASSERT_TRUE(team->histories({"a"}, h, error));
    EXPECT_NE(h[0].baseline_since.find("baseline since 2027-03-01 by "), std::string::npos) << h[0].baseline_since;
    EXPECT_NE(h[0].baseline_since.find(": L3 re-cut after resurfacing"), std::string::npos) << h[0].baseline_since;
    qunsetenv("PGPASSWORD");
}

// Five surveys of 50 detectors each at once: every round kept, on both
// engines (a new file too, which all five make at once).
TEST_F(SurveyTeam, FiveWritersAtOnceKeepEveryRound) {
    init();
    as_writer();
    std::vector<std::unique_ptr<Fleet>> fleets;
    for (int i = 0; i < 5; ++i) fleets.push_back(std::make_unique<Fleet>(50, QStringLiteral("f%1-").arg(i)));
    for (const QString& db : {writer_db(), path("five.sqlite")}) {
        std::vector<QProcess*> running;
        for (const auto& f : fleets)
            running.push_back(start({"--ports", f->ports, "--jobs", "50", "--json", "survey", "--db", db, "--offline",
                                     path("offline.sqlite")}));
        for (QProcess* p : running) {
            // Every round kept: no history error (7), whatever the
            // detectors said on a loaded machine.
            const Result r = finish(p);
            EXPECT_TRUE(r.code == 0 || r.code == 8) << db.toStdString() << ": " << r.code << " " << r.err.toStdString();
        }
        std::string error;
        qputenv("PGPASSWORD", g_pg->fact("writer_password").toUtf8());
        auto h = SurveyHistory::open(db.toStdString(), SurveyHistory::Access::read, error);
        qunsetenv("PGPASSWORD");
        ASSERT_TRUE(h) << error;
        std::vector<std::string> ids;
        for (int i = 0; i < 5; ++i)
            for (int j = 1; j <= 50; ++j) ids.push_back("f" + std::to_string(i) + "-" + std::to_string(j));
        std::vector<DetectorHistory> all;
        ASSERT_TRUE(h->histories(ids, all, error)) << error;
        for (const DetectorHistory& d : all) EXPECT_EQ(d.points.size(), 1u) << db.toStdString() << " " << d.id;
    }
    EXPECT_FALSE(QFile::exists(path("offline.sqlite")));
}

// The first rounds of the same detectors from two machines at once: one
// baseline, the first to commit; the other round judged against it.
TEST_F(SurveyTeam, ConcurrentFirstRoundsMakeOneBaseline) {
    init();
    as_writer();
    Fleet one(20, "d"), other(20, "d");
    for (const QString& db : {writer_db(), path("first.sqlite")}) {
        QProcess* a = start({"--ports", one.ports, "--jobs", "20", "--json", "survey", "--db", db});
        QProcess* b = start({"--ports", other.ports, "--jobs", "20", "--json", "survey", "--db", db});
        const Result ra = finish(a), rb = finish(b);
        // No history error (7); a detector slow to answer on a loaded
        // machine would be 8 and is judged the same.
        for (const Result* r : {&ra, &rb}) ASSERT_TRUE(r->code == 0 || r->code == 8) << r->err.toStdString();
        qputenv("PGPASSWORD", g_pg->fact("writer_password").toUtf8());
        std::string error;
        auto h = SurveyHistory::open(db.toStdString(), SurveyHistory::Access::read, error);
        qunsetenv("PGPASSWORD");
        ASSERT_TRUE(h) << error;
        for (int i = 1; i <= 20; ++i) {
            const std::string id = "d" + std::to_string(i);
            DetectorHistory hist;
            ASSERT_TRUE(h->history(id, hist, error)) << error;
            ASSERT_EQ(hist.points.size(), 2u) << id;
            EXPECT_NE(hist.points[0].baseline, hist.points[1].baseline) << db.toStdString() << " " << id;
        }
        // What each process printed says the same: 20 baselines in all.
        int baselines = 0;
        for (const Result* r : {&ra, &rb})
            for (const QJsonValue& v : QJsonDocument::fromJson(r->out.toUtf8()).array())
                baselines += v.toObject()["baseline"].toBool() ? 1 : 0;
        EXPECT_EQ(baselines, 20) << db.toStdString();
    }
}

// A laptop's rounds in its own file, pushed to the team: each copied once;
// its own first round does not replace the team's earlier baseline, its
// rebaseline does, from its own time on, signed.
TEST_F(SurveyTeam, PushedRoundsAreCopiedOnceAndBaselinesFollowTime) {
    init();
    as_writer();
    Fleet f(2, "c");
    const QString laptop = path("laptop.sqlite");
    ASSERT_EQ(survey(f, writer_db()).code, 0);  // the nightly job: the team's baselines
    ASSERT_EQ(survey(f, laptop).code, 0);        // the laptop's first round: its own baseline
    std::string error;
    qputenv("PGPASSWORD", g_pg->fact("writer_password").toUtf8());
    auto team = SurveyHistory::open(writer_db().toStdString(), SurveyHistory::Access::read, error);
    ASSERT_TRUE(team) << error;
    std::optional<SurveyHistory::Baseline> nightly;
    ASSERT_TRUE(team->baseline("c1", nightly, error) && nightly) << error;

    struct Push {
        const char* then;       // what the laptop does before the push
        const char* says;       // what the push says
        bool rebaselined;       // whether the laptop's rebaseline holds after it
    } cases[] = {
        {"", "1 round(s) copied", false},
        {"", "0 round(s) copied", false},
        {"rebaseline", "1 round(s) copied", true},
        {"", "0 round(s) copied", true},
    };
    for (const Push& c : cases) {
        if (std::string(c.then) == "rebaseline") {
            const Result r = survey(f, laptop, {"--rebaseline", "--note", "L3 re-cut after resurfacing"});
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
        }
        const Result push = run({"history", "push", "--from", laptop, "--db", writer_db()});
        ASSERT_EQ(push.code, 0) << push.err.toStdString();
        EXPECT_TRUE(push.out.startsWith(QString::fromLatin1(c.says))) << push.out.toStdString();
        std::optional<SurveyHistory::Baseline> b;
        ASSERT_TRUE(team->baseline("c1", b, error) && b) << error;
        if (c.rebaselined) {
            EXPECT_NE(b->round_uuid, nightly->round_uuid);
            EXPECT_EQ(b->origin.note, "L3 re-cut after resurfacing");
        } else {
            EXPECT_EQ(b->round_uuid, nightly->round_uuid) << "a later first round replaced the team's baseline";
        }
    }
    EXPECT_EQ(count("SELECT count(*) FROM round"), "3");
    const Result h = run({"survey", "--history", "c1", "--db", writer_db()});
    ASSERT_EQ(h.code, 0) << h.err.toStdString();
    EXPECT_TRUE(h.out.contains(QRegularExpression("baseline since \\d{4}-\\d\\d-\\d\\d by \\S+ on \\S+: L3 re-cut "
                                                  "after resurfacing")))
        << h.out.toStdString();
    qunsetenv("PGPASSWORD");
}

TEST_F(SurveyTeam, AReaderReportsButCannotSurvey) {
    init();
    as_writer();
    Fleet f(2, "r");
    ASSERT_EQ(survey(f, writer_db()).code, 0);
    env.insert("PGPASSWORD", g_pg->fact("reader_password"));
    const Result h = run({"--json", "survey", "--history", "r1", "--db", reader_db()});
    EXPECT_EQ(h.code, 0) << h.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(h.out.toUtf8()).array().size(), 1);
    const Result s = survey(f, reader_db(), {"--report", path("report.html")});
    EXPECT_EQ(s.code, 7);
    EXPECT_TRUE(s.err.contains("loops_reader may read the history but not add rounds")) << s.err.toStdString();
    const QJsonArray printed = QJsonDocument::fromJson(s.out.toUtf8()).array();
    ASSERT_EQ(printed.size(), 2) << "the round is still printed";
    // Judged against the team's baselines, and the page made from its
    // histories.
    EXPECT_FALSE(printed[0].toObject()["baseline"].toBool());
    EXPECT_TRUE(read_all(path("report.html")).contains("Baseline since ")) << "the page holds no team history";
    EXPECT_EQ(count("SELECT count(*) FROM round"), "1");
    EXPECT_FALSE(QFile::exists(path("offline.sqlite")));
}

TEST_F(SurveyTeam, ADatabaseWithoutTheRightSchemaIsRefused) {
    as_writer();
    struct Case {
        const char* name;
        const char* sql;  // by the owner, before the survey
        const char* says;
    } cases[] = {
        {"no schema", "", "no survey history there: the database's owner makes it once with loopctl history init"},
        {"newer", "UPDATE survey_schema SET version = 99", "written by a newer loopctl (schema version 99"},
        {"another program's", "UPDATE survey_schema SET application_id = 1", "not a survey database"},
    };
    Fleet f(1, "s");
    for (const Case& c : cases) {
        if (*c.sql) {
            g_pg->sql("postgres", QStringLiteral("DROP DATABASE IF EXISTS %1").arg(db_name));
            g_pg->sql("postgres", QStringLiteral("CREATE DATABASE %1").arg(db_name));
            init();
            g_pg->sql(db_name, QString::fromLatin1(c.sql));
        }
        const Result r = survey(f, writer_db());
        EXPECT_EQ(r.code, 7) << c.name;
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("PostgreSQL database %1 at 127.0.0.1:%2").arg(db_name, g_pg->port())))
            << r.err.toStdString();
    }
}

// The server gone while the round is read, or not there when it starts:
// the round is printed, kept in the offline file, and pushed once the
// server is back. Those rounds, judged without the team's baselines, do
// not replace them.
TEST_F(SurveyTeam, RoundsTheServerLostAreKeptAndPushedLater) {
    init();
    as_writer();
    Fleet f(3, "o");
    ASSERT_EQ(survey(f, writer_db()).code, 0);
    const QString baseline = count("SELECT r.uuid FROM round r");
    const QStringList args{"--ports", f.ports, "--json", "survey", "--db", writer_db(), "--offline",
                           path("offline.sqlite")};
    QProcess* p = start(args);
    // Connected, reading the detectors: the server goes.
    ASSERT_TRUE(wait_for([&] {
        return count("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'loopctl'") == "1";
    }));
    ASSERT_TRUE(g_pg->script({"kill"}));
    const Result mid = finish(p);
    const Result down = run(args);
    ASSERT_TRUE(g_pg->script({"resume"}));
    for (const Result* r : {&mid, &down}) {
        EXPECT_EQ(r->code, 7) << r->err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(r->out.toUtf8()).array().size(), 3) << r->out.toStdString();
        EXPECT_TRUE(r->err.contains(QStringLiteral("the round is kept in ") + path("offline.sqlite")))
            << r->err.toStdString();
    }
    EXPECT_EQ(count("SELECT count(*) FROM round"), "1");
    const Result push = run({"history", "push", "--from", path("offline.sqlite"), "--db", writer_db()});
    EXPECT_EQ(push.code, 0) << push.err.toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM detector_round"), "9");
    std::string error;
    qputenv("PGPASSWORD", g_pg->fact("writer_password").toUtf8());
    auto team = SurveyHistory::open(writer_db().toStdString(), SurveyHistory::Access::read, error);
    qunsetenv("PGPASSWORD");
    ASSERT_TRUE(team) << error;
    for (const char* id : {"o1", "o2", "o3"}) {
        std::optional<SurveyHistory::Baseline> b;
        ASSERT_TRUE(team->baseline(id, b, error) && b) << error;
        EXPECT_EQ(QString::fromStdString(b->round_uuid), baseline) << id;
    }
}

// The link lost while the round is being written, half its rows inserted:
// none of it stays in the database, all of it in the offline file.
TEST_F(SurveyTeam, ALinkLostDuringTheCommitLeavesNoHalfRound) {
    init();
    as_writer();
    // The loops' rows keep the transaction waiting once the detectors'
    // rows are in.
    g_pg->sql(db_name, "CREATE FUNCTION hold() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(60); RETURN NULL; END $$ "
                       "LANGUAGE plpgsql;"
                       "CREATE TRIGGER hold AFTER INSERT ON loop_reading FOR EACH STATEMENT EXECUTE FUNCTION hold()");
    Fleet f(3, "m");
    QProcess* p = start({"--ports", f.ports, "--json", "survey", "--db", writer_db(), "--offline",
                         path("offline.sqlite")});
    ASSERT_TRUE(wait_for(
        [&] {
            return count("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'loopctl' AND "
                         "wait_event = 'PgSleep'") == "1";
        },
        60000));
    ASSERT_TRUE(g_pg->script({"kill"}));
    const Result r = finish(p);
    ASSERT_TRUE(g_pg->script({"resume"}));
    EXPECT_EQ(r.code, 7) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("the round is kept in ") + path("offline.sqlite"))) << r.err.toStdString();
    for (const char* table : {"round", "detector_round", "loop_reading"})
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM %1").arg(table)), "0") << table;
    g_pg->sql(db_name, "DROP TRIGGER hold ON loop_reading");
    const Result push = run({"history", "push", "--from", path("offline.sqlite"), "--db", writer_db()});
    EXPECT_EQ(push.code, 0) << push.err.toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM loop_reading"), "24");
}

// However libpq gets the password, none of loopctl's output, files or
// history holds it; one on the command line is refused unread; a server
// whose certificate names another host is refused under verify-full.
TEST_F(SurveyTeam, NoPasswordInAnyOutput) {
    init();
    Fleet f(1, "p");
    const QString pw = g_pg->fact("writer_password");
    const QString writer = g_pg->fact("writer");
    QFile pgpass(path("pgpass"));
    write_file(pgpass, QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(g_pg->port(), writer, pw).toUtf8());
    pgpass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QFile service(path("services"));
    write_file(service, QStringLiteral("[loops]\nhost=127.0.0.1\nport=%1\ndbname=%2\nuser=%3\npassword=%4\n"
                                       "sslmode=verify-full\nsslrootcert=%5\n")
                            .arg(g_pg->port(), db_name, writer, pw, g_pg->fact("ca"))
                            .toUtf8());
    struct Way {
        const char* name;
        const char* env;
        QString value;
        QString db;
    } ways[] = {
        {"PGPASSWORD", "PGPASSWORD", pw, writer_db()},
        {"password file", "PGPASSFILE", path("pgpass"), writer_db()},
        {"service file", "PGSERVICEFILE", path("services"), QStringLiteral("service=loops")},
        {"client certificate", "", {},
         writer_db().replace(writer + "@", g_pg->fact("certuser") + "@") +
             QStringLiteral("&sslcert=%1&sslkey=%2").arg(g_pg->fact("client_cert"), g_pg->fact("client_key"))},
    };
    auto holds_no_password = [&](const Result& r, const char* way, const char* what) {
        EXPECT_FALSE(r.out.contains(pw) || r.err.contains(pw)) << way << ", " << what;
    };
    for (const Way& w : ways) {
        if (*w.env) env.insert(QString::fromLatin1(w.env), w.value);
        const Result ok = survey(f, w.db, {"--report", path("report.html"), "--csv", path("round.csv")});
        EXPECT_EQ(ok.code, 0) << w.name << ": " << ok.err.toStdString();
        holds_no_password(ok, w.name, "survey");
        EXPECT_FALSE(read_all(path("report.html")).contains(pw.toUtf8())) << w.name;
        const Result h = run({"survey", "--history", "p1", "--db", w.db});
        EXPECT_EQ(h.code, 0) << w.name << ": " << h.err.toStdString();
        holds_no_password(h, w.name, "history");
        // Errors: a database that is not there, a server with the wrong
        // certificate.
        QString missing = w.db;
        missing.replace(db_name, "nosuch");
        if (missing == w.db) missing += " dbname=nosuch";
        const Result gone = run({"survey", "--history", "p1", "--db", missing});
        EXPECT_EQ(gone.code, 7) << w.name;
        EXPECT_TRUE(gone.err.contains("database \"nosuch\" does not exist")) << w.name << ": " << gone.err.toStdString();
        holds_no_password(gone, w.name, "a missing database");
        ASSERT_TRUE(g_pg->script({"cert", "wrong"}));
        const Result wrong = run({"survey", "--history", "p1", "--db", w.db});
        ASSERT_TRUE(g_pg->script({"cert", "right"}));
        EXPECT_EQ(wrong.code, 7) << w.name;
        EXPECT_TRUE(wrong.err.contains("does not match host name")) << w.name << ": " << wrong.err.toStdString();
        EXPECT_TRUE(wrong.err.contains(QStringLiteral("at 127.0.0.1:%1").arg(g_pg->port()))) << wrong.err.toStdString();
        holds_no_password(wrong, w.name, "the wrong certificate");
        if (*w.env) env.remove(QString::fromLatin1(w.env));
    }
    EXPECT_EQ(count("SELECT count(*) FROM round WHERE note LIKE '%" + pw + "%' OR machine || os_user || db_user LIKE '%" +
                    pw + "%'"),
              "0");
    // On the command line: refused, and not said back.
    for (const QString& db : {QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4").arg(writer, pw, g_pg->port(), db_name),
                              g_pg->socket_db(writer, db_name) + " password=" + pw}) {
        const Result r = survey(f, db);
        EXPECT_EQ(r.code, 7);
        EXPECT_TRUE(r.err.contains("a password is not taken on the command line")) << r.err.toStdString();
        holds_no_password(r, "command line", "refusal");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Environment);
    return RUN_ALL_TESTS();
}
