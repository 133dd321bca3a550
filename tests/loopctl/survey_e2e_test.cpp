// loopctl survey against simulated detectors behind TCP ports, as a
// maintenance team reaches its fleet through device servers: rounds run one
// after another into one history file. On the network, the Windows build
// under Wine runs them too.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "support/loopctl_process.h"

namespace {

using namespace loopctl_test;

// Runs loopctl against simulated detectors on TCP ports and checks its exit codes, the JSON it
// prints and the files it leaves. A test starts simulators, writes their addresses and labels with
// write_ports(), calls survey() and picks detectors out of the result by label. The rounds of one
// test go into the same survey.sqlite, so a later round is judged against the baseline of an
// earlier one. The label ties a detector to its history, so a simulator may be replaced by another
// at a new address, provided the ports file is rewritten before the next survey.
class SurveyE2e : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A ports file naming each simulator by its label.
    void write_ports(const std::vector<std::pair<QString, QString>>& entries) {
        // The heading and the trailing "# cabinet" make each survey here also read a ports file
        // with comments in it.
        QByteArray text = "# the corridor\n";
        for (const auto& [port, label] : entries) text += port.toUtf8() + "  " + label.toUtf8() + "  # cabinet\n";
        QFile f(path("ports.txt"));
        write_file(f, text);
    }

    Result survey(QStringList extra = {}) {
        // The database path stays the same from call to call, which is what lets rounds build on
        // each other. The extra arguments land after the subcommand, so they must be options of
        // survey.
        QStringList args = {"--ports", path("ports.txt"), "--json", "survey", "--db", path("survey.sqlite")};
        args += extra;
        return loopctl(args, dir.path());
    }

    static QJsonObject detector(const Result& r, const QString& id) {
        for (const QJsonValue& v : QJsonDocument::fromJson(r.out.toUtf8()).array())
            if (v.toObject()["id"].toString() == id) return v.toObject();
        // ASSERT_* cannot be used in a function that returns a value, so a missing detector is
        // recorded as a failure and the test runs on with an empty object, whose fields read as
        // "", 0 or false.
        ADD_FAILURE() << "no detector " << id.toStdString() << " in " << r.out.toStdString();
        return {};
    }
    static QJsonObject loop(const QJsonObject& d, int channel) {
        // Channels count from 1 and the array from 0, so channel 5 is element 4. Call it only for
        // a detector that printed its loops: one that gave no answer has an empty array.
        return d["loops"].toArray()[channel - 1].toObject();
    }
};

