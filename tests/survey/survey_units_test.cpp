// The survey's judgement, its history file and its outputs, without a
// detector: tables of readings against the thresholds, and real SQLite
// files in the states users' files end up in.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <sqlite3.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "survey/history.h"
#include "survey/output.h"
#include "survey/verdict.h"

namespace {

using Reads = std::array<std::int32_t, kFrequencyReads>;

// Each row is one loop's three reads, its baseline if any, and the verdict wanted. Besides the
// limits, the table fixes precedence: out of band wins over an excessive change, which wins over
// an unstable spread, and 0 Hz is judged by the baseline, being unused unless the loop once
// oscillated. A new verdict needs rows showing what it outranks.
TEST(SurveyVerdict, EachLoopAgainstBandBaselineAndSpread) {
    struct Case {
        const char* what;
        Reads reads;
        std::optional<std::int32_t> baseline;
        LoopVerdict want;
    };
    // The rows' figures sit one hertz either side of these default limits, so changing a default
    // means working out the edge rows again. At 89443 Hz against 100000 the change is
    // (100000/89443)^2 - 1, just under 25 %; at 89442 Hz it is about 25.002 %.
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
    // The band and the change are judged on the median, the spread on all three reads over that
    // median. 99500 to 100502 around 100000 is 1002 Hz, 1.002 %, and fails; 99500 to 100499 is
    // 0.999 % and passes. The row {0, 50000, 50000} has a median of 50000, in band and unchanged,
    // so only its 100 % spread can condemn it.
    for (const Case& c : cases) EXPECT_EQ(judge_loop(3, c.reads, c.baseline, t).verdict, c.want) << c.what;
}

// A change equal to the limit still counts as within it, on both sides. Squares such as 1.44 have
// no exact binary form, so the rows also show that rounding does not tip an exact hit over.
TEST(SurveyVerdict, ThresholdsExactlyMetAreWithinThem) {
    // Ratios whose squares are exact: 1.2^2 = 1.44 and 0.8^2 = 0.64.
    Thresholds t;
    // A baseline of 120000 against 100000 Hz gives 1.2^2 - 1 = +44 %, right on the limit; one
    // hertz lower gives about 44.003 % and is excessive.
    t.max_change_percent = 44;
    EXPECT_EQ(judge_loop(1, {100000, 100000, 100000}, 120000, t).verdict, LoopVerdict::ok);
    EXPECT_EQ(judge_loop(1, {99999, 99999, 99999}, 120000, t).verdict, LoopVerdict::excessive_change);
    // The falling side: 80000 against 100000 Hz gives 0.8^2 - 1 = -36 %, so the limit applies to
    // the size of the change whatever its sign. One hertz higher gives about -36.001 %.
    t.max_change_percent = 36;
    EXPECT_EQ(judge_loop(1, {100000, 100000, 100000}, 80000, t).verdict, LoopVerdict::ok);
    EXPECT_EQ(judge_loop(1, {100001, 100001, 100001}, 80000, t).verdict, LoopVerdict::excessive_change);
}

TEST(SurveyVerdict, FiguresOfALoop) {
    const LoopResult r = judge_loop(5, {20000, 20400, 20200}, 24000, Thresholds{});
    EXPECT_EQ(r.channel, 5);
    EXPECT_EQ(r.frequency_hz, 20200);  // the median
    EXPECT_NEAR(r.inductance_change_percent, (std::pow(24000.0 / 20200.0, 2) - 1) * 100, 1e-9);
    EXPECT_NEAR(r.spread_percent, 400.0 / 20200.0 * 100, 1e-9);
    EXPECT_EQ(r.verdict, LoopVerdict::excessive_change);
}

// Builds the two parameter blocks a detector reports, with only the offset, the contact setting
// and the lane open to variation. Two calls with the same arguments compare equal, so a test
// decides exactly which fields differ. The nested loop pair gives the comparison a path three
// levels deep.
QJsonObject params(int offset, const char* contact, int lane) {
    return QJsonObject{
        {"loop_pairs", QJsonObject{{"L1+L2", QJsonObject{{"lane_no", lane}, {"direction_no", 1}}}}},
        {"general", QJsonObject{{"offset", offset}, {"output_setting", contact}}},
    };
}

TEST(SurveyVerdict, ParameterChangesNameEachFieldFromAndTo) {
    // The first argument supplies "from" and the second "to". The changes come in key order,
    // offset before output_setting, and values are kept as JSON text, which is why a string
    // carries its quotes and a number does not.
    const auto changes = parameter_changes(params(30, "NO", 1), params(20, "NC", 1), "baseline");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].field, "general.offset");
    EXPECT_EQ(changes[0].from, "30");
    EXPECT_EQ(changes[0].to, "20");
    EXPECT_EQ(changes[1].field, "general.output_setting");
    EXPECT_EQ(changes[1].from, "\"NO\"");
    EXPECT_EQ(changes[1].to, "\"NC\"");
    EXPECT_EQ(changes[0].against, "baseline");
    // An expectation of a few fields is checked on those alone.
    const QJsonObject expect{{"loop_pairs", QJsonObject{{"L1+L2", QJsonObject{{"lane_no", 2}}}}}};
    // The comparison walks the fields of its first argument only. The offset and the contact are
    // absent from the expectation, so they raise nothing although the detector reports them;
    // swapping the arguments would change what is checked.
    const auto against = parameter_changes(expect, params(20, "NC", 1), "expect");
    ASSERT_EQ(against.size(), 1u);
    EXPECT_EQ(against[0].field, "loop_pairs.L1+L2.lane_no");
    EXPECT_EQ(against[0].from, "2");
    EXPECT_EQ(against[0].to, "1");
    EXPECT_TRUE(parameter_changes(params(20, "NC", 1), params(20, "NC", 1), "baseline").empty());
}

