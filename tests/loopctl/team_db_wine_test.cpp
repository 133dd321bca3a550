// loopctl.exe under Wine against a team's PostgreSQL database: the Linux
// server the tests start, reached on 127.0.0.1 with TLS checked in full
// against the tests' CA. What this proves beyond the Linux tests is the
// Windows build's own libpq and OpenSSL: the connection, the certificate
// check, the password file named by PGPASSFILE with Windows paths, and the
// machine and user a round from Windows is signed with.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>

#include "support/loopctl_process.h"
#include "support/wine_pg_server.h"

namespace {

using namespace loopctl_test;

class TeamDbUnderWine : public ::testing::Test {
protected:
    QTemporaryDir dir{QStringLiteral("Z:/tmp/loop-teamdb-XXXXXX")};
    WinePgServer server{QStringLiteral(PG_SERVER_SCRIPT)};
    const QString owner_password = QStringLiteral("o%1").arg(QRandomGenerator::global()->generate64(), 0, 16);

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // postgresql://ROLE@127.0.0.1:PORT/loops, TLS checked against the CA.
    QString db(const char* role) const {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?sslmode=verify-full&sslrootcert=%4")
            .arg(server.fact(role), server.fact("port"), server.fact("database"), server.windows_path("ca"));
    }

    // The server up; the owner, who is trusted only on the server's socket,
    // given a password so that loopctl.exe can make the tables over TCP;
    // every password in one password file; the tables made and granted.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start()) << server.why().toStdString();
        ASSERT_EQ(server.run_program("/usr/lib/postgresql/15/bin/psql",
                                     {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", server.fact("socket"), "-p",
                                      server.fact("port"), "-U", server.fact("owner"), "-d", "postgres", "-c",
                                      QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(server.fact("owner"),
                                                                                          owner_password)}),
                  0);
        QFile pgpass(path("pgpass.conf"));
        QByteArray lines;
        for (const auto& [role, password] : {std::pair{server.fact("owner"), owner_password},
                                             std::pair{server.fact("writer"), server.fact("writer_password")},
                                             std::pair{server.fact("reader"), server.fact("reader_password")}})
            lines += QStringLiteral("127.0.0.1:%1:%2:%3:%4\n")
                         .arg(server.fact("port"), server.fact("database"), role, password)
                         .toUtf8();
        write_file(pgpass, lines);
        // loopctl.exe, started by this program, inherits it.
        qputenv("PGPASSFILE", QDir::toNativeSeparators(pgpass.fileName()).toUtf8());

        const Result init = loopctl({"history", "init", "--db", db("owner")}, dir.path());
        ASSERT_EQ(init.code, 0) << init.err.toStdString() << init.out.toStdString();
        ASSERT_EQ(server.run(QStringLiteral("grant")), 0);
    }
    void TearDown() override { qunsetenv("PGPASSFILE"); }

    void write_ports(const TcpSim& sim) {
        QFile f(path("ports.txt"));
        write_file(f, (sim.url + "  west-1\n").toUtf8());
    }

    // What no output may hold: the passwords of the password file.
    void expect_no_password(const Result& r) const {
        for (const QString& pw : {owner_password, server.fact("writer_password"), server.fact("reader_password")}) {
            EXPECT_FALSE(r.out.contains(pw)) << r.out.toStdString();
            EXPECT_FALSE(r.err.contains(pw)) << r.err.toStdString();
        }
    }

    static QJsonObject only_detector(const Result& r) {
        const QJsonArray all = QJsonDocument::fromJson(r.out_bytes).array();
        EXPECT_EQ(all.size(), 1) << r.out.toStdString();
        return all.first().toObject();
    }
};

