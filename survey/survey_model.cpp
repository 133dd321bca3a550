/*
 * Turns verdicts and statuses into their text names and back, counts a round's detectors by
 * status, and words the line that signs a baseline. Both directions of naming read the same two
 * tables, so a name written by one is found by the other. Nothing here keeps state between calls.
 */
#include "survey/survey_model.h"

namespace {

// Indexed by the enum's value, so the order must be that of LoopVerdict: out_of_band is 2 in both.
constexpr std::array<const char*, 6> kVerdictNames = {"unused",           "no_oscillation", "out_of_band",
                                                      "excessive_change", "unstable",       "ok"};
constexpr std::array<const char*, 7> kStatusNames = {"unreachable", "no_answer", "incompatible", "fault",
                                                     "partial",     "warning",   "ok"};

}  // namespace

const char* verdict_name(LoopVerdict v) { return kVerdictNames[static_cast<std::size_t>(v)]; }
const char* status_name(DetectorStatus s) { return kStatusNames[static_cast<std::size_t>(s)]; }

// Exact, case-sensitive match; an unknown or empty name gives nullopt, not a default verdict.
std::optional<LoopVerdict> verdict_from_name(const std::string& name) {
    for (std::size_t i = 0; i < kVerdictNames.size(); ++i)
        if (name == kVerdictNames[i]) return static_cast<LoopVerdict>(i);
    return std::nullopt;
}

std::optional<DetectorStatus> status_from_name(const std::string& name) {
    for (std::size_t i = 0; i < kStatusNames.size(); ++i)
        if (name == kStatusNames[i]) return static_cast<DetectorStatus>(i);
    return std::nullopt;
}

// detector_status makes the whole detector a fault on one such loop; an unstable loop only makes
// it a warning.
bool is_fault(LoopVerdict v) {
    return v == LoopVerdict::no_oscillation || v == LoopVerdict::out_of_band || v == LoopVerdict::excessive_change;
}

RoundSummary summarize(const Round& r) {
    RoundSummary s;
    for (const DetectorSurvey& d : r.detectors) {
        switch (d.status) {
            case DetectorStatus::ok: ++s.ok; break;
            case DetectorStatus::warning: ++s.warning; break;
            case DetectorStatus::fault: ++s.fault; break;
            case DetectorStatus::partial: ++s.partial; break;
            case DetectorStatus::no_answer: ++s.no_answer; break;
            case DetectorStatus::unreachable: ++s.unreachable; break;
            case DetectorStatus::incompatible: ++s.incompatible; break;
        }
    }
    return s;
}

std::string baseline_since(const std::string& started_utc, const RoundOrigin& o) {
    // The date part of the ISO time: "2026-12-17T09:30:00Z" gives "2026-12-17".
    std::string t = "baseline since " + started_utc.substr(0, 10);
    // The database role signs only when no system user is known.
    const std::string& who = o.os_user.empty() ? o.db_user : o.os_user;
    if (!who.empty()) t += " by " + who;
    if (!o.machine.empty()) t += " on " + o.machine;
    if (!o.note.empty()) t += ": " + o.note;
    return t;
}