TEST_F(SurveyE2e, FaultsChangesAndSilenceAreNamedAndARebaselineClearsTheChange) {
    // Two simulators are held by pointer so that they can be replaced by ones started with other
    // arguments. The third must keep running, because the parameter set in it later has to be
    // there when it is surveyed again.
    auto a = std::make_unique<TcpSim>();
    auto b = std::make_unique<TcpSim>();
    TcpSim c;
    write_ports({{a->url, "north-1"}, {b->url, "north-2"}, {c.url, "north-3"}});

    // The first round is every detector's baseline.
    const Result first = survey();
    ASSERT_EQ(first.code, 0) << first.err.toStdString() << first.out.toStdString();
    for (const char* id : {"north-1", "north-2", "north-3"}) {
        const QJsonObject d = detector(first, id);
        EXPECT_EQ(d["status"].toString(), "ok") << id;
        EXPECT_TRUE(d["baseline"].toBool()) << id;
    }
    const int l5_hz = loop(detector(first, "north-2"), 5)["frequency_hz"].toInt();
    // The frequency is a divisor below, and a field missing from the JSON would read as 0.
    ASSERT_GT(l5_hz, 0);

    // Then: north-1's loop 3 stops oscillating; north-2's loop 5 changes by
    // 30 % in inductance (its count grows by the square root of 1.3);
    // north-3's offset is changed; north-4 answers nothing.
    a = std::make_unique<TcpSim>(QStringList{"--loop-count", "3=0"});
    // The count is 144000000 divided by the frequency, and inductance goes with the square of the
    // count. At 50000 Hz the count is 2880; times 1.1402 it rounds to 3284, and (3284 / 2880)² is
    // about 1.300, the 30 % wanted.
    const int count = static_cast<int>(std::lround(144000000.0 / l5_hz * std::sqrt(1.3)));
    b = std::make_unique<TcpSim>(QStringList{"--loop-count", QStringLiteral("5=%1").arg(count)});
    const Result held = loopctl({"--port", c.url, "--json", "params", "get"}, dir.path());
    const int original = json_of(held)["general"].toObject()["offset"].toInt();
    ASSERT_GT(original, 0) << held.out.toStdString();
    // The new offset must differ from the one held, or there would be no change to find: 20
    // becomes 55, but 55 becomes 60.
    const int changed = original == 55 ? 60 : 55;
    QFile offset(path("offset.json"));
    write_file(offset, QStringLiteral(R"({"general": {"offset": %1}})").arg(changed).toUtf8());
    const Result set = loopctl({"--port", c.url, "params", "set", path("offset.json")}, dir.path());
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    TcpSim silent({"--silent"});
    // The replacements have addresses of their own, so the file is written again; the old labels
    // keep them tied to their baselines.
    write_ports({{a->url, "north-1"}, {b->url, "north-2"}, {c.url, "north-3"}, {silent.url, "north-4"}});

    const Result second = survey({"--csv", path("round.csv"), "--report", path("round.html")});
    // With 8 the round was read and kept but some detector in it is not ok; a history that fails
    // gives 7 instead.
    EXPECT_EQ(second.code, 8) << second.err.toStdString();
    const QJsonObject n1 = detector(second, "north-1");
    EXPECT_EQ(n1["status"].toString(), "fault");
    EXPECT_EQ(loop(n1, 3)["verdict"].toString(), "no_oscillation");
    EXPECT_EQ(loop(n1, 3)["frequency_hz"].toInt(), 0);
    EXPECT_EQ(loop(n1, 1)["verdict"].toString(), "ok");
    const QJsonObject n2 = detector(second, "north-2");
    EXPECT_EQ(n2["status"].toString(), "fault");
    EXPECT_EQ(loop(n2, 5)["verdict"].toString(), "excessive_change");
    // The margin takes up the rounding of the count to a whole number and of the frequencies to
    // whole hertz.
    EXPECT_NEAR(loop(n2, 5)["inductance_change_percent"].toDouble(), 30.0, 0.5);
    EXPECT_EQ(loop(n2, 5)["baseline_hz"].toInt(), l5_hz);
    const QJsonObject n3 = detector(second, "north-3");
    EXPECT_EQ(n3["status"].toString(), "warning");
    const QJsonArray changes = n3["parameter_changes"].toArray();
    ASSERT_EQ(changes.size(), 1) << QJsonDocument(changes).toJson().toStdString();
    EXPECT_EQ(changes[0].toObject()["field"].toString(), "general.offset");
    EXPECT_EQ(changes[0].toObject()["from"].toInt(), original);
    EXPECT_EQ(changes[0].toObject()["to"].toInt(), changed);
    EXPECT_EQ(changes[0].toObject()["against"].toString(), "baseline");
    const QJsonObject n4 = detector(second, "north-4");
    EXPECT_EQ(n4["status"].toString(), "no_answer");
    EXPECT_TRUE(n4["loops"].toArray().isEmpty());
    // The spreadsheet has a row per loop, and one for the silent detector.
    EXPECT_EQ(read_all(path("round.csv")).count('\n'), 1 + 3 * 8 + 1);
    EXPECT_TRUE(read_all(path("round.html")).contains("north-4"));

    // Loops repaired and re-cut: the new baseline clears the change; the
    // expectation is still checked.
    QFile expect(path("expect.json"));
    write_file(expect, QStringLiteral(R"({"general": {"offset": %1}})").arg(original).toUtf8());
    // north-3 still holds the changed offset while the expectation names the original one, so
    // rebaselining accepts the value and --expect still reports it.
    const Result third = survey({"--rebaseline", "--expect", path("expect.json")});
    EXPECT_EQ(third.code, 8) << "north-4 is still silent";
    EXPECT_EQ(detector(third, "north-2")["status"].toString(), "ok")
        << QJsonDocument(detector(third, "north-2")).toJson().toStdString();
    // The loop is as dead as in the round before, but a rebaseline takes a loop without
    // oscillation as one not in use, so it is no longer a fault.
    EXPECT_EQ(loop(detector(third, "north-1"), 3)["verdict"].toString(), "unused");
    const QJsonObject n3_again = detector(third, "north-3");
    EXPECT_EQ(n3_again["status"].toString(), "warning");
    const QJsonArray expected = n3_again["parameter_changes"].toArray();
    // Just one entry: the difference from the old baseline is gone, and only the one from the
    // expectation is left.
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(expected[0].toObject()["against"].toString(), "expect");
    EXPECT_EQ(expected[0].toObject()["from"].toInt(), original);
    EXPECT_EQ(expected[0].toObject()["to"].toInt(), changed);

    // The history holds every round of north-2, its baselines marked.
    const Result history = loopctl({"survey", "--db", path("survey.sqlite"), "--history", "north-2", "--json"});
    ASSERT_EQ(history.code, 0) << history.err.toStdString();
    const QJsonArray rounds = QJsonDocument::fromJson(history.out.toUtf8()).array();
    // The rounds come oldest first; the middle one was judged against the first and so is no
    // baseline itself.
    ASSERT_EQ(rounds.size(), 3);
    EXPECT_TRUE(rounds[0].toObject()["baseline"].toBool());
    EXPECT_FALSE(rounds[1].toObject()["baseline"].toBool());
    EXPECT_TRUE(rounds[2].toObject()["baseline"].toBool());
}

