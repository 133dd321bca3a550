// Detectors someone else is reading: another survey of the same fleet at
// the same time, another client of a device server, another program on a
// local port. Each such detector is busy: said once, no visit, no baseline,
// and nothing in the history that later raises an alarm.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "support/loopctl_process.h"
#include "support/ser2net_process.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

using namespace loopctl_test;

const QString kHeldByClient = QStringLiteral("in use by another client of the device server");

// Another program's connection to a loopback TCP port, kept until it goes.
struct HeldConnection {
    TestSocket s = tcp_socket();
    bool connected = false;
    explicit HeldConnection(int port) {
        const sockaddr_in a = loopback_address(port);
        connected = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    ~HeldConnection() { close_socket(s); }
};

// A fleet of simulated detectors on TCP ports, one process.
struct TcpFleet {
    QTemporaryDir dir{sim_temp_template()};
    SimProcess proc;
    explicit TcpFleet(int detectors) {
        if (!proc.start_tcp(QStringLiteral(DETECTOR_SIM_PATH), dir.filePath("stats"), detectors, {"--no-events"}))
            ADD_FAILURE() << "detector_sim --tcp did not report its addresses";
    }
    ~TcpFleet() { proc.stop(); }
    int port(int i) const { return proc.urls.value(i).section(':', -1).toInt(); }
};

QJsonArray array_of(const Result& r) { return QJsonDocument::fromJson(r.out.toUtf8()).array(); }

QJsonObject detector_in(const Result& r, const QString& id) {
    for (const QJsonValue& v : array_of(r))
        if (v.toObject()["id"].toString() == id) return v.toObject();
    ADD_FAILURE() << "no detector " << id.toStdString() << " in " << r.out.toStdString();
    return {};
}

// A busy detector as every round must show it.
void expect_busy(const QJsonObject& d, const QString& why) {
    EXPECT_EQ(d["status"].toString(), "busy") << d["id"].toString().toStdString();
    EXPECT_FALSE(d["needs_visit"].toBool());
    EXPECT_FALSE(d["baseline"].toBool());
    EXPECT_TRUE(d["loops"].toArray().isEmpty());
    EXPECT_EQ(d["error"].toString(), why);
}

class SurveyBusy : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write_ports(const QStringList& urls, const QString& prefix) {
        QByteArray text;
        for (int i = 0; i < urls.size(); ++i) text += urls[i].toUtf8() + "  " + prefix.toUtf8() + QByteArray::number(i) + '\n';
        QFile f(path("ports.txt"));
        write_file(f, text);
    }
    Result survey_json() {
        return loopctl({"--ports", path("ports.txt"), "--json", "survey", "--db", path("survey.sqlite")}, dir.path());
    }
    QJsonArray history_of(const QString& id) {
        const Result h = loopctl({"survey", "--db", path("survey.sqlite"), "--history", id, "--json"}, dir.path());
        EXPECT_EQ(h.code, 0) << h.err.toStdString();
        return array_of(h);
    }
};

