// How a round's readings are judged: each loop against the band, its own
// baseline and the spread of its reads; each detector by its loops and its
// parameters. Pure functions, so that every edge can be tried in a table.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "survey/survey_model.h"

// One loop from the reads of this round and the frequency of its baseline
// (none: the detector has no baseline yet, so this round becomes it).
LoopResult judge_loop(int channel, const std::array<std::int32_t, kFrequencyReads>& reads_hz,
                      std::optional<std::int32_t> baseline_hz, const Thresholds& t);

// The fields held by both that differ (`reference` may hold any subset of
// the fields), each as reference → now, marked with `against`. Fields are
// named by their path ("general.offset"), in the order of their JSON form
// (by path).
std::vector<ParameterChange> parameter_changes(const ParamSet& reference, const ParamSet& now,
                                               const std::string& against);

// A surveyed detector's status from its loops and parameter changes.
DetectorStatus detector_status(const std::vector<LoopResult>& loops, const std::vector<ParameterChange>& changes);

// --band MIN-MAX in Hz, --max-change PCT, --max-spread PCT; nothing with
// `error` set to what the value must be.
std::optional<std::pair<double, double>> band_option(const std::string& text, std::string& error);
std::optional<double> percent_option(const std::string& text, std::string& error);

// The reads a round makes of a detector, in the order it makes them.
enum class SurveyRead { version, frequencies, loop_pairs, general };
inline constexpr int kSurveyReads = 4;
const char* read_name(SurveyRead r);  // "version", "frequencies", "loop_pairs", "general"

// What one detector gave in a round, before it is judged.
struct DetectorReading {
    bool connected = false;     // the port opened
    bool incompatible = false;  // the version check failed
    // Held by another program or client: `error` says which; nothing was read.
    bool busy = false;
    // Which reads answered, and why each of the others did not.
    std::array<bool, kSurveyReads> read{};
    std::array<std::string, kSurveyReads> why;
    std::string version;
    std::string error;  // why the port did not open or was busy, or the version check failed
    // All three reads of the frequencies when `read[frequencies]`.
    std::array<std::array<std::int32_t, kSurveyLoops>, kFrequencyReads> reads_hz{};
    // The parameter blocks read, and only those.
    ParamSet parameters;
    LinkFigures link;
    int passes = 1;

    bool has(SurveyRead r) const { return read[static_cast<std::size_t>(r)]; }
    // Connected, and every read answered (for a reading made up whole).
    void mark_all_read() {
        connected = true;
        read.fill(true);
    }
    bool complete() const;
    // Whether a second try might read more: not for a detector of another
    // kind, nor for one that answered every read. A busy one may have been
    // let go by then.
    bool worth_another_pass() const { return !incompatible && !complete(); }
};

// Whether a round keeps a detector's second try over its first: it does,
// unless the second found the detector busy after the first had read from
// it (what was read, a fault found in it, still stands).
bool second_try_kept(const DetectorReading& first, const DetectorReading& second);

// What a detector is judged against: its baseline round's frequencies and
// parameters (none: it has no baseline), and the --expect file (none: not
// given).
struct Reference {
    std::optional<std::vector<std::int32_t>> baseline_hz;  // eight
    std::optional<ParamSet> baseline_parameters;
    std::optional<ParamSet> expected_parameters;
};

// The detector's survey: its loops, its parameter changes, its status. With
// `rebaseline`, or without a baseline, a round that read everything becomes
// its baseline and nothing is compared with an earlier one. A round that
// read only some of it is judged on what it read, against the baseline it
// has, and never becomes one: its parameters are not all known. A busy
// detector was not read: it is neither judged nor a baseline.
DetectorSurvey judge_detector(const std::string& id, const std::string& port, const DetectorReading& r,
                              const Reference& ref, bool rebaseline, const Thresholds& t);