TEST_F(SurveyE2e, WhatADetectorAnsweredIsJudgedAfterASecondTryAndASilentOneIsNoAnswer) {
    auto a = std::make_unique<TcpSim>();
    auto b = std::make_unique<TcpSim>();
    write_ports({{a->url, "east-1"}, {b->url, "east-2"}});
    const Result first = survey();
    ASSERT_EQ(first.code, 0) << first.err.toStdString() << first.out.toStdString();

    // east-1's loop 3 died and its general parameters go unanswered;
    // east-2 answers neither parameter read; east-3 answers nothing.
    a = std::make_unique<TcpSim>(QStringList{"--no-answer-to", "40", "--loop-count", "3=0"});
    // The numbers select the reads left unanswered: as not_read shows below, 36 is the loop pairs
    // and 40 the general parameters.
    b = std::make_unique<TcpSim>(QStringList{"--no-answer-to", "36,40"});
    TcpSim silent({"--silent"});
    TcpSim fine;
    write_ports({{a->url, "east-1"}, {b->url, "east-2"}, {silent.url, "east-3"}, {fine.url, "east-4"}});
    const Result second = survey({"--csv", path("round.csv")});
    EXPECT_EQ(second.code, 8) << second.err.toStdString();

    // The dead loop is found in the frequencies that were read.
    const QJsonObject e1 = detector(second, "east-1");
    // A fault found in what was read outranks the missing part, so the status is not "partial".
    EXPECT_EQ(e1["status"].toString(), "fault");
    EXPECT_EQ(loop(e1, 3)["verdict"].toString(), "no_oscillation");
    EXPECT_EQ(e1["not_read"].toArray(), QJsonArray({"general"}));
    EXPECT_EQ(e1["passes"].toInt(), 2);
    EXPECT_TRUE(e1["error"].toString().contains("not read: the general parameters")) << e1["error"].toString().toStdString();
    // The loop-pair block read is still compared with the baseline's.
    EXPECT_TRUE(e1["parameter_changes"].toArray().isEmpty());

    const QJsonObject e2 = detector(second, "east-2");
    EXPECT_EQ(e2["status"].toString(), "partial");
    EXPECT_TRUE(e2["needs_visit"].toBool());
    EXPECT_FALSE(e2["baseline"].toBool());
    EXPECT_EQ(e2["not_read"].toArray(), QJsonArray({"loop_pairs", "general"}));
    EXPECT_EQ(e2["version"].toString(), "24.5.13.2.130.162");
    // Fatal, because loop() indexes the array without checking its length.
    ASSERT_EQ(e2["loops"].toArray().size(), 8);
    for (int ch = 1; ch <= 8; ++ch) {
        EXPECT_EQ(loop(e2, ch)["verdict"].toString(), "ok") << ch;
        // Even an incomplete round is compared with the baseline that the first survey stored.
        EXPECT_GT(loop(e2, ch)["baseline_hz"].toInt(), 0) << ch;
    }
    EXPECT_TRUE(e2["error"].toString().startsWith("read: the version, the loop frequencies; not read: "))
        << e2["error"].toString().toStdString();

    const QJsonObject e3 = detector(second, "east-3");
    EXPECT_EQ(e3["status"].toString(), "no_answer");
    EXPECT_EQ(e3["passes"].toInt(), 2);
    // Its version was asked three times on the first try and once on the
    // second: the link's record keeps the two sent again.
    EXPECT_EQ(e3["link"].toObject()["retries"].toInt(), 2);
    // All four parts are missing: the version, the loop frequencies, the loop pairs and the
    // general parameters.
    EXPECT_EQ(e3["not_read"].toArray().size(), 4);
    EXPECT_TRUE(e3["version"].isNull());

    const QJsonObject e4 = detector(second, "east-4");
    EXPECT_EQ(e4["status"].toString(), "ok");
    // A complete first read ends the matter; only detectors with something missing are tried
    // again.
    EXPECT_EQ(e4["passes"].toInt(), 1);
    EXPECT_TRUE(e4["link"].isObject());

    // Tried twice means connected twice.
    silent.proc.stop();
    EXPECT_EQ(silent.proc.stat("connects"), 2);
    fine.proc.stop();
    EXPECT_EQ(fine.proc.stat("connects"), 1);

    const QByteArray csv = read_all(path("round.csv"));
    // A partial detector still gets rows per loop, here loop 1 after the version, while a silent
    // one leaves these columns empty.
    EXPECT_TRUE(csv.contains(",partial,24.5.13.2.130.162,1,")) << csv.toStdString();
    EXPECT_TRUE(csv.contains(",no_answer,,,")) << csv.toStdString();

    // A partial round is no baseline: the history keeps the first.
    const Result history = loopctl({"survey", "--db", path("survey.sqlite"), "--history", "east-2", "--json"});
    ASSERT_EQ(history.code, 0) << history.err.toStdString();
    const QJsonArray rounds = QJsonDocument::fromJson(history.out.toUtf8()).array();
    ASSERT_EQ(rounds.size(), 2);
    EXPECT_TRUE(rounds[0].toObject()["baseline"].toBool());
    EXPECT_EQ(rounds[1].toObject()["status"].toString(), "partial");
    EXPECT_FALSE(rounds[1].toObject()["baseline"].toBool());
    EXPECT_EQ(rounds[1].toObject()["passes"].toInt(), 2);
}

