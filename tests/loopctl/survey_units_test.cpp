// The survey's judgement, its history file and its outputs, without a
// detector: tables of readings against the thresholds, and real SQLite
// files in the states users' files end up in.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "tools/loopctl/survey/history.h"
#include "tools/loopctl/survey/output.h"
#include "tools/loopctl/survey/verdict.h"

namespace {

using Reads = std::array<std::int32_t, kFrequencyReads>;

TEST(SurveyVerdict, EachLoopAgainstBandBaselineAndSpread) {
    struct Case {
        const char* what;
        Reads reads;
        // No value means that nothing was recorded yet; 0 means that the loop was recorded as not
        // oscillating. Both make a loop at 0 Hz unused, while a baseline above 0 makes it
        // no_oscillation.
        std::optional<std::int32_t> baseline;
        LoopVerdict want;
    };
    const Thresholds t;  // 10-200 kHz, 25 %, 1 %
    // f = 100 kHz * sqrt(1 / 1.25) = 89442.7 Hz is +25 % exactly; -25 % is
    // at 100 kHz * sqrt(1 / 0.75) = 115470.05 Hz.
    const Case cases[] = {
        {"steady in band", {50000, 50000, 50000}, 50000, LoopVerdict::ok},
        {"0 Hz, no baseline yet", {0, 0, 0}, std::nullopt, LoopVerdict::unused},
        {"0 Hz, 0 Hz in the baseline", {0, 0, 0}, 0, LoopVerdict::unused},
        {"0 Hz, oscillated in the baseline", {0, 0, 0}, 48000, LoopVerdict::no_oscillation},
        {"lower edge of the band", {10000, 10000, 10000}, 10000, LoopVerdict::ok},
        {"just below the band", {9999, 9999, 9999}, 9999, LoopVerdict::out_of_band},
        {"upper edge of the band", {200000, 200000, 200000}, 200000, LoopVerdict::ok},
        {"just above the band", {200001, 200001, 200001}, 200001, LoopVerdict::out_of_band},
        {"out of band outranks a change", {250000, 250000, 250000}, 100000, LoopVerdict::out_of_band},
        {"+25 % just inside", {89443, 89443, 89443}, 100000, LoopVerdict::ok},
        {"+25 % just beyond", {89442, 89442, 89442}, 100000, LoopVerdict::excessive_change},
        {"-25 % just inside", {115470, 115470, 115470}, 100000, LoopVerdict::ok},
        {"-25 % just beyond", {115471, 115471, 115471}, 100000, LoopVerdict::excessive_change},
        {"spread 1 % exactly", {99500, 100000, 100500}, 100000, LoopVerdict::ok},
        {"spread just over 1 %", {99500, 100000, 100502}, 100000, LoopVerdict::unstable},
        {"spread just under 1 %", {99500, 100000, 100499}, 100000, LoopVerdict::ok},
        {"a change outranks a spread", {70000, 75000, 80000}, 100000, LoopVerdict::excessive_change},
        {"one read of 0 among good ones is unstable", {0, 50000, 50000}, 50000, LoopVerdict::unstable},
    };
    // The expectation does not stop the loop, so one run shows every row that fails, named by its
    // text.
    for (const Case& c : cases) EXPECT_EQ(judge_loop(3, c.reads, c.baseline, t).verdict, c.want) << c.what;
}

// The table above can come only near the limit, as its exact frequencies are not whole numbers.
// These ratios land on it, so the comparison has to include the limit and must not tip over
// through rounding in doubles.
TEST(SurveyVerdict, ThresholdsExactlyMetAreWithinThem) {
    // Ratios whose squares are exact: 1.2^2 = 1.44 and 0.8^2 = 0.64.
    Thresholds t;
    t.max_change_percent = 44;
    // 120000 / 100000 = 1.2 gives exactly +44 %. One hertz less gives about +44.003 % and is
    // beyond it.
    EXPECT_EQ(judge_loop(1, {100000, 100000, 100000}, 120000, t).verdict, LoopVerdict::ok);
    EXPECT_EQ(judge_loop(1, {99999, 99999, 99999}, 120000, t).verdict, LoopVerdict::excessive_change);
    // The falling side is tested with its own limit: 80000 / 100000 = 0.8 gives -36 %, and one
    // hertz more gives about -36.001 %. The sign must not matter to the limit.
    t.max_change_percent = 36;
    EXPECT_EQ(judge_loop(1, {100000, 100000, 100000}, 80000, t).verdict, LoopVerdict::ok);
    EXPECT_EQ(judge_loop(1, {100001, 100001, 100001}, 80000, t).verdict, LoopVerdict::excessive_change);
}

TEST(SurveyVerdict, FiguresOfALoop) {
    // The reads are out of order on purpose: the median 20200 stands last, so taking the middle
    // element would give 20400. Against 24000 the change is about +41.2 % and the spread about
    // 1.98 %. Both are over the defaults, and the change decides the verdict.
    const LoopResult r = judge_loop(5, {20000, 20400, 20200}, 24000, Thresholds{});
    EXPECT_EQ(r.channel, 5);
    EXPECT_EQ(r.frequency_hz, 20200);  // the median
    EXPECT_NEAR(r.inductance_change_percent, (std::pow(24000.0 / 20200.0, 2) - 1) * 100, 1e-9);
    EXPECT_NEAR(r.spread_percent, 400.0 / 20200.0 * 100, 1e-9);
    EXPECT_EQ(r.verdict, LoopVerdict::excessive_change);
}

// The nesting matters: parameter_changes joins the keys with dots, so these objects yield names
// such as general.offset and loop_pairs.L1+L2.lane_no.
QJsonObject params(int offset, const char* contact, int lane) {
    return QJsonObject{
        {"loop_pairs", QJsonObject{{"L1+L2", QJsonObject{{"lane_no", lane}, {"direction_no", 1}}}}},
        {"general", QJsonObject{{"offset", offset}, {"output_setting", contact}}},
    };
}

TEST(SurveyVerdict, ParameterChangesNameEachFieldFromAndTo) {
    // The first argument supplies "from" and the second "to". The lane is the same in both and
    // must not be listed.
    const auto changes = parameter_changes(params(30, "NO", 1), params(20, "NC", 1), "baseline");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].field, "general.offset");
    EXPECT_EQ(changes[0].from, "30");
    EXPECT_EQ(changes[0].to, "20");
    EXPECT_EQ(changes[1].field, "general.output_setting");
    // Values are given as JSON text, so a string keeps its quotes and a number has none.
    EXPECT_EQ(changes[1].from, "\"NO\"");
    EXPECT_EQ(changes[1].to, "\"NC\"");
    EXPECT_EQ(changes[0].against, "baseline");
    // An expectation of a few fields is checked on those alone.
    const QJsonObject expect{{"loop_pairs", QJsonObject{{"L1+L2", QJsonObject{{"lane_no", 2}}}}}};
    // The expectation leaves out the direction and the whole general part; fields found only in
    // the second object are not reported as changes.
    const auto against = parameter_changes(expect, params(20, "NC", 1), "expect");
    ASSERT_EQ(against.size(), 1u);
    EXPECT_EQ(against[0].field, "loop_pairs.L1+L2.lane_no");
    EXPECT_EQ(against[0].from, "2");
    EXPECT_EQ(against[0].to, "1");
    EXPECT_TRUE(parameter_changes(params(20, "NC", 1), params(20, "NC", 1), "baseline").empty());
}

