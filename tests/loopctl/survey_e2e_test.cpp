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

// Each test gets a temporary directory of its own, which holds the ports file, the history, and
// any exports. Rounds within one test therefore build on each other, while nothing carries over to
// the next test.
class SurveyE2e : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A ports file naming each simulator by its label.
    void write_ports(const std::vector<std::pair<QString, QString>>& entries) {
        // Comments stand both on a line of their own and after an entry, so each round also checks
        // that they are skipped: detector() later looks for the bare label, without "# cabinet".
        QByteArray text = "# the corridor\n";
        for (const auto& [port, label] : entries) text += port.toUtf8() + "  " + label.toUtf8() + "  # cabinet\n";
        QFile f(path("ports.txt"));
        write_file(f, text);
    }

    // The database path is the same on each call, so a second survey() in a test is judged against
    // what the first one stored. Options in extra come after those of the survey command.
    Result survey(QStringList extra = {}) {
        QStringList args = {"--ports", path("ports.txt"), "--json", "survey", "--db", path("survey.sqlite")};
        args += extra;
        return loopctl(args, dir.path());
    }

    // An id that is not in the output records a failure and gives an empty object. The caller runs
    // on, and its own expectations then compare against empty values.
    static QJsonObject detector(const Result& r, const QString& id) {
        for (const QJsonValue& v : QJsonDocument::fromJson(r.out.toUtf8()).array())
            if (v.toObject()["id"].toString() == id) return v.toObject();
        ADD_FAILURE() << "no detector " << id.toStdString() << " in " << r.out.toStdString();
        return {};
    }
    // Channels count from 1 and the array from 0, so channel 5 is element 4. This relies on the
    // loops being printed in channel order.
    static QJsonObject loop(const QJsonObject& d, int channel) {
        return d["loops"].toArray()[channel - 1].toObject();
    }
};

