#include "tools/loopctl/survey/report.h"

// Placeholder until the page lands.
std::string survey_report_html(const Round&, const std::vector<DetectorHistory>&) { return "<!DOCTYPE html>\n"; }