TEST_F(SurveyE2e, AHistoryThatCannotBeWrittenStillPrintsTheRound) {
    TcpSim a;
    write_ports({{a.url, "south-1"}});
    QFile junk(path("survey.sqlite"));
    // An SQLite file starts with a fixed header, which these bytes do not have, so the file exists
    // but cannot be opened as a database.
    write_file(junk, QByteArray(8192, 'x'));
    const Result r = survey();
    EXPECT_EQ(r.code, 7);
    EXPECT_TRUE(r.err.contains(path("survey.sqlite"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("not a survey database")) << r.err.toStdString();
    EXPECT_EQ(detector(r, "south-1")["status"].toString(), "ok");
    // The foreign file must be left byte for byte as it was, not replaced by a new history.
    EXPECT_EQ(read_all(path("survey.sqlite")), QByteArray(8192, 'x'));
}

TEST_F(SurveyE2e, AnIncompatibleDetectorIsOnlyAskedItsVersion) {
    TcpSim other({"--incompatible"});
    write_ports({{other.url, "west-9"}});
    const Result r = survey();
    EXPECT_EQ(r.code, 8);
    const QJsonObject d = detector(r, "west-9");
    EXPECT_EQ(d["status"].toString(), "incompatible");
    // The version is printed although the detector is refused, so the reader can see why; the
    // empty loops show that no frequencies were taken from it.
    EXPECT_EQ(d["version"].toString(), "24.3.13.2.130.162");
    EXPECT_TRUE(d["loops"].toArray().isEmpty());
}

}  // namespace