// Builds an answer with the same frequency on all channels. The parameters travel as compact JSON
// text, as a reading carries them, while a Reference holds them as an object.
DetectorReading reading(std::int32_t hz, int offset = 20) {
    DetectorReading r;
    r.answered = true;
    r.version = "V1";
    // Equal reads make the median hz and the spread 0, so a loop from this helper can never be
    // unstable.
    for (auto& read : r.reads_hz) read.fill(hz);
    r.parameters_json = QJsonDocument(params(offset, "NO", 1)).toJson(QJsonDocument::Compact).toStdString();
    return r;
}

TEST(SurveyVerdict, DetectorStatusFromLoopsAndParameters) {
    const Thresholds t;
    Reference base;
    base.baseline_hz = std::vector<std::int32_t>(8, 50000);
    base.baseline_parameters = params(20, "NO", 1);
    EXPECT_EQ(judge_detector("a", "p", reading(50000), base, false, t).status, DetectorStatus::ok);
    // The loops are unchanged, and the offset alone, 20 in the baseline and 30 now, raises the
    // status to a warning.
    EXPECT_EQ(judge_detector("a", "p", reading(50000, 30), base, false, t).status, DetectorStatus::warning);
    // 50000 / 40000 squared is 1.5625, a change of +56.25 % on all loops, which makes the detector
    // a fault.
    EXPECT_EQ(judge_detector("a", "p", reading(40000), base, false, t).status, DetectorStatus::fault);
    // A new baseline clears the change and takes no parameter change.
    const DetectorSurvey re = judge_detector("a", "p", reading(40000, 30), base, true, t);
    EXPECT_EQ(re.status, DetectorStatus::ok);
    EXPECT_TRUE(re.baseline);
    EXPECT_TRUE(re.parameter_changes.empty());
    DetectorReading silent;
    silent.error = "no answer from the detector";
    EXPECT_EQ(judge_detector("a", "p", silent, base, false, t).status, DetectorStatus::unreachable);
    DetectorReading other;
    // As with silent, answered keeps its default. The flag, not an error text, is what sets this
    // status apart from unreachable.
    other.incompatible = true;
    EXPECT_EQ(judge_detector("a", "p", other, base, false, t).status, DetectorStatus::incompatible);
}

