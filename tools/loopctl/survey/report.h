// The page of a round: one self-contained HTML file.
#pragma once

#include <string>
#include <vector>

#include "tools/loopctl/survey/survey_model.h"

std::string survey_report_html(const Round& round, const std::vector<DetectorHistory>& histories);
