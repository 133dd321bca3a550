// The survey's reads of one detector as steps: what is asked in which
// order, and what each outcome does to the reading, for a detector that
// answers, one that fails a read here or there, one of another kind, and a
// visit stopped half-way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "survey/detector_check.h"

namespace {

// What the detector holds; the check keeps of it only the blocks it read.
const LoopPairs kPairs{};
const GeneralParams kGeneral{};


struct Visit {
    std::vector<Command> asked;
    int pauses = 0;
    DetectorReading reading;
};

// Drives a check to its end: each command asked gets `answer`'s outcome;
// `stop_after` asks (counted from 1) stops the visit after that one.
Visit drive(const std::function<Outcome(Command, int)>& answer, int stop_after = 0) {
    DetectorCheck c;
    Visit run;
    for (auto s = c.next(); s.kind != DetectorCheck::Step::done; s = c.next()) {
        if (s.kind == DetectorCheck::Step::pause) {
            EXPECT_EQ(s.pause_ms, DetectorCheck::kReadPauseMs);
            ++run.pauses;
            c.paused();
            continue;
        }
        run.asked.push_back(s.command);
        const Outcome o = answer(s.command, static_cast<int>(run.asked.size()));
        c.ended(o, o.ok() ? "" : o.result == Result::timed_out ? "time-out" : "refused");
        if (stop_after != 0 && static_cast<int>(run.asked.size()) == stop_after) c.stop("interrupted");
    }
    run.reading = c.reading(kPairs, kGeneral);
    return run;
}

Outcome good(Command c, int n) {
    Outcome o(c, Result::ok);
    if (c == Command::version) o.data = DeviceVersion{24, 5, 13, 2, 130, 162};
    if (c == Command::loop_info) o.data = LoopFrequencies{40000 + n, 42000, 0, 46000, 48000, 50000, 52000, 54000};
    return o;
}

const std::vector<Command> kAll = {Command::version,  Command::loop_info,       Command::loop_info,
                                   Command::loop_info, Command::read_loop_pairs, Command::read_general};

bool has(const DetectorReading& r, SurveyRead what) { return r.has(what); }
const std::string& why(const DetectorReading& r, SurveyRead what) { return r.why[static_cast<std::size_t>(what)]; }

}  // namespace

TEST(DetectorCheck, ADetectorThatAnswersIsReadWhole) {
    const Visit r = drive(good);
    EXPECT_EQ(r.asked, kAll);
    EXPECT_EQ(r.pauses, 2);
    EXPECT_TRUE(r.reading.complete());
    EXPECT_EQ(r.reading.version, "24.5.13.2.130.162");
    // Each of the three reads is kept as it came.
    EXPECT_EQ(r.reading.reads_hz[0][0], 40002);
    EXPECT_EQ(r.reading.reads_hz[2][0], 40004);
    EXPECT_EQ(r.reading.parameters.json_text(), ParamSet::of(kPairs, kGeneral).json_text());
}

// A failed read does not end the visit: the frequency reads after a failed
// one are not made (they could not be judged without it), the parameter
// blocks still are; a block not read is not in the parameters.
TEST(DetectorCheck, AFailedReadIsNamedAndTheReadsAfterItAreStillMade) {
    const struct {
        const char* name;
        int failing_ask;
        std::vector<Command> asked;
        SurveyRead missing;
    } cases[] = {
        {"second frequency read", 3,
         {Command::version, Command::loop_info, Command::loop_info, Command::read_loop_pairs, Command::read_general},
         SurveyRead::frequencies},
        {"loop pairs", 5, kAll, SurveyRead::loop_pairs},
        {"general", 6, kAll, SurveyRead::general},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Visit r = drive([&](Command what, int n) {
            return n == c.failing_ask ? Outcome(what, Result::timed_out) : good(what, n);
        });
        EXPECT_EQ(r.asked, c.asked);
        EXPECT_FALSE(has(r.reading, c.missing));
        EXPECT_EQ(why(r.reading, c.missing), "time-out");
        for (const SurveyRead other : {SurveyRead::version, SurveyRead::frequencies, SurveyRead::loop_pairs, SurveyRead::general})
            if (other != c.missing) {
                EXPECT_TRUE(has(r.reading, other)) << read_name(other);
            }
        EXPECT_EQ(r.reading.parameters.json_text().find(read_name(c.missing)), std::string::npos);
    }
}

// The version comes first and every command asks it: unanswered, or of
// another kind, nothing else is asked.
TEST(DetectorCheck, AnUnansweredOrForeignVersionEndsTheVisit) {
    for (const Result result : {Result::timed_out, Result::incompatible_version}) {
        SCOPED_TRACE(static_cast<int>(result));
        const Visit r = drive([&](Command what, int) { return Outcome(what, result); });
        EXPECT_EQ(r.asked, std::vector<Command>{Command::version});
        EXPECT_EQ(r.reading.incompatible, result == Result::incompatible_version);
        EXPECT_FALSE(r.reading.complete());
        EXPECT_TRUE(r.reading.parameters.empty());
    }
}

// Stopped (a lost port, an interruption), the reads not yet made say why;
// what was read is kept.
TEST(DetectorCheck, AStoppedVisitNamesEveryReadNotMade) {
    const Visit r = drive(good, 2);
    EXPECT_EQ(r.asked, (std::vector<Command>{Command::version, Command::loop_info}));
    EXPECT_TRUE(has(r.reading, SurveyRead::version));
    for (const SurveyRead what : {SurveyRead::frequencies, SurveyRead::loop_pairs, SurveyRead::general}) {
        EXPECT_FALSE(has(r.reading, what)) << read_name(what);
        EXPECT_EQ(why(r.reading, what), "interrupted") << read_name(what);
    }
    EXPECT_TRUE(r.reading.parameters.empty());
}
