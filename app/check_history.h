// The window's one way to the maintenance history that loopctl's survey
// keeps: what the check is judged against, the trends, the names of the
// detectors, and the check kept as a one-detector round or as the
// detector's new baseline. Everything the window does with the history
// goes through here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "survey/history.h"
#include "survey/verdict.h"

class CheckHistory {
public:
    // `where`: a history file, or empty for the survey's default file (its
    // folder made when missing). Nothing, with `error` saying why.
    static std::unique_ptr<CheckHistory> open(const std::string& where, std::string& error);

    // The file or server, as the user would name it.
    const std::string& where() const { return where_; }
    // The names of every detector kept.
    bool names(std::vector<std::string>& out, std::string& error);
    // What `id` is judged against; no baseline when it has none yet.
    // `baseline_uuid` names the baseline's round (empty: none).
    bool reference(const std::string& id, Reference& out, std::string& baseline_uuid, std::string& error);
    // Its rounds, oldest first.
    bool history(const std::string& id, DetectorHistory& out, std::string& error);
    // Keeps the round (one detector), signed with this machine and user;
    // sets its id. `rejudge` judges it again at commit when another machine
    // made the detector's baseline meanwhile.
    bool record(Round& round, const SurveyHistory::Rejudge& rejudge, std::string& error);
    // Keeps the round, judged as the detector's new baseline, signed, with
    // the user's note on why.
    bool rebaseline(Round& round, const std::string& note, std::string& error);

private:
    CheckHistory(std::unique_ptr<SurveyHistory> h, std::string where) : h_(std::move(h)), where_(std::move(where)) {}
    std::unique_ptr<SurveyHistory> h_;
    std::string where_;
};