// A reading in which every read answered and every frequency is the same. The spread is therefore
// 0, and a test steers the loop verdicts by the frequency alone and the parameter changes by the
// offset alone.
DetectorReading reading(std::int32_t hz, int offset = 20) {
    DetectorReading r;
    // A default reading counts as having read nothing, so without these flags the values filled in
    // below would be treated as not read.
    r.mark_all_read();
    r.version = "V1";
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
    EXPECT_EQ(judge_detector("a", "p", reading(50000, 30), base, false, t).status, DetectorStatus::warning);
    EXPECT_EQ(judge_detector("a", "p", reading(40000), base, false, t).status, DetectorStatus::fault);
    // A new baseline clears the change and takes no parameter change.
    const DetectorSurvey re = judge_detector("a", "p", reading(40000, 30), base, true, t);
    EXPECT_EQ(re.status, DetectorStatus::ok);
    EXPECT_TRUE(re.baseline);
    EXPECT_TRUE(re.parameter_changes.empty());
    // Nothing read and no reason noted for any read means the detector was not reached at all. A
    // reading from answered_only({}), which does carry a reason for each read, is judged no_answer
    // instead.
    DetectorReading silent;
    silent.error = "no answer from the detector";
    EXPECT_EQ(judge_detector("a", "p", silent, base, false, t).status, DetectorStatus::unreachable);
    DetectorReading other;
    other.incompatible = true;
    EXPECT_EQ(judge_detector("a", "p", other, base, false, t).status, DetectorStatus::incompatible);
}

// A reading of which only some reads answered: `read` names them
// ("version", "frequencies", "loop_pairs", "general"); the blocks not read
// are missing from the parameters, as the survey leaves them out.
DetectorReading answered_only(std::initializer_list<SurveyRead> read, std::int32_t hz = 50000, int offset = 20) {
    // Starts from a complete reading and then withdraws the reads not named. The version and the
    // frequencies stay filled in even when their flags are cleared, so a judgement that used the
    // values without asking the flags would show up in the tests.
    DetectorReading r = reading(hz, offset);
    r.read.fill(false);
    for (const SurveyRead x : read) r.read[static_cast<std::size_t>(x)] = true;
    // Each read left out gets its own reason. These texts end up in the error of the judged
    // detector, for instance in brackets after the blocks not read.
    for (std::size_t i = 0; i < kSurveyReads; ++i)
        if (!r.read[i]) r.why[i] = "time-out: the detector did not answer";
    QJsonObject p = QJsonDocument::fromJson(QByteArray::fromStdString(r.parameters_json)).object();
    if (!r.has(SurveyRead::loop_pairs)) p.remove("loop_pairs");
    if (!r.has(SurveyRead::general)) p.remove("general");
    // With both blocks gone the text is empty rather than "{}", so a reading without parameters is
    // told apart from one whose parameters are an empty object.
    r.parameters_json = p.isEmpty() ? "" : QJsonDocument(p).toJson(QJsonDocument::Compact).toStdString();
    return r;
}

TEST(SurveyVerdict, WhatAnsweredIsJudgedAndWhatDidNotIsNamed) {
    using R = SurveyRead;
    // The status follows a ranking that the table below pins down: a faulty loop outranks a
    // partial reading, while an unstable loop or a changed parameter does not. A dead loop with
    // "general" missing is a fault; a changed offset with the frequencies missing stays partial,
    // though the change is still listed.
    const Thresholds t;
    Reference base;
    base.baseline_hz = std::vector<std::int32_t>(8, 50000);
    base.baseline_parameters = params(20, "NO", 1);
    const Reference none;
    DetectorReading refused;  // the port did not open
    refused.error = "cannot open: Connection refused";
    DetectorReading unanswered = answered_only({});
    DetectorReading other = answered_only({R::version});
    other.incompatible = true;
    DetectorReading unstable = answered_only({R::version, R::frequencies});
    // The second of the three reads is moved by 1000 Hz. The median stays at 50000, so there is no
    // change against the baseline, but the spread is 1000/50000 = 2 %, over the 1 % allowed.
    unstable.reads_hz[1].fill(51000);
    const struct Case {
        const char* what;
        DetectorReading r;
        // Held by reference, so `base` and `none` have to outlive the table; a temporary Reference
        // in a row would be gone before the loop runs.
        const Reference& ref;
        bool rebaseline;
        DetectorStatus status;
        std::size_t loops;
        std::vector<std::string> not_read;
        std::vector<std::string> changes;  // fields
        bool baseline;
        // Searched for inside the whole error text. An empty string is found in any text, so the
        // rows with "" make no demand on the error.
        const char* error;  // a part of the error text
    } cases[] = {
        {"not connected", refused, base, false, DetectorStatus::unreachable, 0,
         {"version", "frequencies", "loop_pairs", "general"}, {}, false, "Connection refused"},
        {"connected, never answered", unanswered, base, false, DetectorStatus::no_answer, 0,
         {"version", "frequencies", "loop_pairs", "general"}, {}, false,
         "connected, but the version query got no answer: time-out"},
        {"another kind", other, base, false, DetectorStatus::incompatible, 0,
         {"frequencies", "loop_pairs", "general"}, {}, false, ""},
        {"frequencies without parameters", answered_only({R::version, R::frequencies}), base, false,
         DetectorStatus::partial, 8, {"loop_pairs", "general"}, {}, false,
         "read: the version, the loop frequencies; not read: the loop-pair parameters, the general parameters "
         "(time-out: the detector did not answer)"},
        {"a dead loop among what was read", answered_only({R::version, R::frequencies, R::loop_pairs}, 0), base,
         false, DetectorStatus::fault, 8, {"general"}, {}, false, "not read: the general parameters (time-out"},
        {"an unstable loop, parameters not read", unstable, base, false, DetectorStatus::partial, 8,
         {"loop_pairs", "general"}, {}, false, ""},
        {"parameters without frequencies", answered_only({R::version, R::loop_pairs, R::general}, 50000, 30), base,
         false, DetectorStatus::partial, 0, {"frequencies"}, {"general.offset"}, false,
         "not read: the loop frequencies (time-out"},
        {"a block not read is not a change", answered_only({R::version, R::frequencies, R::loop_pairs}, 50000, 30),
         base, false, DetectorStatus::partial, 8, {"general"}, {}, false, ""},
        {"a first round partly read is no baseline", answered_only({R::version, R::frequencies}), none, false,
         DetectorStatus::partial, 8, {"loop_pairs", "general"}, {}, false, ""},
        {"nor is a partial round asked to be one: judged against the old", answered_only({R::version, R::frequencies}, 40000),
         base, true, DetectorStatus::fault, 8, {"loop_pairs", "general"}, {}, false, ""},
        {"every read answered", reading(50000), base, false, DetectorStatus::ok, 8, {}, {}, false, ""},
        {"every read answered, no baseline yet", reading(50000), none, false, DetectorStatus::ok, 8, {}, {},
         true, ""},
    };
    for (const Case& c : cases) {
        // The same frequencies lead to different ends depending on the reference and the flag.
        // With 40000 Hz, no parameters and rebaseline set, the round is refused as a baseline, so
        // the loops are measured against the old 50000 and the detector is at fault.
        const DetectorSurvey d = judge_detector("a", "p", c.r, c.ref, c.rebaseline, t);
        EXPECT_EQ(d.status, c.status) << c.what << ": " << status_name(d.status);
        EXPECT_EQ(d.loops.size(), c.loops) << c.what;
        EXPECT_EQ(d.not_read, c.not_read) << c.what;
        std::vector<std::string> fields;
        for (const ParameterChange& pc : d.parameter_changes) fields.push_back(pc.field);
        EXPECT_EQ(fields, c.changes) << c.what;
        // Only a round with every read answered becomes a baseline, either because there was none
        // or because it was asked to be one. When it does, its loops carry no baseline figure,
        // since there is nothing older to hold them against.
        EXPECT_EQ(d.baseline, c.baseline) << c.what;
        EXPECT_NE(d.error.find(c.error), std::string::npos) << c.what << ": " << d.error;
        // Loops read are judged against the baseline there is.
        for (const LoopResult& l : d.loops) EXPECT_EQ(l.baseline_hz.has_value(), c.ref.baseline_hz && !d.baseline) << c.what;
    }
}