TEST_F(TeamDbUnderWine, RoundsGoInOverVerifiedTlsAndTheReaderReadsThemBackSigned) {
    TcpSim sim;
    write_ports(sim);

    const Result first = loopctl({"--ports", path("ports.txt"), "--json", "survey", "--db", db("writer")}, dir.path());
    ASSERT_EQ(first.code, 0) << first.err.toStdString() << first.out.toStdString();
    EXPECT_EQ(only_detector(first)["status"].toString(), "ok");
    EXPECT_TRUE(only_detector(first)["baseline"].toBool());

    // The second round finds the first one's baseline in the database.
    const Result second = loopctl({"--ports", path("ports.txt"), "--json", "survey", "--db", db("writer"),
                                   "--rebaseline", "--note", "L3 re-cut after resurfacing"},
                                  dir.path());
    ASSERT_EQ(second.code, 0) << second.err.toStdString() << second.out.toStdString();
    EXPECT_EQ(only_detector(second)["status"].toString(), "ok");
    EXPECT_TRUE(only_detector(second)["baseline"].toBool());

    // The reader, who may not survey, reads both rounds: the rebaseline
    // signed by the Windows user on this machine, with its note.
    const Result history =
        loopctl({"survey", "--db", db("reader"), "--history", "west-1", "--json"}, dir.path());
    ASSERT_EQ(history.code, 0) << history.err.toStdString();
    const QJsonArray rounds = QJsonDocument::fromJson(history.out_bytes).array();
    ASSERT_EQ(rounds.size(), 2) << history.out.toStdString();
    const QJsonObject rebaseline = rounds[1].toObject();
    EXPECT_EQ(rebaseline["note"].toString(), "L3 re-cut after resurfacing");
    EXPECT_EQ(rebaseline["machine"].toString(), QSysInfo::machineHostName());
    EXPECT_EQ(rebaseline["os_user"].toString(), qEnvironmentVariable("USERNAME"));
    EXPECT_FALSE(qEnvironmentVariable("USERNAME").isEmpty());
    EXPECT_EQ(rebaseline["db_user"].toString(), server.fact("writer"));
    EXPECT_NE(rounds[0].toObject()["uuid"].toString(), rebaseline["uuid"].toString());

    // The report page reads the fleet's history from the database too.
    const Result report = loopctl({"--ports", path("ports.txt"), "survey", "--db", db("writer"), "--report",
                                   path("round.html")},
                                  dir.path());
    ASSERT_EQ(report.code, 0) << report.err.toStdString();
    EXPECT_TRUE(read_all(path("round.html")).contains("L3 re-cut after resurfacing"));
    for (const Result* r : {&first, &second, &history, &report}) expect_no_password(*r);
}

TEST_F(TeamDbUnderWine, AServerWithTheWrongCertificateIsRefusedAndTheRoundWaitsOfflineForThePush) {
    TcpSim sim;
    write_ports(sim);
    ASSERT_EQ(server.run(QStringLiteral("cert"), {"wrong"}), 0);

    const QString offline = QDir::toNativeSeparators(path("offline.sqlite"));
    const Result refused = loopctl(
        {"--ports", path("ports.txt"), "--json", "survey", "--db", db("writer"), "--offline", offline}, dir.path());
    // The database's status; the round is still printed, and kept.
    EXPECT_EQ(refused.code, 7) << refused.err.toStdString();
    EXPECT_EQ(only_detector(refused)["status"].toString(), "ok");
    const QString server_name = QStringLiteral("PostgreSQL database %1 at 127.0.0.1:%2")
                                    .arg(server.fact("database"), server.fact("port"));
    EXPECT_TRUE(refused.err.contains(server_name)) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("does not match host name \"127.0.0.1\"")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("the round is kept in " + offline)) << refused.err.toStdString();
    expect_no_password(refused);

    // The right certificate again: the push copies the round, once.
    ASSERT_EQ(server.run(QStringLiteral("cert"), {"right"}), 0);
    for (const char* expected : {"1 round(s) copied", "0 round(s) copied"}) {
        const Result push = loopctl({"history", "push", "--from", offline, "--db", db("writer")}, dir.path());
        ASSERT_EQ(push.code, 0) << push.err.toStdString();
        EXPECT_TRUE(push.out.startsWith(expected)) << push.out.toStdString();
        expect_no_password(push);
    }
    const Result history =
        loopctl({"survey", "--db", db("reader"), "--history", "west-1", "--json"}, dir.path());
    ASSERT_EQ(history.code, 0) << history.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(history.out_bytes).array().size(), 1) << history.out.toStdString();
}

}  // namespace
