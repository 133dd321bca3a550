// loopctl on detectors behind a slow, lossy link, as a cabinet on an older
// cellular modem or a radio is: reads succeed, a maintenance round calls no
// healthy detector faulty, and a silent detector or a dead loop is still
// named. The detectors of a test run at once, each on its own connection.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <chrono>
#include <iostream>
#include <map>
#include <vector>

#include "support/loopctl_process.h"
#include "support/slow_link.h"

namespace {

using namespace loopctl_test;

// Only ends a run that would hang: a round over such a link takes tens of
// seconds.
constexpr int kRunWaitMs = 280000;

// The profile at which, with the serial line's time-outs, a survey called
// most healthy detectors unreachable and missed a dead loop.
constexpr LinkProfile kOneSecondThreePercent{500, 150, 3};

QStringList port_args(const QStringList& urls) {
    QStringList args;
    for (const QString& u : urls) args << "--port" << u;
    return args;
}

QJsonArray array_of(const Result& r) { return QJsonDocument::fromJson(r.out.toUtf8()).array(); }

std::string compact(const QJsonValue& v) { return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString(); }

// A detector's status, or a loop's verdict, as text the test output shows.
std::string text(const QJsonValue& v) { return v.toString().toStdString(); }

TEST(LoopctlOverSlowLink, VersionFrequencyAndParamsGetAtOneSecondAndThreePercentSucceed) {
    SlowLink link(kOneSecondThreePercent);
    ASSERT_SLOW_LINK_UP(link);
    // Twenty detectors per command, all at once: a late answer that fails
    // one command in twenty shows here.
    constexpr int kEach = 20;
    const QList<QStringList> commands = {{"version"}, {"frequency"}, {"params", "get"}};
    SimProcess& fleet = link.start_fleet(kEach * static_cast<int>(commands.size()), {"--no-events"});
    ASSERT_EQ(fleet.urls.size(), kEach * commands.size());
    link.ping(10);

    QTemporaryDir tmp;
    std::vector<QProcess*> running;
    for (qsizetype i = 0; i < commands.size(); ++i)
        running.push_back(
            start_loopctl(port_args(fleet.urls.mid(i * kEach, kEach)) + QStringList{"--json"} + commands[i], tmp.path()));
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const std::string command = commands[i].join(' ').toStdString();
        const Result r = finish(running[i], kRunWaitMs);
        EXPECT_EQ(r.code, 0) << command << ": " << r.err.toStdString();
        const QJsonArray results = array_of(r);
        ASSERT_EQ(results.size(), kEach) << command << ": " << r.out.toStdString();
        int ok = 0;
        for (const QJsonValue& one : results) {
            if (one["status"].toString() == "ok") ++ok;
            else
                ADD_FAILURE() << command << ": " << compact(one);
        }
        EXPECT_EQ(ok, kEach) << command;
    }
}

// A round over the link into a history file of the test's own; the JSON
// of each detector by its label.
struct Round {
    QTemporaryDir dir;
    QString db = dir.filePath("survey.sqlite");

    std::map<QString, QJsonObject> run(const std::vector<std::pair<QString, QString>>& labelled_urls, int* code) {
        QFile ports(dir.filePath("ports.txt"));
        QByteArray text;
        for (const auto& [label, url] : labelled_urls) text += (url + "  " + label + "\n").toUtf8();
        write_file(ports, text);
        const auto started = std::chrono::steady_clock::now();
        const Result r = finish(start_loopctl({"--ports", ports.fileName(), "--json", "survey", "--db", db}, dir.path()),
                                kRunWaitMs);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << "[ round    ] " << labelled_urls.size() << " detectors in " << took << " s, exit " << r.code
                  << std::endl;
        *code = r.code;
        std::map<QString, QJsonObject> by_id;
        for (const QJsonValue& one : array_of(r)) by_id[one["id"].toString()] = one.toObject();
        if (by_id.size() != labelled_urls.size())
            ADD_FAILURE() << "the round reported " << by_id.size() << " of " << labelled_urls.size()
                          << " detectors: " << r.out.toStdString() << r.err.toStdString();
        return by_id;
    }
};

std::vector<std::pair<QString, QString>> labelled(const QStringList& urls, const QString& prefix) {
    std::vector<std::pair<QString, QString>> out;
    for (qsizetype i = 0; i < urls.size(); ++i) out.emplace_back(QStringLiteral("%1-%2").arg(prefix).arg(i + 1), urls[i]);
    return out;
}

TEST(SurveyOverSlowLink, TwentyHealthyDetectorsAtOneSecondAndThreePercentAreAllOk) {
    SlowLink link(kOneSecondThreePercent);
    ASSERT_SLOW_LINK_UP(link);
    SimProcess& fleet = link.start_fleet(20, {"--no-events"});
    ASSERT_EQ(fleet.urls.size(), 20);
    link.ping(10);

    Round round;
    int code = -1;
    const auto detectors = round.run(labelled(fleet.urls, "north"), &code);
    for (const auto& [id, d] : detectors)
        EXPECT_EQ(text(d["status"]), "ok") << id.toStdString() << ": " << compact(d);
    EXPECT_EQ(code, 0);
}

TEST(SurveyOverSlowLink, ASilentDetectorIsNoAnswer) {
    SlowLink link(kOneSecondThreePercent);
    ASSERT_SLOW_LINK_UP(link);
    // It takes the connection and answers nothing.
    SimProcess& silent = link.start_fleet(1, {"--no-events", "--silent"});
    ASSERT_EQ(silent.urls.size(), 1);
    link.ping(10);

    Round round;
    int code = -1;
    const auto detectors = round.run({{"north-9", silent.urls[0]}}, &code);
    ASSERT_EQ(detectors.count("north-9"), 1u);
    const QJsonObject d = detectors.at("north-9");
    EXPECT_EQ(text(d["status"]), "no_answer") << compact(d);
    EXPECT_TRUE(d["needs_visit"].toBool()) << compact(d);
    EXPECT_EQ(code, 8);
}

TEST(SurveyOverSlowLink, ALoopThatWentDeadIsStillAFault) {
    SlowLink link(kOneSecondThreePercent);
    ASSERT_SLOW_LINK_UP(link);
    link.ping(10);
    Round round;
    int code = -1;

    // The baseline: loop 3 oscillates.
    SimProcess& before = link.start_fleet(1, {"--no-events"});
    ASSERT_EQ(before.urls.size(), 1);
    const auto baseline = round.run({{"north-3", before.urls[0]}}, &code);
    ASSERT_EQ(baseline.count("north-3"), 1u);
    ASSERT_EQ(text(baseline.at("north-3")["status"]), "ok") << compact(baseline.at("north-3"));
    before.stop();

    // The same cabinet, its loop 3 open now.
    SimProcess& after = link.start_fleet(1, {"--no-events", "--loop-count", "3=0"});
    ASSERT_EQ(after.urls.size(), 1);
    const auto now = round.run({{"north-3", after.urls[0]}}, &code);
    ASSERT_EQ(now.count("north-3"), 1u);
    const QJsonObject d = now.at("north-3");
    EXPECT_EQ(text(d["status"]), "fault") << compact(d);
    const QJsonArray loops = d["loops"].toArray();
    ASSERT_EQ(loops.size(), 8) << compact(d);
    EXPECT_EQ(text(loops[2]["verdict"]), "no_oscillation");
    EXPECT_EQ(code, 8);
}

}  // namespace
