// loopctl survey: the maintenance round over one detector or a fleet, and
// survey --history.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "survey/survey_model.h"

struct SurveyArgs {
    std::optional<std::string> db, report, csv, expect, history;
    // Why the round is made the baseline (--rebaseline --note).
    std::optional<std::string> note;
    // Where a round goes when the team's database cannot be reached.
    std::optional<std::string> offline;
    Thresholds thresholds;
    bool rebaseline = false;
};

// `labels[i]` names `ports[i]` in the history (empty: the port does).
int run_survey(const std::vector<std::string>& ports, const std::vector<std::string>& labels, int baud, int jobs,
               int connect_timeout_ms,
               const SurveyArgs& a, bool json);
int survey_history_main(const SurveyArgs& a, bool json);

// The history file a survey uses without --db, and the one it keeps rounds
// in that could not reach a team's database.
std::string default_db_path();
std::string default_offline_path();