// Another pass is worth its time as long as some read is missing, including when nothing was
// reached. An incompatible detector is the exception: it has reads missing too, but asking again
// would not make it another kind.
TEST(SurveyVerdict, ASecondTryIsNeededOnlyForWhatFailed) {
    EXPECT_FALSE(reading(50000).worth_another_pass());
    EXPECT_TRUE(DetectorReading{}.worth_another_pass());
    EXPECT_TRUE(answered_only({}).worth_another_pass());
    EXPECT_TRUE(answered_only({SurveyRead::version, SurveyRead::frequencies}).worth_another_pass());
    DetectorReading other = answered_only({SurveyRead::version});
    other.incompatible = true;
    EXPECT_FALSE(other.worth_another_pass());
}

TEST(SurveyOptions, BandAndPercentagesAreCheckedNumbers) {
    std::string e;
    EXPECT_EQ(band_option("10000-200000", e), std::make_pair(10000.0, 200000.0));
    // Both ends have to be there, in plain decimal notation, with the lower strictly below the
    // upper. So "5-5" fails as an empty band, "-5" for want of a lower end, and "1e3-2e3" and
    // "nan-inf" although a general number parser would accept their parts.
    for (const char* bad : {"", "200000-10000", "5-5", "-5", "a-b", "1e3-2e3", "10000", "10000-", "nan-inf"})
        EXPECT_FALSE(band_option(bad, e)) << bad;
    EXPECT_EQ(percent_option("12.5", e), 12.5);
    // Zero is refused as well as a negative, and there is a ceiling somewhere below 1001. The
    // message goes to `e`; here only the refusal is checked.
    for (const char* bad : {"0", "-1", "abc", "1e2", "1001", ""}) EXPECT_FALSE(percent_option(bad, e)) << bad;
}

TEST(SurveyVerdict, EveryStatusHasANameThatReadsBack) {
    // The history file stores a status as its name, so a name that did not read back would make
    // stored rounds unreadable. The list is written by hand: a new status has to be added here to
    // be covered.
    for (const auto s : {DetectorStatus::unreachable, DetectorStatus::no_answer, DetectorStatus::incompatible,
                         DetectorStatus::fault, DetectorStatus::partial, DetectorStatus::warning, DetectorStatus::ok})
        EXPECT_EQ(status_from_name(status_name(s)), s) << status_name(s);
    EXPECT_FALSE(status_from_name("answered"));
}

// ---- the history file ------------------------------------------------------

Round round_of(std::vector<DetectorSurvey> detectors) {
    // Every round made here has the same start time. Tests that store several therefore cannot
    // lean on the clock for their order, and a test about time has to set its own.
    Round r;
    r.started_utc = "2026-12-17T09:00:00Z";
    r.tool_version = "test";
    r.detectors = std::move(detectors);
    return r;
}

