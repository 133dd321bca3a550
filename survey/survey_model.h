// A maintenance round: what was read from each detector, what it is judged
// to be, and what the history says about it. No I/O here: the round is
// filled in by the survey command, judged by verdict.h, kept by history.h
// and shown by report.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/link_figures.h"

inline constexpr int kSurveyLoops = 8;
// How often a round reads the loop frequencies.
inline constexpr int kFrequencyReads = 3;

// The limits a loop is judged by.
struct Thresholds {
    double band_min_hz = 10000;    // the band detector electronics drive loops in
    double band_max_hz = 200000;
    double max_change_percent = 25;  // inductance change since the baseline, either way
    double max_spread_percent = 1;   // of the reads of one round, against their mean
};

// One loop's verdict, in the order they are tried: the first that holds.
enum class LoopVerdict { unused, no_oscillation, out_of_band, excessive_change, unstable, ok };

// One detector's status, from worst for a maintenance team to best:
// could not be connected to; connected but never answered; of another kind;
// a loop at fault; some reads answered and others not; a loop unstable or
// parameters changed; fine.
enum class DetectorStatus { unreachable, no_answer, incompatible, fault, partial, warning, ok };

const char* verdict_name(LoopVerdict v);      // "no_oscillation", ...
const char* status_name(DetectorStatus s);    // "unreachable", ...
std::optional<LoopVerdict> verdict_from_name(const std::string& name);
std::optional<DetectorStatus> status_from_name(const std::string& name);
// Whether a loop at this verdict needs a visit.
bool is_fault(LoopVerdict v);

struct LoopResult {
    int channel = 0;  // 1 to 8
    std::array<std::int32_t, kFrequencyReads> reads_hz{};
    std::int32_t frequency_hz = 0;            // the median of the reads
    std::optional<std::int32_t> baseline_hz;  // none: no baseline yet
    double inductance_change_percent = 0;     // (baseline / now)^2 - 1, in %; 0 without both
    double spread_percent = 0;                // (max - min) / mean of the reads, in %
    LoopVerdict verdict = LoopVerdict::ok;
};

// One field whose value is not what it was (the baseline) or what it should
// be (the --expect file). Values are as `params get --json` writes them,
// in JSON ("30", "\"NC\"", "true").
struct ParameterChange {
    std::string field;    // "general.offset", "loop_pairs.L1+L2.lane_no"
    std::string from;     // the baseline's or the file's value
    std::string to;       // the value now
    std::string against;  // "baseline" or "expect"
};

// One detector in one round.
struct DetectorSurvey {
    std::string id;    // the label of the ports file, or the port
    std::string port;
    DetectorStatus status = DetectorStatus::unreachable;
    std::string version;  // the version text, empty when none was read
    // Why it is unreachable, no_answer or incompatible, or what was not
    // read (partial, or a fault found in what was read).
    std::string error;
    std::vector<LoopResult> loops;  // eight when the frequencies were read, else none
    // The parameter blocks read, as `params get --json` writes them
    // (compact); empty when none was read.
    std::string parameters_json;
    std::vector<ParameterChange> parameter_changes;
    // The reads that got no answer, by name ("version", "frequencies",
    // "loop_pairs", "general"); empty when every read answered.
    std::vector<std::string> not_read;
    // Whether this round is (now) the detector's baseline.
    bool baseline = false;
    // Whether that baseline was asked for (--rebaseline): it then holds
    // from its own time on, where a first round's baseline holds only while
    // no earlier one is known.
    bool rebaseline = false;
    // 2 when the first try failed and the detector was tried again at the
    // end of the round; the round keeps the second try's result.
    int passes = 1;
    // The link as the kept try saw it.
    LinkFigures link;
};

// Where a round came from, kept with it: it tells the rounds of many
// machines apart in one history, and signs the baselines it makes.
struct RoundOrigin {
    std::string uuid;     // the round's own, the same in every history it is copied to
    std::string machine;  // the host name
    std::string os_user;  // who ran the survey
    std::string db_user;  // the database role it wrote as; empty for a file
    std::string note;     // why the round was made the baseline, when it was asked to be
};

// "baseline since 2027-02-03 by jmartin on LAPTOP-7: L3 re-cut after
// resurfacing": a baseline round, signed.
std::string baseline_since(const std::string& started_utc, const RoundOrigin& o);

struct Round {
    std::int64_t id = 0;       // the database's, 0 before it is stored
    RoundOrigin origin;
    std::string started_utc;   // ISO 8601, "2026-12-17T09:30:00Z"
    std::string tool_version;  // loopctl's
    Thresholds thresholds;
    std::vector<DetectorSurvey> detectors;  // in the order given
};

// How many detectors of a round are at each status.
struct RoundSummary {
    int ok = 0, warning = 0, fault = 0, partial = 0, no_answer = 0, unreachable = 0, incompatible = 0;
};
RoundSummary summarize(const Round& r);

// One detector's rounds, oldest first: the loop frequencies of each round it
// answered in, for the trend charts and --history.
struct HistoryPoint {
    std::int64_t round_id = 0;
    std::string started_utc;
    DetectorStatus status = DetectorStatus::ok;
    std::vector<std::int32_t> frequency_hz;  // eight, or none when not read
    bool baseline = false;
    int passes = 1;
    // The link the round saw; none for a round kept before links were.
    std::optional<LinkFigures> link;
};
struct DetectorHistory {
    std::string id;
    std::vector<HistoryPoint> points;
    // The baseline that holds now, signed; empty when there is none.
    std::string baseline_since;
};
