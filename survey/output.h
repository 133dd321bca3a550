// A round as loopctl prints it (text or JSON), as a spreadsheet file, and a
// detector's history for --history.
#pragma once

#include <QJsonArray>
#include <string>
#include <vector>

#include "survey/history.h"
#include "survey/survey_model.h"

// One block per detector in the order given, then the summary line.
std::string survey_text(const Round& r);
// One array; each element {"id", "port", "status", "version", "loops",
// "parameter_changes", ...}: the names docs/survey.md lists.
QJsonArray survey_json(const Round& r);
// A header, then one row per loop per detector (one row with the channel
// empty for a detector whose loops were not read).
std::string survey_csv(const Round& r);

std::string history_text(const std::string& id, const std::vector<SurveyHistory::HistoryRow>& rows);
QJsonArray history_json(const std::vector<SurveyHistory::HistoryRow>& rows);

// Whether the detector needs someone to go there.
bool needs_visit(DetectorStatus s);