TEST(SurveyOptions, BandAndPercentagesAreCheckedNumbers) {
    std::string e;
    EXPECT_EQ(band_option("10000-200000", e), std::make_pair(10000.0, 200000.0));
    // The lower edge must be below the upper, so equal edges are refused too. Exponents and nan
    // are refused although a general number parser would take them.
    for (const char* bad : {"", "200000-10000", "5-5", "-5", "a-b", "1e3-2e3", "10000", "10000-", "nan-inf"})
        EXPECT_FALSE(band_option(bad, e)) << bad;
    EXPECT_EQ(percent_option("12.5", e), 12.5);
    // Zero is no valid limit, and 1001 shows that there is a ceiling as well.
    for (const char* bad : {"0", "-1", "abc", "1e2", "1001", ""}) EXPECT_FALSE(percent_option(bad, e)) << bad;
}

// ---- the history file ------------------------------------------------------

Round round_of(std::vector<DetectorSurvey> detectors) {
    // The id stays unset until store() fills it in. All rounds carry the same start time, so the
    // time alone cannot tell which one is the latest.
    Round r;
    r.started_utc = "2026-12-17T09:00:00Z";
    r.tool_version = "test";
    r.detectors = std::move(detectors);
    return r;
}

// Each test gets its own temporary directory and so starts without a history file. The members are
// public because the lambdas in RefusesWhatIsNotItsOwn reach them through a reference to this base
// class, which protected access would not allow.
class SurveyHistoryFile : public ::testing::Test {
public:
    QTemporaryDir dir;
    std::string path() const { return dir.filePath("survey.sqlite").toStdString(); }
    std::unique_ptr<SurveyHistory> open(bool read_only = false) {
        // Clearing first ties the text to this attempt; a message from an earlier open or store
        // would otherwise satisfy a later check.
        error.clear();
        return SurveyHistory::open(path(), read_only, error);
    }
    // Runs SQL through a separate SQLite connection, past the checks of SurveyHistory. SQLite
    // creates the file if it is missing. A failed ASSERT leaves this function only, not the test
    // that called it.
    void raw(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::string error;
};

TEST_F(SurveyHistoryFile, KeepsRoundsAndGivesTheLatestBaseline) {
    auto h = open();
    ASSERT_TRUE(h) << error;
    const Thresholds t;
    // There is no reference yet and no rebaseline is asked for, but a first good round still
    // becomes the baseline, as points[0] shows below.
    Round first = round_of({judge_detector("north-12", "tcp://h:1", reading(50000), {}, false, t)});
    ASSERT_TRUE(h->store(first, error)) << error;
    EXPECT_GT(first.id, 0);

    std::optional<SurveyHistory::Baseline> b;
    ASSERT_TRUE(h->baseline("north-12", b, error)) << error;
    ASSERT_TRUE(b);
    EXPECT_EQ(b->frequency_hz, std::vector<std::int32_t>(8, 50000));
    // Parsed objects are compared, so key order and spacing in the stored text do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(b->parameters_json)).object(), params(20, "NO", 1));

    Reference ref;
    ref.baseline_hz = b->frequency_hz;
    // 40000 against the 50000 just read back is +56.25 %, so this round is at fault.
    Round second = round_of({judge_detector("north-12", "tcp://h:1", reading(40000), ref, false, t)});
    ASSERT_TRUE(h->store(second, error)) << error;
    ASSERT_TRUE(h->baseline("north-12", b, error));
    EXPECT_EQ(b->round_id, first.id);  // a round at fault is no baseline
    // The same frequencies with rebaseline set are accepted, and this round replaces the first as
    // the baseline.
    Round third = round_of({judge_detector("north-12", "tcp://h:1", reading(40000), ref, true, t)});
    ASSERT_TRUE(h->store(third, error)) << error;
    ASSERT_TRUE(h->baseline("north-12", b, error));
    EXPECT_EQ(b->round_id, third.id);

    DetectorHistory hist;
    ASSERT_TRUE(h->history("north-12", hist, error)) << error;
    // The points come oldest first. The size is asserted because the lines below index into them.
    ASSERT_EQ(hist.points.size(), 3u);
    EXPECT_TRUE(hist.points[0].baseline);
    EXPECT_EQ(hist.points[1].status, DetectorStatus::fault);
    EXPECT_EQ(hist.points[1].frequency_hz, std::vector<std::int32_t>(8, 40000));
    std::optional<SurveyHistory::Baseline> none;
    // An unknown detector is not an error: the call succeeds and leaves the optional empty.
    ASSERT_TRUE(h->baseline("south-1", none, error));
    EXPECT_FALSE(none);
}

TEST_F(SurveyHistoryFile, RefusesWhatIsNotItsOwn) {
    struct Case {
        const char* what;
        std::function<void(SurveyHistoryFile&)> make;
        const char* says;
    };
    const Case cases[] = {
        {"a text file",
         [](SurveyHistoryFile& f) {
             QFile q(QString::fromStdString(f.path()));
             ASSERT_TRUE(q.open(QIODevice::WriteOnly));
             q.write(QByteArray(4096, 'x'));
         },
         "not a survey database"},
        {"another program's database", [](SurveyHistoryFile& f) { f.raw("CREATE TABLE t(x)"); },
         "not a survey database"},
        {"a newer schema",
         [](SurveyHistoryFile& f) {
             auto h = f.open();
             ASSERT_TRUE(h);
             // Closes the history before the second connection changes its version. The file is
             // otherwise valid, so the version number alone causes the refusal.
             h.reset();
             f.raw("PRAGMA user_version = 99");
         },
         "newer loopctl"},
        // What a failed write leaves: never taken for a new history.
        {"an empty file",
         [](SurveyHistoryFile& f) {
             // Opening for writing and closing again leaves a file of 0 bytes. SQLite itself would
             // accept that as a new database, so the refusal has to come from SurveyHistory.
             QFile q(QString::fromStdString(f.path()));
             ASSERT_TRUE(q.open(QIODevice::WriteOnly));
         },
         "an empty file, not a survey database"},
    };
    for (const Case& c : cases) {
        // Without this, a case would build on the file of the one before, and raw() would fail on
        // the text file.
        QFile::remove(QString::fromStdString(path()));
        c.make(*this);
        EXPECT_FALSE(open()) << c.what;
        // The message must name the file as well as the reason.
        EXPECT_NE(error.find(path()), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(SurveyHistoryFile, AnOlderSchemaIsUpgradedInPlace) {
    // A database holding nothing is version 0: every step runs, in one
    // transaction.
    raw("CREATE TABLE t(x); DROP TABLE t");
    auto h = open();
    ASSERT_TRUE(h) << error;
    // The upgrade is closed first, then checked through plain SQLite, so the version is read from
    // the file and not from the object's own state.
    h.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), SurveyHistory::kSchemaVersion);
    // The statement goes before the connection, since sqlite3_close refuses to close while one is
    // still open.
    sqlite3_finalize(s);
    sqlite3_close(db);
    // Read-only, a file that would need an upgrade is not touched.
    QFile::remove(QString::fromStdString(path()));
    { QFile q(QString::fromStdString(path())); ASSERT_TRUE(q.open(QIODevice::WriteOnly)); }
    EXPECT_FALSE(open(true));
    // The size shows that the refused open wrote nothing, not even a database header.
    EXPECT_EQ(QFile(QString::fromStdString(path())).size(), 0);
}

TEST_F(SurveyHistoryFile, ALockedFileLeavesNothingHalfWritten) {
    auto h = open();
    ASSERT_TRUE(h) << error;
    Round first = round_of({judge_detector("a", "p", reading(50000), {}, false, Thresholds{})});
    ASSERT_TRUE(h->store(first, error)) << error;
    // Another writer holds the file.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Round second = round_of({judge_detector("a", "p", reading(50000), {}, false, Thresholds{})});
    // The store must report failure, with SQLite's reason and the path in the text.
    EXPECT_FALSE(h->store(second, error));
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    EXPECT_NE(error.find(path()), std::string::npos) << error;
    // The lock is released before the history is read, so that the read cannot fail on it.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    DetectorHistory hist;
    ASSERT_TRUE(h->history("a", hist, error)) << error;
    // Just the first round is there: the refused one left no point behind.
    EXPECT_EQ(hist.points.size(), 1u);
}

TEST_F(SurveyHistoryFile, AReadOnlyFileIsSaid) {
#ifdef _WIN32
    GTEST_SKIP() << "file modes are POSIX's";
#else
    // Creates the file while it can still be written; the temporary object closes it at the end of
    // the statement.
    ASSERT_TRUE(open());
    const QString file = QString::fromStdString(path());
    // Root writes a file without write permission; an immutable one it
    // cannot (where the file system has the flag).
    const bool root = geteuid() == 0;
    if (root) {
        // A missing chattr and a file system without the flag both give a non-zero result, and the
        // test is then skipped.
        if (QProcess::execute("chattr", {"+i", file}) != 0) GTEST_SKIP() << "no immutable files here";
    } else {
        QFile::setPermissions(file, QFile::ReadOwner);
    }
    // The refusal may come at open or at the first store. Either way error holds the message of
    // the step that failed.
    auto h = open();
    if (h) {
        Round r = round_of({judge_detector("a", "p", reading(50000), {}, false, Thresholds{})});
        EXPECT_FALSE(h->store(r, error));
    }
    h.reset();
    // The flag must go, or the temporary directory could not delete the file. No ASSERT stands
    // between setting and clearing it, as that would return early and leave the file behind.
    if (root) QProcess::execute("chattr", {"-i", file});
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
#endif
}

TEST(SurveyOutput, SpreadsheetCellsAreQuotedAndNeverFormulas) {
    DetectorSurvey d;
    d.id = "=HYPERLINK(\"x\")";
    d.port = "tcp://h:1";
    d.error = "a, \"quoted\" reason";
    const std::string csv = survey_csv(round_of({d}));
    // The apostrophe in front makes a spreadsheet take the cell as text. Inner quotes are doubled
    // and the whole is quoted, so the searched text includes the commas on both sides to match the
    // complete cell.
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"a, \"\"quoted\"\" reason\""), std::string::npos) << csv;
}