// Each test gets a directory of its own that is deleted with the fixture, and the file in it does
// not exist until open() or raw() makes it. A test can thus put the file in any state first and
// then see what SurveyHistory::open makes of it.
class SurveyHistoryFile : public ::testing::Test {
public:
    QTemporaryDir dir;
    std::string path() const { return dir.filePath("survey.sqlite").toStdString(); }
    // The message is cleared first, so that a later check of `error` sees what this attempt said
    // and not what an earlier one left behind.
    std::unique_ptr<SurveyHistory> open(bool read_only = false) {
        error.clear();
        return SurveyHistory::open(path(), read_only, error);
    }
    // Works on the file through a connection of its own, past all the checks in SurveyHistory, to
    // create states the class itself would not write. A failed ASSERT here ends only this helper,
    // not the test that called it.
    void raw(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::string error;
};

// Three rounds in turn: the first becomes the baseline because there is none, the second at 40000
// Hz is a fault and changes nothing, and the third has the same frequencies but is asked to be the
// new baseline and takes over.
TEST_F(SurveyHistoryFile, KeepsRoundsAndGivesTheLatestBaseline) {
    auto h = open();
    ASSERT_TRUE(h) << error;
    const Thresholds t;
    Round first = round_of({judge_detector("north-12", "tcp://h:1", reading(50000), {}, false, t)});
    ASSERT_TRUE(h->store(first, error)) << error;
    // store() writes the new row's id back into the round, which is why the rounds are not const.
    // The later checks compare the baseline's round_id with it.
    EXPECT_GT(first.id, 0);

    std::optional<SurveyHistory::Baseline> b;
    ASSERT_TRUE(h->baseline("north-12", b, error)) << error;
    ASSERT_TRUE(b);
    EXPECT_EQ(b->frequency_hz, std::vector<std::int32_t>(8, 50000));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(b->parameters_json)).object(), params(20, "NO", 1));

    Reference ref;
    ref.baseline_hz = b->frequency_hz;
    Round second = round_of({judge_detector("north-12", "tcp://h:1", reading(40000), ref, false, t)});
    ASSERT_TRUE(h->store(second, error)) << error;
    ASSERT_TRUE(h->baseline("north-12", b, error));
    EXPECT_EQ(b->round_id, first.id);  // a round at fault is no baseline
    Round third = round_of({judge_detector("north-12", "tcp://h:1", reading(40000), ref, true, t)});
    ASSERT_TRUE(h->store(third, error)) << error;
    ASSERT_TRUE(h->baseline("north-12", b, error));
    EXPECT_EQ(b->round_id, third.id);

    DetectorHistory hist;
    ASSERT_TRUE(h->history("north-12", hist, error)) << error;
    ASSERT_EQ(hist.points.size(), 3u);
    EXPECT_TRUE(hist.points[0].baseline);
    EXPECT_EQ(hist.points[1].status, DetectorStatus::fault);
    EXPECT_EQ(hist.points[1].frequency_hz, std::vector<std::int32_t>(8, 40000));
    std::optional<SurveyHistory::Baseline> none;
    // A detector the file has never seen is not an error: the call succeeds and leaves the
    // optional empty, which a caller has to tell apart from a failed read.
    ASSERT_TRUE(h->baseline("south-1", none, error));
    EXPECT_FALSE(none);
}

// A detector's round with its link as the survey fills it in.
DetectorSurvey with_link(DetectorSurvey d, LinkFigures link, int passes) {
    // The six figures of a link are, in order, the connect time, the number of answers, the median
    // and worst round trip, the late answers and the retries. A round trip of -1 means that none
    // was timed; the outputs then leave it blank or null.
    d.link = link;
    d.passes = passes;
    return d;
}