TEST_F(SurveyBusy, TwoSurveysOfTheSameDetectorsAtOnceMakeNoBogusRound) {
    constexpr int kDetectors = 12;
    TcpFleet fleet(kDetectors);
    ASSERT_EQ(fleet.proc.urls.size(), kDetectors);
    write_ports(fleet.proc.urls, "det-");
    // Another program holds det-0 until it is let go below: busy in every
    // round until then, whoever else surveys the fleet.
    auto hold = std::make_unique<HeldConnection>(fleet.port(0));
    ASSERT_TRUE(hold->connected);
    ASSERT_TRUE(wait_for([&] { return fleet.proc.stat("client_connected") == 1; }));

    // A first round: every detector its baseline, but the busy one.
    const Result first = survey_json();
    EXPECT_EQ(first.code, 0) << first.err.toStdString() << first.out.toStdString();
    expect_busy(detector_in(first, "det-0"), kHeldByClient);
    for (int i = 1; i < kDetectors; ++i) {
        const QJsonObject d = detector_in(first, QStringLiteral("det-%1").arg(i));
        EXPECT_EQ(d["status"].toString(), "ok") << i;
        EXPECT_TRUE(d["baseline"].toBool()) << i;
    }

    // Two rounds of the whole fleet at once, into the one history: each
    // detector the other round is reading is busy to this one, or read
    // once the other has let it go; never unreachable or silent.
    const QString port0 = fleet.proc.urls[0];
    QProcess* a = start_loopctl({"--ports", path("ports.txt"), "--json", "survey", "--db", path("survey.sqlite"),
                                 "--report", path("a.html")},
                                dir.path());
    QProcess* b = start_loopctl({"--ports", path("ports.txt"), "survey", "--db", path("survey.sqlite"), "--csv",
                                 path("b.csv")},
                                dir.path());
    const Result ra = finish(a, 120000);
    const Result rb = finish(b, 120000);
    EXPECT_EQ(ra.code, 0) << ra.err.toStdString() << ra.out.toStdString();
    EXPECT_EQ(rb.code, 0) << rb.err.toStdString() << rb.out.toStdString();
    ASSERT_EQ(array_of(ra).size(), kDetectors) << ra.out.toStdString();
    for (const QJsonValue& v : array_of(ra)) {
        const QJsonObject d = v.toObject();
        const QString status = d["status"].toString();
        EXPECT_TRUE(status == "ok" || status == "busy") << d["id"].toString().toStdString() << ": " << status.toStdString();
        if (status == "busy") {
            expect_busy(d, kHeldByClient);
        }
    }
    expect_busy(detector_in(ra, "det-0"), kHeldByClient);
    // The text says it once, on its own line, and stderr says nothing of it.
    const QStringList lines = rb.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QRegularExpression("^det-0 ")).size(), 1) << rb.out.toStdString();
    EXPECT_TRUE(rb.out.contains("det-0 (" + port0 + "): busy: " + kHeldByClient + "; tried twice\n"))
        << rb.out.toStdString();
    EXPECT_FALSE(rb.out.contains(": no_answer") || rb.out.contains(": unreachable")) << rb.out.toStdString();
    EXPECT_TRUE(rb.out.contains(" 0 no_answer, 0 unreachable, 0 incompatible, ")) << rb.out.toStdString();
    EXPECT_TRUE(rb.out.endsWith("; 0 need(s) a visit\n")) << rb.out.toStdString();
    for (const Result* r : {&ra, &rb}) EXPECT_FALSE(r->err.contains(port0)) << r->err.toStdString();
    // The spreadsheet has the busy row, with its reason.
    EXPECT_TRUE(read_all(path("b.csv")).contains(("," + port0 + ",busy,,,,,,,,,,," + kHeldByClient + ",2,").toUtf8()))
        << read_all(path("b.csv")).toStdString();
    // The page counts it apart and raises no alarm.
    const QByteArray page = read_all(path("a.html"));
    for (const char* none : {"count-unreachable", "count-no_answer", "count-fault", "count-partial"})
        EXPECT_TRUE(page.contains(QByteArray("id=\"") + none + "\"><b>0</b>")) << none;
    EXPECT_FALSE(page.contains("id=\"count-busy\"><b>0</b>"));

    // Let go, det-0 is read, and its first complete round is its baseline.
    hold.reset();
    ASSERT_TRUE(wait_for([&] { return fleet.proc.stat("client_connected") == 0; }));
    const Result last = survey_json();
    EXPECT_EQ(last.code, 0) << last.err.toStdString() << last.out.toStdString();
    const QJsonObject d0 = detector_in(last, "det-0");
    EXPECT_EQ(d0["status"].toString(), "ok");
    EXPECT_TRUE(d0["baseline"].toBool());

    // Every round of every detector is kept: busy ones are neither faults
    // nor baselines, and each detector has exactly one baseline.
    for (int i = 0; i < kDetectors; ++i) {
        const QString id = QStringLiteral("det-%1").arg(i);
        const QJsonArray rounds = history_of(id);
        EXPECT_EQ(rounds.size(), 4) << id.toStdString();
        int baselines = 0;
        for (const QJsonValue& v : rounds) {
            const QJsonObject r = v.toObject();
            const QString status = r["status"].toString();
            EXPECT_TRUE(status == "ok" || status == "busy") << id.toStdString() << ": " << status.toStdString();
            if (status == "busy") {
                EXPECT_FALSE(r["baseline"].toBool()) << id.toStdString();
            }
            baselines += r["baseline"].toBool() ? 1 : 0;
        }
        EXPECT_EQ(baselines, 1) << id.toStdString();
    }
    const QJsonArray rounds0 = history_of("det-0");
    ASSERT_EQ(rounds0.size(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rounds0[i].toObject()["status"].toString(), "busy") << i;
    EXPECT_TRUE(rounds0[3].toObject()["baseline"].toBool());
}

// Debian's ser2net, as a detector's device server, with another client on
// the port: it answers a second one with its word and closes.
TEST_F(SurveyBusy, ADetectorBehindSer2netHeldByAnotherClientIsBusyUntilLetGo) {
    for (const Ser2net::Mode mode : {Ser2net::Mode::rfc2217, Ser2net::Mode::raw}) {
        SCOPED_TRACE(mode == Ser2net::Mode::raw ? "raw" : "rfc2217");
        Sim sim({"--no-events"});
        Ser2net server(mode, sim.proc.device, sim.dir.path());
        server.kick_old_user = false;
        ASSERT_TRUE(server.start());
        write_ports({server.url}, QStringLiteral("cab-%1-").arg(mode == Ser2net::Mode::raw ? "raw" : "telnet"));
        const QString id = QStringLiteral("cab-%1-0").arg(mode == Ser2net::Mode::raw ? "raw" : "telnet");
        {
            HeldConnection other(server.port);
            ASSERT_TRUE(other.connected);
            // ser2net opens the device for the client it took.
            ASSERT_TRUE(wait_for([&] { return sim.stat("client_connected") == 1; }));
            const Result r = survey_json();
            EXPECT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
            expect_busy(detector_in(r, id), kHeldByClient);
        }
        ASSERT_TRUE(wait_for([&] { return sim.stat("client_connected") == 0; }));
        const Result r = survey_json();
        EXPECT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
        EXPECT_EQ(detector_in(r, id)["status"].toString(), "ok");
        EXPECT_TRUE(detector_in(r, id)["baseline"].toBool());
    }
}

#ifndef _WIN32
// A local port another program has open (and locked, as this client and
// most terminal programs do).
TEST_F(SurveyBusy, ALocalPortHeldByAnotherProgramIsBusy) {
    Sim sim({"--no-events"});
    const int fd = ::open(sim.pty.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const Result r = loopctl({"--port", sim.pty, "--json", "survey", "--db", path("survey.sqlite")}, dir.path());
    ::close(fd);
    EXPECT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    expect_busy(detector_in(r, sim.pty), QStringLiteral("in use by another program"));
    EXPECT_FALSE(r.err.contains(sim.pty)) << r.err.toStdString();
}
#endif

}  // namespace
