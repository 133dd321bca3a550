// The page of a maintenance round (`loopctl survey --report FILE.html`): one
// self-contained HTML file a team opens in any browser, offline: no script,
// no file, font or stylesheet from elsewhere; the charts are inline SVG.
//
// It holds the round's summary (when, which loopctl, the thresholds, how
// many detectors at each status), one table of every detector with those
// needing a visit first (unreachable, incompatible, fault, warning, ok; in
// the order given within a status), and per detector its eight loops: the
// frequency now against the baseline, and a small trend chart of each loop
// across every round the database holds.
//
// Everything that came from outside (labels of the ports file, ports,
// version and error texts, field names and values) is escaped and shows as
// text. The page stays light for a thousand detectors of a year of weekly
// rounds: one path per chart rather than an element per point, short
// integer coordinates, and sections the browser lays out only when they
// scroll into view.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "survey/survey_model.h"

// `histories`: one per detector of the round that has any, matched by id,
// each oldest first. The round itself is the last point of each trend:
// taken from the history when its last point is the round (the same round
// id; for a round not stored, id 0, also the same start), else added from
// the round's own frequencies.
std::string survey_report_html(const Round& round, const std::vector<DetectorHistory>& histories);

// `text` with &, <, >, " and ' written as character references, and control
// characters (other than tab and line ends) as U+FFFD: safe both as element
// text and inside a quoted attribute.
std::string html_escaped(std::string_view text);