TEST_F(SurveyHistoryFile, KeepsEachStatusAndEachLinkAndNoPartialBaseline) {
    auto h = open();
    ASSERT_TRUE(h) << error;
    const Thresholds t;
    using R = SurveyRead;
    Round first = round_of({with_link(judge_detector("modem", "tcp://h:1", reading(50000), {}, false, t),
                                      {120, 14, 340, 910, 1, 2}, 1)});
    ASSERT_TRUE(h->store(first, error)) << error;
    Reference ref;
    ref.baseline_hz = std::vector<std::int32_t>(8, 50000);
    // Left without an error text on purpose of the comparison below: the status unreachable comes
    // from nothing having been read, not from the message.
    DetectorReading refused;
    Round second = round_of({
        with_link(judge_detector("modem", "tcp://h:1", answered_only({R::version, R::frequencies}), ref, false, t),
                  {2500, 5, 1800, 4100, 3, 6}, 2),
        with_link(judge_detector("radio", "tcp://h:2", answered_only({}), {}, false, t), {80, 0, -1, -1, 0, 3}, 2),
        with_link(judge_detector("gone", "tcp://h:3", refused, {}, false, t), {}, 2),
    });
    ASSERT_TRUE(h->store(second, error)) << error;

    // The partial round is not the baseline: the first still is.
    std::optional<SurveyHistory::Baseline> b;
    ASSERT_TRUE(h->baseline("modem", b, error)) << error;
    ASSERT_TRUE(b);
    EXPECT_EQ(b->round_id, first.id);

    const struct {
        const char* id;
        // The place within this detector's own history, not a round id. "radio" and "gone" first
        // appear in the second stored round, so their only entry is at 0.
        std::size_t round;
        DetectorStatus status;
        int passes;
        LinkFigures link;
        std::size_t loops;
    } expect[] = {
        {"modem", 0, DetectorStatus::ok, 1, {120, 14, 340, 910, 1, 2}, 8},
        {"modem", 1, DetectorStatus::partial, 2, {2500, 5, 1800, 4100, 3, 6}, 8},
        {"radio", 0, DetectorStatus::no_answer, 2, {80, 0, -1, -1, 0, 3}, 0},
        {"gone", 0, DetectorStatus::unreachable, 2, {}, 0},
    };
    for (const auto& e : expect) {
        DetectorHistory hist;
        ASSERT_TRUE(h->history(e.id, hist, error)) << error;
        std::vector<SurveyHistory::HistoryRow> rows;
        ASSERT_TRUE(h->history_rows(e.id, rows, error)) << error;
        // Both size checks have to stop the test, because the indexes below would otherwise run
        // past the end of the vectors.
        ASSERT_GT(hist.points.size(), e.round) << e.id;
        ASSERT_EQ(rows.size(), hist.points.size()) << e.id;
        // Both readers give the same round.
        for (const HistoryPoint* p : {&hist.points[e.round], &rows[e.round].point}) {
            EXPECT_EQ(p->status, e.status) << e.id;
            EXPECT_EQ(p->passes, e.passes) << e.id;
            ASSERT_TRUE(p->link) << e.id;
            EXPECT_EQ(p->link->connect_ms, e.link.connect_ms) << e.id;
            EXPECT_EQ(p->link->answers, e.link.answers) << e.id;
            EXPECT_EQ(p->link->rtt_median_ms, e.link.rtt_median_ms) << e.id;
            EXPECT_EQ(p->link->rtt_worst_ms, e.link.rtt_worst_ms) << e.id;
            EXPECT_EQ(p->link->late, e.link.late) << e.id;
            EXPECT_EQ(p->link->retries, e.link.retries) << e.id;
            EXPECT_EQ(p->frequency_hz.size(), e.loops) << e.id;
        }
    }
    // --history says what was not read and how the link was.
    std::vector<SurveyHistory::HistoryRow> rows;
    ASSERT_TRUE(h->history_rows("modem", rows, error)) << error;
    const std::string text = history_text("modem", rows);
    EXPECT_NE(text.find("partial  tried twice"), std::string::npos) << text;
    EXPECT_NE(text.find("round trip 1800 ms median, 4100 ms worst of 5 answer(s), 3 late, 6 asked again"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("not read: the loop-pair parameters, the general parameters"), std::string::npos) << text;
    // The JSON keeps the order of the rows, oldest first, so entry 1 is the partial round with its
    // two passes.
    const QJsonObject last = history_json(rows)[1].toObject();
    EXPECT_EQ(last["passes"].toInt(), 2);
    EXPECT_EQ(last["link"].toObject()["rtt_worst_ms"].toInt(), 4100);
}

// The first schema, as the first loopctl with a history wrote it.
constexpr const char* kSchemaV1 =
    "CREATE TABLE round (id INTEGER PRIMARY KEY, started_utc TEXT NOT NULL, tool_version TEXT NOT NULL,"
    "  band_min_hz REAL NOT NULL, band_max_hz REAL NOT NULL, max_change_percent REAL NOT NULL,"
    "  max_spread_percent REAL NOT NULL);"
    "CREATE TABLE detector (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE parameter_set (id INTEGER PRIMARY KEY, json TEXT NOT NULL UNIQUE);"
    "CREATE TABLE detector_round (detector_id INTEGER NOT NULL REFERENCES detector(id),"
    "  round_id INTEGER NOT NULL REFERENCES round(id), port TEXT NOT NULL, status TEXT NOT NULL,"
    "  version TEXT NOT NULL, error TEXT NOT NULL, parameter_set_id INTEGER REFERENCES parameter_set(id),"
    "  baseline INTEGER NOT NULL, PRIMARY KEY (detector_id, round_id)) WITHOUT ROWID;"
    "CREATE TABLE loop_reading (detector_id INTEGER NOT NULL, round_id INTEGER NOT NULL, channel INTEGER NOT NULL,"
    "  read1_hz INTEGER NOT NULL, read2_hz INTEGER NOT NULL, read3_hz INTEGER NOT NULL,"
    "  frequency_hz INTEGER NOT NULL, baseline_hz INTEGER, inductance_change_percent REAL NOT NULL,"
    "  spread_percent REAL NOT NULL, verdict TEXT NOT NULL, PRIMARY KEY (detector_id, round_id, channel),"
    "  FOREIGN KEY (detector_id, round_id) REFERENCES detector_round(detector_id, round_id)) WITHOUT ROWID;"
    "CREATE TABLE parameter_change (detector_id INTEGER NOT NULL, round_id INTEGER NOT NULL, field TEXT NOT NULL,"
    "  from_value TEXT NOT NULL, to_value TEXT NOT NULL, against TEXT NOT NULL,"
    "  FOREIGN KEY (detector_id, round_id) REFERENCES detector_round(detector_id, round_id));"
    "CREATE INDEX parameter_change_of ON parameter_change(detector_id, round_id);"
    "PRAGMA application_id = 1280332630; PRAGMA user_version = 1;";

TEST_F(SurveyHistoryFile, AFirstSchemaFileKeepsItsRoundsAndGainsLinks) {
    std::string old = kSchemaV1;
    // The values are given by position and so depend on the column order in kSchemaV1. That schema
    // has no place for passes or link figures, which is what the checks after the upgrade are
    // about.
    old += "INSERT INTO round VALUES (1, '2026-11-02T09:30:00Z', '1.0.0', 10000, 200000, 25, 1);"
           "INSERT INTO detector VALUES (1, 'north-12');"
           "INSERT INTO parameter_set VALUES (1, '{\"general\":{\"offset\":20,\"output_setting\":\"NO\"},"
           "\"loop_pairs\":{\"L1+L2\":{\"lane_no\":1,\"direction_no\":1}}}');"
           "INSERT INTO detector_round VALUES (1, 1, 'tcp://h:1', 'ok', 'V1', '', 1, 1);";
    // One row for each of the eight channels, counted from 1. The baseline column is NULL, as it
    // is for a round that is itself the baseline.
    for (int ch = 1; ch <= 8; ++ch)
        old += "INSERT INTO loop_reading VALUES (1, 1, " + std::to_string(ch) +
               ", 50000, 50000, 50000, 50000, NULL, 0, 0, 'ok');";
    raw(old);
    // Read-only, it is not upgraded, and says how to.
    EXPECT_FALSE(open(true));
    EXPECT_NE(error.find("older survey database (schema version 1)"), std::string::npos) << error;

    // Opening for writing performs the upgrade. The read-only attempt before it had to leave the
    // file as it was, or there would be no first schema left to upgrade here.
    auto h = open();
    ASSERT_TRUE(h) << error;
    DetectorHistory hist;
    ASSERT_TRUE(h->history("north-12", hist, error)) << error;
    ASSERT_EQ(hist.points.size(), 1u);
    EXPECT_EQ(hist.points[0].status, DetectorStatus::ok);
    // A round from before passes were counted reads as one pass, while its link stays absent
    // rather than showing zeros that would look like measurements.
    EXPECT_EQ(hist.points[0].passes, 1);
    EXPECT_FALSE(hist.points[0].link);  // not measured then
    EXPECT_EQ(hist.points[0].frequency_hz, std::vector<std::int32_t>(8, 50000));
    // Its baseline still judges the next round, which keeps its link.
    std::optional<SurveyHistory::Baseline> b;
    ASSERT_TRUE(h->baseline("north-12", b, error)) << error;
    ASSERT_TRUE(b);
    Reference ref;
    ref.baseline_hz = b->frequency_hz;
    ref.baseline_parameters = QJsonDocument::fromJson(QByteArray::fromStdString(b->parameters_json)).object();
    // Only the offset differs from the stored parameters, 30 against 20, so a warning proves that
    // both the old frequencies and the old parameter text survived the upgrade in usable form.
    Round next = round_of({with_link(judge_detector("north-12", "tcp://h:1", reading(50000, 30), ref, false, Thresholds{}),
                                     {90, 12, 200, 450, 0, 1}, 1)});
    EXPECT_EQ(next.detectors[0].status, DetectorStatus::warning);
    ASSERT_TRUE(h->store(next, error)) << error;
    // The connection is closed before the file is opened again read-only. The second open then
    // works from what is on disk and shows that the upgraded file no longer needs an upgrade.
    h.reset();
    h = open(true);
    ASSERT_TRUE(h) << error;
    // `hist` still holds the one point from before. The count of 2 below holds only if history()
    // replaces the contents instead of adding to them.
    ASSERT_TRUE(h->history("north-12", hist, error)) << error;
    ASSERT_EQ(hist.points.size(), 2u);
    EXPECT_FALSE(hist.points[0].link);
    ASSERT_TRUE(hist.points[1].link);
    EXPECT_EQ(hist.points[1].link->rtt_worst_ms, 450);
    EXPECT_EQ(hist.points[1].link->retries, 1);
}

TEST_F(SurveyHistoryFile, RefusesWhatIsNotItsOwn) {
    struct Case {
        const char* what;
        // Puts the fixture's file into the state to be refused. It takes the fixture as an
        // argument because the table is built from plain lambdas that capture nothing.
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
             h.reset();
             // The file was made by a real open, so it is a proper survey database in all but its
             // version. That separates "too new" from "not ours", which would give another
             // message.
             f.raw("PRAGMA user_version = 99");
         },
         "newer loopctl"},
        // What a failed write leaves: never taken for a new history.
        {"an empty file",
         [](SurveyHistoryFile& f) {
             QFile q(QString::fromStdString(f.path()));
             ASSERT_TRUE(q.open(QIODevice::WriteOnly));
         },
         "an empty file, not a survey database"},
    };
    for (const Case& c : cases) {
        // The file of the previous case has to go first, since raw() and open() would otherwise
        // carry on with its contents. On the first pass there is nothing to remove, and the result
        // is ignored.
        QFile::remove(QString::fromStdString(path()));
        c.make(*this);
        EXPECT_FALSE(open()) << c.what;
        // Every refusal names the file as well as the reason, so that a user with several
        // histories knows which one is meant.
        EXPECT_NE(error.find(path()), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

// A file from before rounds had identifiers: each gets its own, and of a
// detector's baselines the later ones were rebaselines, so the latest
// still holds.
TEST_F(SurveyHistoryFile, AnUpgradedFileKeepsItsLatestBaselineAndGivesEachRoundAnIdentifier) {
    std::string old = kSchemaV1;
    old += "INSERT INTO detector VALUES (1, 'north-12');";
    // Rounds 1 and 3 are marked as baselines and round 2 is not. Each has its own frequency, 40001
    // to 40003 Hz, and its own day; the date is put together with a single digit, so the loop
    // cannot go past 9 as written.
    for (int r = 1; r <= 3; ++r) {
        old += "INSERT INTO round VALUES (" + std::to_string(r) + ", '2026-11-0" + std::to_string(r) +
               "T09:30:00Z', '1.0.0', 10000, 200000, 25, 1);"
               "INSERT INTO detector_round VALUES (1, " + std::to_string(r) + ", 'tcp://h:1', 'ok', 'V1', '', NULL, " +
               (r == 2 ? "0" : "1") + ");";
        for (int ch = 1; ch <= 8; ++ch)
            old += "INSERT INTO loop_reading VALUES (1, " + std::to_string(r) + ", " + std::to_string(ch) + ", " +
                   std::to_string(40000 + r) + ", 1, 1, " + std::to_string(40000 + r) + ", NULL, 0, 0, 'ok');";
    }
    raw(old);
    auto h = open();
    ASSERT_TRUE(h) << error;
    std::optional<SurveyHistory::Baseline> b;
    ASSERT_TRUE(h->baseline("north-12", b, error)) << error;
    ASSERT_TRUE(b);
    // If the upgrade carried both marks over as ordinary first rounds, the earliest would hold and
    // this would be 1. Round 3 wins only because it was taken over as a rebaseline.
    EXPECT_EQ(b->round_id, 3);
    std::vector<SurveyHistory::HistoryRow> rows;
    ASSERT_TRUE(h->history_rows("north-12", rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    std::set<std::string> uuids;
    for (const auto& row : rows) uuids.insert(row.origin.uuid);
    EXPECT_EQ(uuids.size(), 3u);
    // Three different values could still include one empty one, so the count above does not prove
    // this by itself.
    EXPECT_EQ(uuids.count(""), 0u);
}

// Which of a detector's baselines holds, whatever history each round came
// from: the latest rebaseline, else the earliest first round.
TEST(CurrentBaseline, FollowsTimeAcrossSources) {
    struct Case {
        const char* what;
        // Each candidate is a round id, the round's identifier, its start time and whether it was
        // a rebaseline. The ids follow the order of arrival in this file, which in some rows is
        // deliberately not the order in time.
        std::vector<BaselineCandidate> candidates;
        std::int64_t holds;  // round id, 0: none
    } cases[] = {
        {"none", {}, 0},
        {"one first round", {{1, "u1", "2027-01-01T00:00:00Z", false}}, 1},
        {"a later first round pushed from a laptop",
         {{1, "u1", "2027-01-01T00:00:00Z", false}, {2, "u2", "2027-02-01T00:00:00Z", false}}, 1},
        {"an earlier first round pushed after",
         {{1, "u1", "2027-02-01T00:00:00Z", false}, {2, "u2", "2027-01-01T00:00:00Z", false}}, 2},
        {"a rebaseline after the first round",
         {{1, "u1", "2027-01-01T00:00:00Z", false}, {2, "u2", "2027-02-01T00:00:00Z", true}}, 2},
        {"a first round after a rebaseline",
         {{1, "u1", "2027-01-01T00:00:00Z", false}, {2, "u2", "2027-02-01T00:00:00Z", true},
          {3, "u3", "2027-03-01T00:00:00Z", false}}, 2},
        {"the latest of two rebaselines, pushed in the other order",
         {{1, "u1", "2027-03-01T00:00:00Z", true}, {2, "u2", "2027-02-01T00:00:00Z", true}}, 1},
    };
    for (const Case& c : cases) {
        // An empty list gives a null pointer, shown here as 0, an id no candidate uses. In the
        // last row round 1 started in March and round 2 in February, so the lower id holds: the
        // start time decides, not the order of storing.
        const BaselineCandidate* b = current_baseline(c.candidates);
        EXPECT_EQ(b ? b->round_id : 0, c.holds) << c.what;
    }
}

TEST_F(SurveyHistoryFile, AnOlderSchemaIsUpgradedInPlace) {
    // A database holding nothing is version 0: every step runs, in one
    // transaction.
    raw("CREATE TABLE t(x); DROP TABLE t");
    // Creating and dropping a table leaves a valid SQLite file with a header but no tables. Unlike
    // a file of 0 bytes, which is refused, it may be taken as a new history.
    auto h = open();
    ASSERT_TRUE(h) << error;
    h.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), SurveyHistory::kSchemaVersion);
    // The statement has to be finalized before the connection is closed, as sqlite3_close refuses
    // while one is open. The version is read through a separate connection so that it shows what
    // was committed to the file.
    sqlite3_finalize(s);
    sqlite3_close(db);
    // Read-only, a file that would need an upgrade is not touched.
    QFile::remove(QString::fromStdString(path()));
    { QFile q(QString::fromStdString(path())); ASSERT_TRUE(q.open(QIODevice::WriteOnly)); }
    EXPECT_FALSE(open(true));
    // Still 0 bytes: the refused open has not even written a database header.
    EXPECT_EQ(QFile(QString::fromStdString(path())).size(), 0);
}

// Two surveys of one file at once: the second waits for the first's
// commit rather than lose its round to the lock.
TEST_F(SurveyHistoryFile, AWriterWaitsForAnotherOnesCommit) {
    auto h = open();
    ASSERT_TRUE(h) << error;
    Round first = round_of({judge_detector("a", "p", reading(50000), {}, false, Thresholds{})});
    ASSERT_TRUE(h->store(first, error)) << error;
    // Another writer holds the file for a while.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once and not at the first write, so the file is already held
    // when the thread starts and store() is certain to meet the lock if it begins within the 300
    // ms.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread releases([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    Round second = round_of({judge_detector("a", "p", reading(50000), {}, false, Thresholds{})});
    // The result is kept and judged only after the thread is joined and the other connection
    // closed. Leaving the test early with the thread still joinable would end the whole program.
    const bool stored = h->store(second, error);
    // The thread still uses `other` for its ROLLBACK, so the connection may be closed only after
    // the join.
    releases.join();
    sqlite3_close(other);
    EXPECT_TRUE(stored) << error;
    DetectorHistory hist;
    ASSERT_TRUE(h->history("a", hist, error)) << error;
    EXPECT_EQ(hist.points.size(), 2u);
}

TEST_F(SurveyHistoryFile, AReadOnlyFileIsSaid) {
#ifdef _WIN32
    GTEST_SKIP() << "file modes are POSIX's";
#else
    // Creates the file with its schema and closes it again at once, as nobody keeps the returned
    // pointer. The file is thus complete before it is made unwritable.
    ASSERT_TRUE(open());
    const QString file = QString::fromStdString(path());
    // Root writes a file without write permission; an immutable one it
    // cannot (where the file system has the flag).
    const bool root = geteuid() == 0;
    if (root) {
        // A non-zero result covers both a file system without the flag and a missing chattr
        // command; in either case root could still write, and the test would prove nothing.
        if (QProcess::execute("chattr", {"+i", file}) != 0) GTEST_SKIP() << "no immutable files here";
    } else {
        QFile::setPermissions(file, QFile::ReadOwner);
    }
    auto h = open();
    // The refusal may come at open or only at the first store. Either way the reason ends up in
    // `error`, which is checked once at the end.
    if (h) {
        Round r = round_of({judge_detector("a", "p", reading(50000), {}, false, Thresholds{})});
        EXPECT_FALSE(h->store(r, error));
    }
    h.reset();
    // The flag has to come off again before the fixture goes, because even root cannot delete an
    // immutable file and the temporary directory would stay behind.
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
    // Two steps on one cell: an apostrophe in front keeps a spreadsheet from taking a leading "="
    // as a formula, then the inner quotes are doubled and the cell is quoted. So =HYPERLINK("x")
    // is written as "'=HYPERLINK(""x"")".
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"a, \"\"quoted\"\" reason\""), std::string::npos) << csv;
}