TEST_F(SurveyE2e, FaultsChangesAndSilenceAreNamedAndARebaselineClearsTheChange) {
    // These two are pointers so that a simulator with other loop counts can take their place
    // between rounds. The third runs through the whole test, because its changed offset has to
    // last into the third round.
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
    // Kept from the first round for two uses: the new count is worked out from it, and the second
    // round must still report it as the baseline. Zero is ruled out first, as it becomes a
    // divisor.
    const int l5_hz = loop(detector(first, "north-2"), 5)["frequency_hz"].toInt();
    ASSERT_GT(l5_hz, 0);

    // Then: north-1's loop 3 stops oscillating; north-2's loop 5 changes by
    // 30 % in inductance (its count grows by the square root of 1.3);
    // north-3's offset is changed; north-4 answers nothing.
    a = std::make_unique<TcpSim>(QStringList{"--loop-count", "3=0"});
    // Inductance goes with the inverse square of the frequency, so 30 % more of it needs a count
    // 1.1402 times as large. At 50000 Hz, say, 2880 becomes 3283.7, rounded to 3284, which gives
    // 30.02 %; that rounding is why the check below allows half a percent.
    const int count = static_cast<int>(std::lround(144000000.0 / l5_hz * std::sqrt(1.3)));
    b = std::make_unique<TcpSim>(QStringList{"--loop-count", QStringLiteral("5=%1").arg(count)});
    const Result held = loopctl({"--port", c.url, "--json", "params", "get"}, dir.path());
    const int original = json_of(held)["general"].toObject()["offset"].toInt();
    // A missing field would read as 0, so this also stops the test when the parameters could not
    // be fetched.
    ASSERT_GT(original, 0) << held.out.toStdString();
    // Picks a value sure to differ from the one held, or there would be no change to find.
    const int changed = original == 55 ? 60 : 55;
    QFile offset(path("offset.json"));
    write_file(offset, QStringLiteral(R"({"general": {"offset": %1}})").arg(changed).toUtf8());
    const Result set = loopctl({"--port", c.url, "params", "set", path("offset.json")}, dir.path());
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    TcpSim silent({"--silent"});
    // The replaced simulators bring their own URLs, so the file is written again under the same
    // labels. North-2 is still compared with its old baseline, which shows that history follows
    // the label and not the port.
    write_ports({{a->url, "north-1"}, {b->url, "north-2"}, {c.url, "north-3"}, {silent.url, "north-4"}});

    const Result second = survey({"--csv", path("round.csv"), "--report", path("round.html")});
    EXPECT_EQ(second.code, 8) << second.err.toStdString();
    const QJsonObject n1 = detector(second, "north-1");
    EXPECT_EQ(n1["status"].toString(), "fault");
    EXPECT_EQ(loop(n1, 3)["verdict"].toString(), "no_oscillation");
    EXPECT_EQ(loop(n1, 3)["frequency_hz"].toInt(), 0);
    EXPECT_EQ(loop(n1, 1)["verdict"].toString(), "ok");
    const QJsonObject n2 = detector(second, "north-2");
    EXPECT_EQ(n2["status"].toString(), "fault");
    EXPECT_EQ(loop(n2, 5)["verdict"].toString(), "excessive_change");
    EXPECT_NEAR(loop(n2, 5)["inductance_change_percent"].toDouble(), 30.0, 0.5);
    EXPECT_EQ(loop(n2, 5)["baseline_hz"].toInt(), l5_hz);
    const QJsonObject n3 = detector(second, "north-3");
    // North-3's loops are as they were, so a parameter change alone makes a warning and not a
    // fault.
    EXPECT_EQ(n3["status"].toString(), "warning");
    const QJsonArray changes = n3["parameter_changes"].toArray();
    ASSERT_EQ(changes.size(), 1) << QJsonDocument(changes).toJson().toStdString();
    EXPECT_EQ(changes[0].toObject()["field"].toString(), "general.offset");
    EXPECT_EQ(changes[0].toObject()["from"].toInt(), original);
    EXPECT_EQ(changes[0].toObject()["to"].toInt(), changed);
    EXPECT_EQ(changes[0].toObject()["against"].toString(), "baseline");
    const QJsonObject n4 = detector(second, "north-4");
    EXPECT_EQ(n4["status"].toString(), "unreachable");
    EXPECT_TRUE(n4["loops"].toArray().isEmpty());
    // The spreadsheet has a row per loop, and one for the silent detector.
    EXPECT_EQ(read_all(path("round.csv")).count('\n'), 1 + 3 * 8 + 1);
    EXPECT_TRUE(read_all(path("round.html")).contains("north-4"));

    // Loops repaired and re-cut: the new baseline clears the change; the
    // expectation is still checked.
    QFile expect(path("expect.json"));
    write_file(expect, QStringLiteral(R"({"general": {"offset": %1}})").arg(original).toUtf8());
    const Result third = survey({"--rebaseline", "--expect", path("expect.json")});
    EXPECT_EQ(third.code, 8) << "north-4 is still silent";
    EXPECT_EQ(detector(third, "north-2")["status"].toString(), "ok")
        << QJsonDocument(detector(third, "north-2")).toJson().toStdString();
    // The same 0 Hz that was no_oscillation a round ago: in a round that sets the baseline there
    // is no earlier frequency to hold against it, so the loop counts as unused.
    EXPECT_EQ(loop(detector(third, "north-1"), 3)["verdict"].toString(), "unused");
    const QJsonObject n3_again = detector(third, "north-3");
    EXPECT_EQ(n3_again["status"].toString(), "warning");
    const QJsonArray expected = n3_again["parameter_changes"].toArray();
    // The detector still holds the changed offset, yet only the expectation reports it: a round
    // that sets the baseline is not compared with the old one.
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(expected[0].toObject()["against"].toString(), "expect");
    EXPECT_EQ(expected[0].toObject()["from"].toInt(), original);
    EXPECT_EQ(expected[0].toObject()["to"].toInt(), changed);

    // The history holds every round of north-2, its baselines marked.
    const Result history = loopctl({"survey", "--db", path("survey.sqlite"), "--history", "north-2", "--json"});
    ASSERT_EQ(history.code, 0) << history.err.toStdString();
    const QJsonArray rounds = QJsonDocument::fromJson(history.out.toUtf8()).array();
    ASSERT_EQ(rounds.size(), 3);
    EXPECT_TRUE(rounds[0].toObject()["baseline"].toBool());
    EXPECT_FALSE(rounds[1].toObject()["baseline"].toBool());
    EXPECT_TRUE(rounds[2].toObject()["baseline"].toBool());
}

TEST_F(SurveyE2e, AHistoryThatCannotBeWrittenStillPrintsTheRound) {
    TcpSim a;
    write_ports({{a.url, "south-1"}});
    QFile junk(path("survey.sqlite"));
    write_file(junk, QByteArray(8192, 'x'));
    // The detector answers normally, so the exit status of 7 comes from the history alone, and the
    // round must still reach stdout for detector() to find it.
    const Result r = survey();
    EXPECT_EQ(r.code, 7);
    EXPECT_TRUE(r.err.contains(path("survey.sqlite"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("not a survey database")) << r.err.toStdString();
    EXPECT_EQ(detector(r, "south-1")["status"].toString(), "ok");
    // The refused file must keep every byte, since it may be something else the user owns.
    EXPECT_EQ(read_all(path("survey.sqlite")), QByteArray(8192, 'x'));
}

TEST_F(SurveyE2e, AnIncompatibleDetectorIsOnlyAskedItsVersion) {
    TcpSim other({"--incompatible"});
    write_ports({{other.url, "west-9"}});
    const Result r = survey();
    EXPECT_EQ(r.code, 8);
    const QJsonObject d = detector(r, "west-9");
    EXPECT_EQ(d["status"].toString(), "incompatible");
    // The version is still reported, so the user can see why the detector was turned away, though
    // no loop was read.
    EXPECT_EQ(d["version"].toString(), "24.3.13.2.130.162");
    EXPECT_TRUE(d["loops"].toArray().isEmpty());
}

}  // namespace