TEST(SurveyOutput, JsonNamesEachLoopAndChange) {
    Reference base;
    base.baseline_hz = std::vector<std::int32_t>(8, 50000);
    base.baseline_parameters = params(30, "NO", 1);
    const QJsonArray all =
        survey_json(round_of({judge_detector("n", "p", reading(50000, 20), base, false, Thresholds{})}));
    ASSERT_EQ(all.size(), 1);
    const QJsonObject d = all[0].toObject();
    // The frequencies equal the baseline; the offset, 30 there and 20 in the reading, is the one
    // difference and gives the warning.
    EXPECT_EQ(d["status"].toString(), "warning");
    ASSERT_EQ(d["loops"].toArray().size(), 8);
    const QJsonObject l1 = d["loops"].toArray()[0].toObject();
    for (const char* key :
         {"channel", "frequency_hz", "baseline_hz", "inductance_change_percent", "spread_percent", "verdict"})
        EXPECT_TRUE(l1.contains(key)) << key;
    const QJsonObject c = d["parameter_changes"].toArray()[0].toObject();
    EXPECT_EQ(c["field"].toString(), "general.offset");
    // toInt() gives 0 for a JSON string, so this also checks that the value is written as a
    // number, not as the text "30".
    EXPECT_EQ(c["from"].toInt(), 30);
    EXPECT_EQ(c["to"].toInt(), 20);
    EXPECT_EQ(c["against"].toString(), "baseline");
}

}  // namespace
