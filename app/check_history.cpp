/*
 * Passes the window's calls on to one SurveyHistory opened for writing. open() comes first: the
 * other calls work through the handle it gives the constructor, and report trouble as false with
 * `error` filled below them.
 */
#include "app/check_history.h"

#include "survey/default_history.h"

std::unique_ptr<CheckHistory> CheckHistory::open(const std::string& where, std::string& error) {
    std::string path = where;
    // Only the default file has its folder made, before the open below; a location given by the
    // caller is used as it stands.
    if (path.empty()) {
        path = default_history_path();
        make_default_history_folder();
    }
    auto h = SurveyHistory::open(path, SurveyHistory::Access::write, error);
    if (!h) return nullptr;
    return std::unique_ptr<CheckHistory>(new CheckHistory(std::move(h), path));
}

bool CheckHistory::names(std::vector<std::string>& out, std::string& error) { return h_->detector_names(out, error); }

bool CheckHistory::reference(const std::string& id, Reference& out, std::string& baseline_uuid, std::string& error) {
    // Emptied first, so a failed read or a detector without a baseline, which still returns true,
    // leaves nothing of an earlier answer.
    out = Reference{};
    baseline_uuid.clear();
    std::optional<SurveyHistory::Baseline> b;
    if (!h_->baseline(id, b, error)) return false;
    if (b) {
        take_baseline(out, *b);
        baseline_uuid = b->round_uuid;
    }
    return true;
}

bool CheckHistory::history(const std::string& id, DetectorHistory& out, std::string& error) {
    out = DetectorHistory{id, {}};
    return h_->history(id, out, error);
}

bool CheckHistory::record(Round& round, const SurveyHistory::Rejudge& rejudge, std::string& error) {
    return h_->store(round, error, rejudge);
}

bool CheckHistory::rebaseline(Round& round, const std::string& note, std::string& error) {
    round.origin.note = note;
    return h_->store(round, error);
}
