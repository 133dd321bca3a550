/*
 * Checks the page that survey_report_html makes from a Round and its histories, and the escaping
 * done by html_escaped. The builders loop, detector, round_of and history give plain input; a test
 * alters the fields it is about, makes the page and cuts pieces out of it with between,
 * section_of, visit_rows and path_of. text_of reduces a piece to its visible text, with
 * neighbouring cells run together, which is why expected strings look like 2Faults. Histories are
 * matched to detectors by id, while sections are numbered by the detector's index in the round,
 * whatever its place on the page. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "survey/report.h"

namespace {

// The text a reader sees: tags dropped, the references the page uses
// turned back into characters.
std::string text_of(const std::string& html) {
    std::string out;
    bool tag = false;
    for (const char c : html) {
        // The character is kept or dropped between the two bracket checks, so both brackets go
        // with their tag. Nothing takes the tag's place: cells holding L1 and 50.100 come out as
        // L150.100.
        if (c == '<') tag = true;
        if (!tag) out.push_back(c);
        if (c == '>') tag = false;
    }
    // The ampersand must stay last. Undone first, it could join the letters after it into a new
    // reference, and text escaped twice would then read as if it had been escaped once.
    const std::pair<const char*, const char*> refs[] = {{"&lt;", "<"},       {"&gt;", ">"},  {"&quot;", "\""},
                                                        {"&#39;", "'"},      {"&ndash;", "–"}, {"&middot;", "·"},
                                                        {"&plusmn;", "±"},   {"&uarr;", "↑"}, {"&amp;", "&"}};
    // Each search starts again from the front; the inner loop ends because every replacement is
    // shorter than the reference it replaces.
    for (const auto& [ref, ch] : refs)
        for (std::size_t at; (at = out.find(ref)) != std::string::npos;) out.replace(at, std::strlen(ref), ch);
    return out;
}

// From `open` to the first `close` after it; empty when absent.
std::string between(const std::string& s, const std::string& open, const std::string& close) {
    const std::size_t a = s.find(open);
    if (a == std::string::npos) return {};
    // The search for the end starts at the start of the opening marker, so the closing marker must
    // not occur inside the opening one. A missing end gives an empty string, just like a missing
    // start, and a hit includes both markers.
    const std::size_t b = s.find(close, a);
    return b == std::string::npos ? std::string() : s.substr(a, b + close.size() - a);
}

// The rows of the visit table, each as its text.
std::vector<std::string> visit_rows(const std::string& page) {
    const std::string body = between(page, "<table id=\"visits\">", "</table>");
    std::vector<std::string> rows;
    // Only rows that carry a class count, so a plain heading row would be passed over. Each slice
    // runs up to the start of the next row, the last one to the end of the table.
    for (std::size_t at = body.find("<tr class="); at != std::string::npos;) {
        const std::size_t next = body.find("<tr class=", at + 1);
        rows.push_back(text_of(body.substr(at, next == std::string::npos ? std::string::npos : next - at)));
        at = next;
    }
    return rows;
}

// The d of the path of class `cls` in an svg.
std::string path_of(const std::string& svg, const std::string& cls) {
    // Class and d must stand next to each other in this order, as the page writes them; otherwise
    // the result is empty.
    const std::string open = "<path class=\"" + cls + "\" d=\"";
    const std::size_t a = svg.find(open);
    if (a == std::string::npos) return {};
    const std::size_t from = a + open.size();
    return svg.substr(from, svg.find('"', from) - from);
}

// The index is the detector's position in Round::detectors. The quote after the number keeps d1
// from matching d10. The cut starts inside the opening tag, so text_of leaves the rest of that tag
// in front of the text; look for a part of the text, not for its beginning.
std::string section_of(const std::string& page, std::size_t index) {
    return between(page, "id=\"d" + std::to_string(index) + "\"", "</section>");
}

// The verdict, change and spread are stored as given and never worked out from the frequencies, so
// a test can pair any figures it wants to see printed.
LoopResult loop(int channel, std::int32_t hz, std::optional<std::int32_t> baseline = std::nullopt,
                LoopVerdict verdict = LoopVerdict::ok, double change = 0, double spread = 0.1) {
    LoopResult l;
    l.channel = channel;
    l.frequency_hz = hz;
    l.reads_hz = {hz, hz, hz};
    l.baseline_hz = baseline;
    l.inductance_change_percent = change;
    l.spread_percent = spread;
    l.verdict = verdict;
    return l;
}

// Every status but unreachable gets a version and a full set of loops, each reading exactly its
// baseline: L1 at 50100 Hz, L2 at 50200 Hz and so on. Only unreachable gets an error text, so
// tests of the other failures set their own.
DetectorSurvey detector(std::string id, DetectorStatus status) {
    DetectorSurvey d;
    d.id = std::move(id);
    // The port number is the length of the id, so "gone" sits on /dev/ttyUSB4, which a test below
    // expects. It reads d.id because the parameter has been moved from.
    d.port = "/dev/ttyUSB" + std::to_string(d.id.size());
    d.status = status;
    if (status != DetectorStatus::unreachable) {
        d.version = "23.5.20.1.100.150";
        for (int c = 1; c <= kSurveyLoops; ++c) d.loops.push_back(loop(c, 50000 + 100 * c, 50000 + 100 * c));
    } else {
        d.error = "Serial port response timeout!";
    }
    return d;
}

// The id and start time are fixed; tests that care whether this round is already in the history
// set the id themselves.
Round round_of(std::vector<DetectorSurvey> detectors) {
    Round r;
    r.id = 9;
    r.started_utc = "2026-12-17T09:30:00Z";
    r.tool_version = "1.0.0";
    r.detectors = std::move(detectors);
    return r;
}

// Points of `rounds` rounds, ids 1 to `rounds`, the first the baseline.
DetectorHistory history(const std::string& id, int rounds, std::int32_t hz = 50000) {
    DetectorHistory h;
    h.id = id;
    for (int k = 1; k <= rounds; ++k) {
        HistoryPoint p;
        p.round_id = k;
        p.started_utc = "2026-12-0" + std::to_string(k) + "T09:30:00Z";
        p.baseline = k == 1;
        // All loops read the same and rise by 10 Hz a round: with the default hz, round 3 reads
        // 50030 Hz. The link is left unset, as in a round kept without link figures.
        p.frequency_hz.assign(kSurveyLoops, hz + 10 * k);
        h.points.push_back(p);
    }
    return h;
}

}  // namespace

TEST(SurveyReport, TextFromOutsideShowsAsText) {
    // Holds each of the five characters that html_escaped turns into references, so one string
    // tests them all.
    const std::string hostile = "<script>alert(1)</script>\"&'";
    const std::string shown = "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&amp;&#39;";
    using H = std::vector<DetectorHistory>;
    // Each text from outside in turn, the others plain.
    const struct {
        // The lambdas capture nothing, so they convert to plain function pointers. The id case
        // changes the history's id as well, or the history would no longer belong to the detector.
        const char* what;
        void (*put)(Round&, H&, const std::string&);
    } cases[] = {
        {"id", [](Round& r, H& h, const std::string& s) { r.detectors[0].id = h[0].id = s; }},
        {"port", [](Round& r, H&, const std::string& s) { r.detectors[0].port = s; }},
        {"version", [](Round& r, H&, const std::string& s) { r.detectors[0].version = s; }},
        {"error", [](Round& r, H&, const std::string& s) { r.detectors[1].error = s; }},
        {"field", [](Round& r, H&, const std::string& s) { r.detectors[0].parameter_changes[0].field = s; }},
        {"from", [](Round& r, H&, const std::string& s) { r.detectors[0].parameter_changes[0].from = s; }},
        {"to", [](Round& r, H&, const std::string& s) { r.detectors[0].parameter_changes[0].to = s; }},
        {"against", [](Round& r, H&, const std::string& s) { r.detectors[0].parameter_changes[0].against = s; }},
        {"tool version", [](Round& r, H&, const std::string& s) { r.tool_version = s; }},
        {"started", [](Round& r, H&, const std::string& s) { r.started_utc = s; }},
        {"baseline date", [](Round&, H& h, const std::string& s) { h[0].points[0].started_utc = s; }},
    };
    for (const auto& c : cases) {
        // Built afresh for each case, so that no text is left over from the one before. The second
        // detector is unreachable because the error case needs one with an error to show.
        Round r = round_of({detector("a", DetectorStatus::warning), detector("b", DetectorStatus::unreachable)});
        r.detectors[0].parameter_changes.push_back({"general.offset", "30", "20", "baseline"});
        H h = {history("a", 3)};
        c.put(r, h, hostile);
        const std::string page = survey_report_html(r, h);
        // The page must have no script of its own for this check to hold. The last of the three
        // checks makes sure the text is shown in escaped form, as a page that simply left it out
        // would pass the first two.
        EXPECT_EQ(page.find("<script"), std::string::npos) << c.what;
        EXPECT_EQ(page.find(hostile), std::string::npos) << c.what;
        EXPECT_NE(page.find(shown), std::string::npos) << c.what;
    }
}

TEST(SurveyReport, EscapingCoversMarkupQuotesAndControlCharacters) {
    EXPECT_EQ(html_escaped("a<b>&\"'z"), "a&lt;b&gt;&amp;&quot;&#39;z");
    // The explicit length of 9 is needed because a plain literal would end at the zero byte, after
    // the v. Zero and escape each become the replacement character U+FFFD, three bytes in UTF-8,
    // while tab and newline stay.
    EXPECT_EQ(html_escaped(std::string("v\0x\x1b[1m\t\n", 9)), "v\xEF\xBF\xBDx\xEF\xBF\xBD[1m\t\n");
    // Bytes of multi-byte UTF-8 characters must pass unchanged and not be taken for control
    // characters.
    EXPECT_EQ(html_escaped("Zähler → 5"), "Zähler → 5");
}

TEST(SurveyReport, DetectorsNeedingAVisitComeFirstInTheOrderGiven) {
    const Round r = round_of({detector("ok-1", DetectorStatus::ok), detector("warn-1", DetectorStatus::warning),
                              detector("unr-1", DetectorStatus::unreachable), detector("fault-1", DetectorStatus::fault),
                              detector("inc-1", DetectorStatus::incompatible), detector("ok-2", DetectorStatus::ok),
                              detector("fault-2", DetectorStatus::fault), detector("unr-2", DetectorStatus::unreachable)});
    const std::string page = survey_report_html(r, {});
    // Sorted by status, and within a status by position in the round: unr-1, at index 2, comes
    // before unr-2, at index 7.
    const std::vector<std::string> want = {"unr-1", "unr-2", "inc-1", "fault-1", "fault-2", "warn-1", "ok-1", "ok-2"};
    const std::vector<std::string> rows = visit_rows(page);
    ASSERT_EQ(rows.size(), want.size());
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the row begins with the id.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i].rfind(want[i], 0), 0u) << rows[i];
    // The sections follow the same order, and each row links to its own.
    std::size_t last = 0;
    for (const std::string& id : want) {
        // The anchor keeps the index in the round although the page is sorted: unr-1 has the first
        // row, but its section is d2.
        std::size_t index = 0;
        while (r.detectors[index].id != id) ++index;
        const std::size_t at = page.find("<section class=\"det st-" + std::string(status_name(r.detectors[index].status)) +
                                         "\" id=\"d" + std::to_string(index) + "\"");
        ASSERT_NE(at, std::string::npos) << id;
        EXPECT_GT(at, last) << id;
        last = at;
        EXPECT_NE(page.find("<a href=\"#d" + std::to_string(index) + "\">" + id + "</a>"), std::string::npos) << id;
    }
}

TEST(SurveyReport, SummaryTellsWhenWhatToolThresholdsAndCounts) {
    Round r = round_of({detector("a", DetectorStatus::ok), detector("b", DetectorStatus::fault),
                        detector("c", DetectorStatus::fault), detector("d", DetectorStatus::unreachable),
                        detector("e", DetectorStatus::ok), detector("f", DetectorStatus::ok)});
    r.tool_version = "1.2.3";
    // Shown in kHz, so 12500 Hz reads 12.5. The upper limit is not set here, and the 200 kHz
    // expected below is the default.
    r.thresholds.band_min_hz = 12500;
    r.thresholds.max_change_percent = 20;
    r.thresholds.max_spread_percent = 0.5;
    const std::string summary = text_of(between(survey_report_html(r, {}), "<header", "</header>"));
    // A count of zero is still printed, as for warnings and incompatible detectors here; number
    // and label run together because they are separate elements.
    for (const char* part : {"2026-12-17 09:30 UTC", "loopctl 1.2.3", "6 detectors", "band 12.5–200 kHz", "±20 %",
                             "within 0.5 %", "2Faults", "0Warnings", "1Unreachable", "0Incompatible", "3OK"})
        EXPECT_NE(summary.find(part), std::string::npos) << part << " in " << summary;
}

TEST(SurveyReport, LoopsAtFaultAndParameterChangesAreNamed) {
    DetectorSurvey d = detector("x", DetectorStatus::fault);
    // Loops are indexed from 0 and channels numbered from 1, so loops[2] is L3. Each verdict
    // brings the figure that explains it: the change, the frequency in kHz or the spread; a silent
    // loop has its verdict alone.
    d.loops[2] = loop(3, 0, 51000, LoopVerdict::no_oscillation);
    d.loops[4] = loop(5, 44100, 50300, LoopVerdict::excessive_change, 30.24);
    d.loops[5] = loop(6, 8120, 8100, LoopVerdict::out_of_band, -0.5);
    d.loops[6] = loop(7, 52000, 52000, LoopVerdict::unstable, 0, 1.6);
    // An unused loop is no fault and must not be named in the row.
    d.loops[7] = loop(8, 0, std::nullopt, LoopVerdict::unused);
    d.parameter_changes = {{"general.offset", "30", "20", "baseline"},
                           {"loop_pairs.L1+L2.lane_no", "1", "2", "expect"}};
    DetectorSurvey falling = detector("y", DetectorStatus::fault);
    // A higher frequency means a lower inductance, hence the minus: 50000 / 57000 squared, less 1,
    // is about -23.05 %, printed with one decimal as -23.1 %.
    falling.loops[0] = loop(1, 57000, 50000, LoopVerdict::excessive_change, -23.05);
    const std::vector<std::string> rows = visit_rows(survey_report_html(round_of({d, falling}), {}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].find("L3 no_oscillation, L5 excessive_change (+30.2 %), L6 out_of_band (8.120 kHz), "
                           "L7 unstable (spread 1.60 %)"),
              std::string::npos)
        << rows[0];
    EXPECT_EQ(rows[0].find("L8"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("general.offset: 30 → 20 (baseline)"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("loop_pairs.L1+L2.lane_no: 1 → 2 (expect)"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("L1 excessive_change (-23.1 %)"), std::string::npos) << rows[1];
}

TEST(SurveyReport, NoReferenceLeavesThePage) {
    // Histories are given so that charts are on the page too and get searched with the rest.
    std::vector<DetectorHistory> h = {history("a", 5), history("c", 2)};
    const std::string page = survey_report_html(
        round_of({detector("a", DetectorStatus::ok), detector("b", DetectorStatus::unreachable),
                  detector("c", DetectorStatus::warning)}),
        h);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    // This and the next check cover what a style sheet could load; the pattern below covers
    // attributes.
    EXPECT_EQ(page.find("@import"), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    // The second group is the value, with or without quotes, up to a quote, a space or the end of
    // the tag. It must begin with #, a place on the same page, so even a data URI would fail.
    const std::regex ref(R"((src|href|xlink:href|action|srcset)\s*=\s*["']?([^"'\s>]*))", std::regex::icase);
    int links = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), ref); it != std::sregex_iterator(); ++it, ++links)
        EXPECT_EQ((*it)[2].str().rfind('#', 0), 0u) << (*it)[0].str();
    EXPECT_GT(links, 0);  // the table's links to the sections were seen
}

TEST(SurveyReport, DetectorWithoutHistoryOrBaseline) {
    DetectorSurvey d = detector("new", DetectorStatus::ok);
    for (LoopResult& l : d.loops) l.baseline_hz.reset();
    // The only history given belongs to another id and must not be attached to this detector.
    const std::string page = survey_report_html(round_of({d}), {history("someone else", 4)});
    const std::string s = section_of(page, 0);
    ASSERT_FALSE(s.empty());
    const std::string text = text_of(s);
    EXPECT_NE(text.find("No baseline yet"), std::string::npos) << text;
    EXPECT_NE(text.find("1 round"), std::string::npos) << text;
    // The literals are split to show the cells: L1, 50100 Hz as kHz, then two dashes. The stored
    // change is 0, but without a baseline it must not be printed as a figure.
    EXPECT_NE(text.find("L1" "50.100" "—" "—"), std::string::npos) << text;
    EXPECT_NE(text.find("first round"), std::string::npos) << text;
    // A single round makes no trend, so no chart is drawn.
    EXPECT_EQ(s.find("<svg"), std::string::npos);
}

TEST(SurveyReport, UnreachableDetectorWithoutLoops) {
    const DetectorSurvey d = detector("gone", DetectorStatus::unreachable);
    // Never read: nothing to chart.
    std::string page = survey_report_html(round_of({d}), {});
    // The dashes are cells with nothing to show. Using at() makes a page without rows fail with an
    // exception instead of reading past the end.
    EXPECT_NE(text_of(visit_rows(page).at(0)).find("gone/dev/ttyUSB4—unreachableSerial port response timeout!—"),
              std::string::npos)
        << visit_rows(page).at(0);
    std::string text = text_of(section_of(page, 0));
    EXPECT_NE(text.find("Serial port response timeout!"), std::string::npos) << text;
    EXPECT_NE(text.find("No loop frequencies read in any round."), std::string::npos) << text;
    // Read in earlier rounds: their trends, ending in a gap for this one.
    page = survey_report_html(round_of({d}), {history("gone", 3)});
    const std::string s = section_of(page, 0);
    EXPECT_EQ(text_of(s).find("No loop frequencies"), std::string::npos);
    // Rounds lie one unit apart from x = 0: three stored rounds take 0 to 2, and this one, though
    // unanswered, still takes x = 3. The width is thus the number of rounds less one.
    EXPECT_NE(s.find("<svg viewBox=\"0 0 3 40\""), std::string::npos) << s;
    EXPECT_EQ(s.find("class=\"n\""), std::string::npos) << "no dot for a round it did not answer";
}

TEST(SurveyReport, TrendEndsWithThisRoundAndMarksTheBaseline) {
    // Rounds 1 to 4 in the database; the round of the page is the fourth
    // (already stored) or a fifth (not yet stored).
    DetectorSurvey d = detector("a", DetectorStatus::ok);
    DetectorHistory h = history("a", 4);
    h.points[1].frequency_hz.clear();  // no answer in round 2
    h.points[0].baseline = false;
    h.points[2].baseline = true;
    Round stored = round_of({d});
    // Id 4 equals that of the last stored point, so the chart has four rounds, x from 0 to 3. Id 0
    // matches no stored point, so this round is added as a fifth, at x = 4.
    stored.id = 4;
    Round fresh = round_of({d});
    fresh.id = 0;
    const struct {
        const Round* round;
        const char* view_box;
    } cases[] = {{&stored, "viewBox=\"0 0 3 40\""}, {&fresh, "viewBox=\"0 0 4 40\""}};
    for (const auto& c : cases) {
        const std::string s = section_of(survey_report_html(*c.round, {h}), 0);
        EXPECT_NE(text_of(s).find("Baseline: 2026-12-03 09:30 UTC"), std::string::npos) << s;
        const std::string svg = between(s, "<svg", "</svg>");
        EXPECT_NE(svg.find(c.view_box), std::string::npos) << svg;
        // One path, broken where round 2 was not read.
        const std::string path = path_of(svg, "t");
        // One M for round 1 and one for the run that starts at round 3.
        EXPECT_EQ(std::count(path.begin(), path.end(), 'M'), 2) << path;
        EXPECT_EQ(path.rfind("M0 ", 0), 0u) << path;
        // A move alone draws nothing in SVG, so a round with gaps around it needs the zero-length
        // h0 to be seen as a dot.
        EXPECT_NE(path.find("h0M2 "), std::string::npos) << "round 1 alone, a dot: " << path;
        EXPECT_NE(path.find("M2 "), std::string::npos) << path;
        // The baseline round (the third) marked.
        EXPECT_NE(svg.find("M2 0V40"), std::string::npos) << svg;
    }
}

TEST(SurveyReport, RoundNotStoredIsNotDrawnTwice) {
    // Without a history file, the round's own point is its whole history.
    DetectorSurvey d = detector("a", DetectorStatus::ok);
    Round r = round_of({d});
    r.id = 0;
    DetectorHistory h{"a", {}};
    HistoryPoint p;
    p.started_utc = r.started_utc;
    for (const LoopResult& l : d.loops) p.frequency_hz.push_back(l.frequency_hz);
    // The point is given no round id, so the start time has to tell whether it is this round: the
    // same time counts as one round, a different one, further down, as two.
    h.points = {p};
    std::string text = text_of(section_of(survey_report_html(r, {h}), 0));
    EXPECT_NE(text.find("1 round"), std::string::npos) << text;
    EXPECT_NE(text.find("first round"), std::string::npos) << text;
    // An earlier round not stored either (no id) is a round of its own.
    h.points[0].started_utc = "2026-12-10T09:30:00Z";
    text = text_of(section_of(survey_report_html(r, {h}), 0));
    EXPECT_NE(text.find("2 rounds"), std::string::npos) << text;
}

TEST(SurveyReport, ChartCoordinatesStayShortAndWithinTheChart) {
    DetectorSurvey d = detector("a", DetectorStatus::fault);
    // The loop reads 0 Hz now after about 190 kHz before, which stretches the scale to its full
    // height. Zero is a reading and is drawn, unlike a round without an answer, which leaves a
    // gap.
    d.loops[0] = loop(1, 0, 50000, LoopVerdict::no_oscillation);
    DetectorHistory h = history("a", 52, 190000);
    // A repeatable zigzag instead of a straight line: the remainder goes 0, 2, 4 up to 12, then 1,
    // 3 and so on, so round index 1 gains 1800 Hz and index 7 gains 900 Hz.
    for (std::size_t k = 0; k < h.points.size(); ++k) h.points[k].frequency_hz[0] += static_cast<int>(k * 7919 % 13) * 900;
    const std::string page = survey_report_html(round_of({d}), {h});
    const std::string svg = between(section_of(page, 0), "<svg", "</svg>");
    const std::string path = path_of(svg, "t");
    ASSERT_EQ(path.rfind("M0 ", 0), 0u) << path;
    // Whole numbers only, every point inside the view box, every round
    // drawn.
    EXPECT_EQ(path.find('.'), std::string::npos) << path;
    // The path is a start, M0 and y, followed by relative steps in pairs of dx and dy. Adding them
    // up gives the absolute position after each step.
    int y = std::stoi(path.substr(3)), x = 0;
    const std::string steps = path.substr(path.find('l') + 1);
    // A minus sign also separates numbers, so a pair written 1-3 is read as 1 and -3.
    const std::regex num(R"(-?\d+)");
    int n = 0;
    for (auto it = std::sregex_iterator(steps.begin(), steps.end(), num); it != std::sregex_iterator(); ++it, ++n) {
        if (n % 2 == 0) {
            x += std::stoi(it->str());
            continue;
        }
        y += std::stoi(it->str());
        EXPECT_GE(y, 0);
        EXPECT_LE(y, 40);
    }
    // The sum of the steps is checked, not their number, because rounds in a straight line are
    // merged into one step.
    EXPECT_EQ(x, 52) << "52 stored rounds and this one: " << path;
    // Rounded steps could drift away from the true position as they add up; the dot, placed on its
    // own, shows whether they did.
    EXPECT_EQ(y, std::stoi(path_of(svg, "n").substr(path_of(svg, "n").find(' ') + 1))) << "the dot ends the line";
}

TEST(SurveyReport, RoundsInAStraightLineAreOneStep) {
    DetectorSurvey d = detector("a", DetectorStatus::ok);
    DetectorHistory h = history("a", 30);
    // Every stored round reads what L1 reads now, 50100 Hz, so L1's chart, the first in the
    // section, is flat. Thirty stored rounds and this one make 30 steps of 1 across and 0 down,
    // merged into a single one.
    for (HistoryPoint& p : h.points) p.frequency_hz.assign(kSurveyLoops, d.loops[0].frequency_hz);
    const std::string svg = between(section_of(survey_report_html(round_of({d}), {h}), 0), "<svg", "</svg>");
    const std::string path = path_of(svg, "t");
    EXPECT_TRUE(std::regex_match(path, std::regex(R"(M0 \d+l30 0)"))) << path;
}

TEST(SurveyReport, EveryStatusHasItsPlaceColourAndMeaning) {
    DetectorSurvey partial = detector("part-1", DetectorStatus::partial);
    partial.error = "read: the version, the loop frequencies; not read: the general parameters (time-out)";
    // Built as unreachable to get a detector without version or loops, then given the status under
    // test.
    DetectorSurvey silent = detector("noans-1", DetectorStatus::unreachable);
    silent.status = DetectorStatus::no_answer;
    silent.error = "connected, but the version query got no answer";
    DetectorSurvey busy = detector("busy-1", DetectorStatus::busy);
    busy.loops.clear();
    busy.error = "in use by another client of the device server";
    const Round r = round_of({detector("ok-1", DetectorStatus::ok), busy, partial,
                              detector("warn-1", DetectorStatus::warning), silent,
                              detector("fault-1", DetectorStatus::fault),
                              detector("unr-1", DetectorStatus::unreachable),
                              detector("inc-1", DetectorStatus::incompatible)});
    const std::string page = survey_report_html(r, {});
    // A busy detector is no visit: after the warnings, before the fine.
    const std::vector<std::string> want = {"unr-1",  "noans-1", "inc-1",  "fault-1",
                                           "part-1", "warn-1",  "busy-1", "ok-1"};
    const std::vector<std::string> rows = visit_rows(page);
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i].rfind(want[i], 0), 0u) << rows[i];
    // Row 4 is part-1; what could not be read must be visible in the table itself, not only in the
    // section.
    EXPECT_NE(rows[4].find("not read: the general parameters"), std::string::npos) << rows[4];
    const std::string summary = text_of(between(page, "<header", "</header>"));
    for (const char* part :
         {"1Faults", "1Warnings", "1Partial", "1No answer", "1Unreachable", "1Incompatible", "1Busy", "1OK"})
        EXPECT_NE(summary.find(part), std::string::npos) << part << " in " << summary;
    // Each status has a colour of its own and its meaning in the legend.
    const std::string legend = between(page, "<p class=\"legend\" id=\"statuses\">", "</p>");
    // These are the names used in class attributes and badges, with an underscore in no_answer,
    // where the summary prints No answer.
    for (const char* s : {"unreachable", "no_answer", "incompatible", "fault", "partial", "warning", "busy", "ok"}) {
        EXPECT_NE(page.find(".st-" + std::string(s) + "{--c:"), std::string::npos) << s;
        EXPECT_NE(legend.find("<span class=\"st-" + std::string(s) + "\"><span class=\"badge\">" + s + "</span>"),
                  std::string::npos)
            << s << " in " << legend;
    }
}

TEST(SurveyReport, EachDetectorsLinkWithItsTrend) {
    // A modem getting slower week by week, then losing answers; the first
    // two rounds were kept before links were.
    DetectorSurvey d = detector("modem", DetectorStatus::partial);
    // In order: connect time, answers, median and worst round trip, late answers, retries. The
    // page adds the last two up as 3 + 6 = 9 in the link table but lists them apart in the row.
    d.link = {2500, 5, 1800, 4100, 3, 6};
    d.passes = 2;
    DetectorHistory h = history("modem", 6);
    // The medians rise by 200 ms a round, from 400 at index 2 to 1000 at index 5; this round's
    // 1800 tops them all.
    for (std::size_t k = 2; k < h.points.size(); ++k)
        h.points[k].link = LinkFigures{300, 14, static_cast<int>(200 * k), static_cast<int>(400 * k), 0, 0};
    Round r = round_of({d, detector("quiet", DetectorStatus::ok)});
    // Matches no stored id, so this round is a seventh point, at x = 6.
    r.id = 0;
    const std::string page = survey_report_html(r, {h});
    const std::vector<std::string> rows = visit_rows(page);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].find("1800 / 4100 ms, 3 late, 6 asked again, tried twice"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].find(" ms"), std::string::npos) << "nothing measured: " << rows[1];

    const std::string section = section_of(page, 0);
    const std::string link = between(section, "<table class=\"link\">", "</table>");
    ASSERT_FALSE(link.empty()) << section;
    const std::string text = text_of(link);
    for (const char* part : {"tried twice", "Round trip, median1800 ms", "Round trip, worst4100 ms",
                             "Late or asked again9", "Connect2500 ms"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // The median's chart: a gap for the two rounds without a link, then
    // rising to this round's dot at the top.
    const std::string median = between(link, "<tr><td>Round trip, median", "</tr>");
    const std::string svg = between(median, "<svg", "</svg>");
    EXPECT_NE(svg.find("viewBox=\"0 0 6 40\""), std::string::npos) << svg;
    // The scale starts at 0 and not at the smallest median, so heights compare as the times do.
    EXPECT_NE(svg.find("<title>0&ndash;1800 ms</title>"), std::string::npos) << svg;
    const std::string path = path_of(svg, "t");
    EXPECT_EQ(path.rfind("M2 ", 0), 0u) << path;
    EXPECT_EQ(std::count(path.begin(), path.end(), 'M'), 1) << path;
    // y grows downwards: the largest value sits at 4 of 40, a little below the upper edge.
    EXPECT_EQ(path_of(svg, "n"), "M6 4h0") << "this round is the top of the chart";
    // Skips the M2 and the space checked above, leaving the y of the first round that has a link.
    const int first_y = std::stoi(path.substr(3));
    EXPECT_GT(first_y, 20) << "400 ms of 1800 is in the lower half: " << path;
}