TEST(SurveyOutput, EachDetectorsLinkAndWhatWasNotReadReachEveryOutput) {
    using R = SurveyRead;
    Reference base;
    base.baseline_hz = std::vector<std::int32_t>(8, 50000);
    DetectorReading refused;
    refused.error = "cannot open: Connection refused";
    // One detector for each kind of link: a slow one partly read, one that connected but never
    // answered, one never reached, and one without trouble. The three outputs below are all made
    // from this one round and have to agree on it.
    const Round r = round_of({
        with_link(judge_detector("modem", "tcp://h:1", answered_only({R::version, R::frequencies}), base, false, {}),
                  {2500, 5, 1800, 4100, 3, 6}, 2),
        with_link(judge_detector("radio", "tcp://h:2", answered_only({}), {}, false, {}), {80, 0, -1, -1, 0, 3}, 2),
        with_link(judge_detector("gone", "tcp://h:3", refused, {}, false, {}), {}, 2),
        with_link(judge_detector("fine", "tcp://h:4", reading(50000), base, false, {}), {15, 14, 20, 31, 0, 0}, 1),
    });

    // Lines end in a carriage return and a line feed, so the header is what stands before the
    // first '\r'. The line count adds up as 1 for the header, 8 for modem, 1 each for radio and
    // gone, and 8 for fine, 19 in all.
    const std::string csv = survey_csv(r);
    EXPECT_EQ(csv.substr(0, csv.find('\r')),
              "round_started_utc,id,port,status,version,channel,frequency_hz,baseline_hz,inductance_change_percent,"
              "spread_percent,verdict,read1_hz,read2_hz,read3_hz,error,passes,connect_ms,answers,rtt_median_ms,"
              "rtt_worst_ms,late,retries");
    // A row per loop read, each with the link; one for each detector without.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 8 + 1 + 1 + 8);
    EXPECT_NE(csv.find(",modem,tcp://h:1,partial,V1,8,50000,50000,0.00,0.00,ok,50000,50000,50000,"), std::string::npos)
        << csv;
    // The error text contains commas and is therefore quoted; the closing quote comes just before
    // the passes and the six link figures. These stand at the end of each row, after the columns
    // about loops.
    EXPECT_NE(csv.find("(time-out: the detector did not answer)\",2,2500,5,1800,4100,3,6\r\n"), std::string::npos)
        << csv;
    // Without loops the nine columns from channel to read3_hz stay empty but keep their commas, so
    // the error and the link figures remain under their own headings.
    EXPECT_NE(csv.find(",radio,tcp://h:2,no_answer,V1,,,,,,,,,,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",2,80,0,,,0,3\r\n"), std::string::npos) << csv;  // no answer timed
    // No connection means a blank connect time, not 0, which would read as an instant one. The
    // counts of answers, late answers and retries are real zeros and are written as such.
    EXPECT_NE(csv.find(",gone,tcp://h:3,unreachable,,,,,,,,,,,cannot open: Connection refused,2,,0,,,0,0\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",,1,15,14,20,31,0,0\r\n"), std::string::npos) << csv;

    const QJsonArray all = survey_json(r);
    const QJsonObject modem = all[0].toObject();
    EXPECT_EQ(modem["status"].toString(), "partial");
    EXPECT_TRUE(modem["needs_visit"].toBool());
    EXPECT_EQ(modem["passes"].toInt(), 2);
    // The JSON uses the short names of the reads, for programs, where the text output spells them
    // out as "the loop-pair parameters, the general parameters".
    EXPECT_EQ(modem["not_read"].toArray(), QJsonArray({"loop_pairs", "general"}));
    EXPECT_EQ(modem["link"].toObject(), (QJsonObject{{"connect_ms", 2500}, {"answers", 5}, {"rtt_median_ms", 1800},
                                                     {"rtt_worst_ms", 4100}, {"late", 3}, {"retries", 6}}));
    const QJsonObject radio = all[1].toObject();
    EXPECT_EQ(radio["status"].toString(), "no_answer");
    EXPECT_TRUE(radio["needs_visit"].toBool());
    // isNull() is false for a key that is missing, so the check also proves that the key is there.
    // A reader can rely on the same set of link keys whether or not anything was timed.
    EXPECT_TRUE(radio["link"].toObject()["rtt_median_ms"].isNull());
    EXPECT_TRUE(radio["link"].toObject()["rtt_worst_ms"].isNull());
    EXPECT_EQ(radio["link"].toObject()["connect_ms"].toInt(), 80);
    EXPECT_TRUE(all[2].toObject()["link"].toObject()["connect_ms"].isNull());
    EXPECT_FALSE(all[3].toObject()["needs_visit"].toBool());
    EXPECT_TRUE(all[3].toObject()["not_read"].toArray().isEmpty());

    const std::string text = survey_text(r);
    // Every status is counted, also those at 0, and the counts add up to the 4 detectors. The 3
    // visits are the partial, the silent and the unreachable one.
    EXPECT_NE(text.find("4 detector(s): 1 ok, 0 warning, 0 fault, 1 partial, 1 no_answer, 1 unreachable, "
                        "0 incompatible; 3 need(s) a visit\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("modem (tcp://h:1), V1: partial: read: the version, the loop frequencies; not read: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("; tried twice\n  link: connect 2500 ms, round trip 1800 ms median, 4100 ms worst of 5 "
                        "answer(s), 3 late, 6 asked again\n"),
              std::string::npos)
        << text;
    // A link that gave no trouble is not named.
    EXPECT_EQ(text.find("connect 15 ms"), std::string::npos) << text;
}

TEST(SurveyOutput, JsonNamesEachLoopAndChange) {
    Reference base;
    base.baseline_hz = std::vector<std::int32_t>(8, 50000);
    // Only the offset differs, 30 in the baseline and 20 in the reading, while the frequencies
    // match it. The status is therefore a warning and exactly one change is there to look at.
    base.baseline_parameters = params(30, "NO", 1);
    const QJsonArray all =
        survey_json(round_of({judge_detector("n", "p", reading(50000, 20), base, false, Thresholds{})}));
    ASSERT_EQ(all.size(), 1);
    const QJsonObject d = all[0].toObject();
    EXPECT_EQ(d["status"].toString(), "warning");
    ASSERT_EQ(d["loops"].toArray().size(), 8);
    const QJsonObject l1 = d["loops"].toArray()[0].toObject();
    // Programs read these keys by name, so the test holds them fixed; only their presence is
    // checked here, not their values.
    for (const char* key :
         {"channel", "frequency_hz", "baseline_hz", "inductance_change_percent", "spread_percent", "verdict"})
        EXPECT_TRUE(l1.contains(key)) << key;
    const QJsonObject c = d["parameter_changes"].toArray()[0].toObject();
    EXPECT_EQ(c["field"].toString(), "general.offset");
    // The values come out as JSON numbers again, although the change itself holds them as text
    // such as "30". toInt() gives 0 for a string, so quoted values would fail here.
    EXPECT_EQ(c["from"].toInt(), 30);
    EXPECT_EQ(c["to"].toInt(), 20);
    EXPECT_EQ(c["against"].toString(), "baseline");
}

}  // namespace
