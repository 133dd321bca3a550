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

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// One loop's trend chart as the page draws it, in the chart's own units: x
// one unit a round (0 to rounds - 1), y from 0 (top) to kTrendChartHeight.
// The window's check draws the same chart from it.
inline constexpr int kTrendChartHeight = 40;
struct LoopTrendChart {
    std::size_t rounds = 0;
    // What the page says instead of a chart when the loop was read in fewer
    // than two rounds ("never read", "first round", ...); empty otherwise.
    std::string instead;
    double low_hz = 0, high_hz = 0;         // the span shown, bottom and top
    std::optional<std::pair<int, int>> band;  // top and bottom of the band within the change limit
    bool baseline_marked = false;             // whether the baseline is drawn (dashed)
    std::vector<std::size_t> baseline_rounds; // the rounds that were a baseline
    std::optional<int> baseline_y;            // the baseline frequency
    std::vector<std::optional<int>> y;        // each round's frequency; none: not read
    LoopVerdict verdict = LoopVerdict::unused;  // this round's, whose colour the last point takes
};
// The chart of loop `channel` (1 to 8) of `round.detectors[detector]`
// against its history (may be null), with the round as its last point as
// on the page.
LoopTrendChart loop_trend_chart(const Round& round, std::size_t detector, const DetectorHistory* history,
                                int channel);

// The page's colours ("#c53030"): of a verdict, of a status, and of the
// parts of a trend chart.
const char* verdict_colour(LoopVerdict v);
const char* status_colour(DetectorStatus s);
enum class ChartInk { line, band, baseline };
const char* chart_colour(ChartInk ink);
