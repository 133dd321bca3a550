/*
 * Builds the maintenance report as one HTML page, appending from top to bottom to a single string
 * buffer. survey_report_html first sorts detector indexes by status and maps the histories by id,
 * then writes the head with its inline stylesheet, the summary, the table of detectors and one
 * section per detector in that same order. For each section trend_of merges the stored history
 * with the current round into parallel per-round lists, from which loop_chart and link_chart draw
 * SVG charts through the shared trend_line. These lists hold pointers and views into the round and
 * the histories, so both must stay alive and unchanged while the page is built.
 */
#include "survey/report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

// ---- writing ------------------------------------------------------------------

void append_escaped(std::string& out, std::string_view text) {
    // Works byte by byte, which suits UTF-8: the bytes of a multi-byte character are 0x80 or
    // above, match no case and pass through unchanged.
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t':
            case '\n':
            case '\r': out.push_back(c); break;
            default: {
                // The cast matters where char is signed: the byte 0xE2 would otherwise be
                // negative, compare below 0x20, and be replaced in the middle of a valid
                // character.
                const auto u = static_cast<unsigned char>(c);
                // A NUL or an escape sequence from a detector's version
                // text is no character a page can show.
                if (u < 0x20 || u == 0x7f)
                    out += "\xEF\xBF\xBD";
                else
                    out.push_back(c);
            }
        }
    }
}

// Text from outside, escaped on the way out.
struct Esc {
    // A view, not a copy: the text has to live until the << that takes it has run.
    std::string_view text;
};
// A number with a fixed count of decimals, whatever the process's locale.
struct Fixed {
    // A double has to be wrapped in Fixed or Plain before it is written; Out has no overload that
    // formats a bare one.
    double value;
    int decimals;
};
// The shortest plain decimal form: 10, 12.5, 0.25.
struct Plain {
    double value;
};

// Collects the page in memory. Each << appends to `s` and returns the object, so calls chain as
// with a stream, but no locale or format state carries over from one call to the next.
class Out {
public:
    std::string s;

    // Appends as is, without escaping, because this overload also carries the markup itself. Text
    // that may hold markup characters goes in as Esc.
    Out& operator<<(std::string_view v) {
        s.append(v);
        return *this;
    }
    Out& operator<<(const char* v) {
        s.append(v);
        return *this;
    }
    Out& operator<<(char c) {
        s.push_back(c);
        return *this;
    }
    // Whole numbers of different widths share this one template. A char stays out of it, so that
    // '0' + 5 cast to char is written as the character 5 and not as 53.
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Out& operator<<(T v) {
        // A 64-bit integer takes at most 20 characters with its sign, so 24 are enough and the
        // result needs no error check.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        s.append(buf, r.ptr);
        return *this;
    }
    Out& operator<<(Esc e) {
        append_escaped(s, e.text);
        return *this;
    }
    Out& operator<<(Fixed f) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, f.value, std::chars_format::fixed, f.decimals);
        // When the digits do not fit, to_chars reports an error and the buffer's content is
        // unspecified; the empty range buf to buf then appends nothing.
        s.append(buf, r.ec == std::errc() ? r.ptr : buf);
        return *this;
    }
    Out& operator<<(Plain p) {
        char buf[64];
        // Without a precision to_chars picks the fewest digits that read back as the same double,
        // and the fixed format rules out an exponent: 12.50 gives "12.5".
        const auto r = std::to_chars(buf, buf + sizeof buf, p.value, std::chars_format::fixed);
        s.append(buf, r.ec == std::errc() ? r.ptr : buf);
        return *this;
    }
};

constexpr std::string_view kDash = "\xE2\x80\x94";  // an em dash: nothing to show

// Hz as kHz with three decimals: exact, and no thousands separator to read.
void khz(Out& o, std::int64_t hz) {
    // The sign is taken off first because % keeps the sign of its left side: a negative remainder
    // would turn the digits below into characters before '0'.
    if (hz < 0) {
        o << '-';
        hz = -hz;
    }
    const std::int64_t frac = hz % 1000;
    // The three digits are written one at a time to keep leading zeros: 12005 Hz has frac 5 and
    // gives "12.005", where writing frac as a number would give "12.5".
    o << hz / 1000 << '.' << static_cast<char>('0' + frac / 100) << static_cast<char>('0' + frac / 10 % 10)
      << static_cast<char>('0' + frac % 10);
}

// "2026-12-17T09:30:00Z" as "2026-12-17 09:30 UTC"; any other text as it is.
void when(Out& o, std::string_view utc) {
    const bool iso = utc.size() == 20 && utc[4] == '-' && utc[7] == '-' && utc[10] == 'T' && utc[13] == ':' &&
                     utc[16] == ':' && utc[19] == 'Z';
    o << "<time>";
    if (iso)
        o << utc.substr(0, 10) << ' ' << utc.substr(11, 5) << " UTC";
    else
        o << Esc{utc};
    o << "</time>";
}

// "+30.2 %", "-4.0 %", "0.0 %".
void signed_percent(Out& o, double p) {
    // NaN and infinity would come out of to_chars as words, so they are shown as a dash.
    if (!std::isfinite(p)) {
        o << kDash;
        return;
    }
    // Rounding comes before the choice of sign, so that the sign fits the digits shown: 0.04
    // rounds to 0 and gets no plus.
    const double r = std::round(p * 10) / 10;
    if (r > 0) o << '+';
    // Rounding -0.04 gives negative zero, which would print as "-0.0"; since it compares equal to
    // 0 it is replaced by a plain 0.0.
    o << Fixed{r == 0 ? 0.0 : r, 1} << " %";
}

void percent(Out& o, double p) {
    if (!std::isfinite(p)) {
        o << kDash;
        return;
    }
    // Two decimals here against one in signed_percent, and no plus: 0.126 becomes 12.6, rounds to
    // 13 and prints as "0.13 %".
    o << Fixed{std::round(p * 100) / 100, 2} << " %";
}

// ---- the round ------------------------------------------------------------------

const char* verdict_class(LoopVerdict v) {
    // These are class names from kCss, used for table rows, verdict cells, findings and the colour
    // of a chart's dot. A verdict that matches none of the tests ends as "vo", the colour of ok,
    // so a new verdict needs a branch here unless is_fault covers it.
    if (is_fault(v)) return "vf";
    if (v == LoopVerdict::unstable) return "vw";
    if (v == LoopVerdict::unused) return "vu";
    return "vo";
}

// The loop of a detector on `channel` (1 to 8), if it was read.
const LoopResult* loop_on(const DetectorSurvey& d, int channel) {
    // An explicit channel number wins over the position in the list. Only if none matches, the
    // list is full and the entry at that position has channel 0, does position count: channel 3 is
    // then loops[2]. The index is not checked, so `channel` must lie in 1 to kSurveyLoops. The
    // pointer returned points into d.loops.
    for (const LoopResult& l : d.loops)
        if (l.channel == channel) return &l;
    // Loops without channel numbers are in channel order.
    if (d.loops.size() == kSurveyLoops && d.loops[static_cast<std::size_t>(channel - 1)].channel == 0)
        return &d.loops[static_cast<std::size_t>(channel - 1)];
    return nullptr;
}

// What one loop's verdict says in the table: "L5 excessive_change (+30.2 %)".
void loop_finding(Out& o, const LoopResult& l) {
    o << 'L' << l.channel << ' ' << verdict_name(l.verdict);
    // Only these three verdicts have a figure that explains them; the others are written as the
    // name alone.
    switch (l.verdict) {
        case LoopVerdict::out_of_band:
            o << " (";
            khz(o, l.frequency_hz);
            o << " kHz)";
            break;
        case LoopVerdict::excessive_change:
            o << " (";
            signed_percent(o, l.inductance_change_percent);
            o << ')';
            break;
        case LoopVerdict::unstable:
            o << " (spread ";
            percent(o, l.spread_percent);
            o << ')';
            break;
        default: break;
    }
}

// An st-<status> class sets the variable --c, and the badges, count boxes and coloured left
// borders inside it read that variable, so a new status needs its own .st- rule here. The charts
// are stretched to the cell's width; non-scaling-stroke keeps their lines at the same thickness,
// and round line caps turn a path of zero length into a dot.
constexpr const char* kCss =
    ":root{--fg:#1f2933;--mut:#66727f;--line:#e3e7ec;--bg:#f4f6f8;--ok:#21804f;--warn:#b7680b;--fault:#c53030;"
    "--unr:#4a5563;--inc:#7a3ea6;--noa:#2c5d8a;--part:#9c4f10}"
    "*{box-sizing:border-box}"
    "body{margin:0;background:var(--bg);color:var(--fg);"
    "font:14px/1.45 system-ui,-apple-system,\"Segoe UI\",Roboto,\"Helvetica Neue\",Arial,sans-serif}"
    "header,main{max-width:1180px;margin:0 auto;padding:0 24px}"
    "header{padding-top:22px}"
    "h1{font-size:22px;margin:0 0 2px;font-weight:650}"
    "h2{font-size:16px;margin:26px 0 10px;font-weight:650}"
    "h3{font-size:15px;margin:0;font-weight:600;display:flex;align-items:baseline;gap:10px;flex-wrap:wrap}"
    ".meta{color:var(--mut);margin:2px 0}"
    ".meta b{color:var(--fg);font-weight:600}"
    ".mono,code{font-family:ui-monospace,\"DejaVu Sans Mono\",Menlo,Consolas,monospace;font-size:12.5px}"
    ".counts{display:flex;gap:10px;margin:16px 0 4px;flex-wrap:wrap}"
    ".count{flex:1 1 120px;background:#fff;border:1px solid var(--line);border-top:4px solid var(--c);"
    "border-radius:6px;padding:8px 14px;color:var(--mut)}"
    ".count b{display:block;font-size:26px;line-height:1.2;color:var(--fg);font-variant-numeric:tabular-nums}"
    ".count.zero b{color:#b4bcc6}"
    ".st-unreachable{--c:var(--unr)}.st-incompatible{--c:var(--inc)}.st-fault{--c:var(--fault)}"
    ".st-warning{--c:var(--warn)}.st-ok{--c:var(--ok)}.st-all{--c:#9aa5b1}"
    ".st-no_answer{--c:var(--noa)}.st-partial{--c:var(--part)}"
    "table{border-collapse:collapse;width:100%;background:#fff}"
    ".wrap{border:1px solid var(--line);border-radius:6px;overflow-x:auto}"
    "th,td{padding:6px 10px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}"
    "tr:last-child>td{border-bottom:0}"
    "th{font-size:12.5px;font-weight:600;color:var(--mut);background:#f9fafb;white-space:nowrap}"
    "#visits td:first-child{border-left:4px solid var(--c);min-width:13em}"
    "#visits a{color:var(--fg);font-weight:600;text-decoration:none}"
    "#visits a:hover{text-decoration:underline}"
    ".badge{display:inline-block;padding:0 8px;border-radius:9px;font-size:12px;font-weight:600;color:#fff;"
    "background:var(--c);white-space:nowrap;line-height:18px}"
    ".vf{color:var(--fault)}.vw{color:var(--warn)}.vu{color:var(--mut)}.vo{color:var(--ok)}"
    ".f{white-space:nowrap;font-weight:600}"
    ".err{color:var(--unr);font-style:italic}"
    ".pc span{white-space:nowrap}.pc i{color:var(--mut);font-size:12.5px}"
    ".sub{color:var(--mut);font-weight:400;font-size:13px}"
    ".det{content-visibility:auto;contain-intrinsic-size:auto 400px;background:#fff;border:1px solid var(--line);"
    "border-left:4px solid var(--c);border-radius:6px;margin:0 0 14px;padding:12px 16px}"
    ".det p{margin:6px 0 0}"
    ".det table{margin-top:8px;table-layout:fixed}"
    ".loops td,.loops th{padding:3px 10px;font-variant-numeric:tabular-nums;vertical-align:middle}"
    ".loops td:nth-child(n+2):nth-child(-n+5),.loops th:nth-child(n+2):nth-child(-n+5){text-align:right}"
    ".loops tr.vu td{color:#9aa5b1}"
    ".loops th:nth-child(1){width:6%}.loops th:nth-child(-n+4):nth-child(n+2){width:11%}"
    ".loops th:nth-child(5){width:9%}.loops th:nth-child(6){width:16%}"
    ".up{margin-left:auto;font-size:12px;font-weight:400;color:var(--mut)}"
    ".legend{color:var(--mut);font-size:12.5px;margin:0 0 10px}"
    "#statuses{margin:10px 0 0;line-height:2}#statuses .badge{margin-right:4px}"
    ".link td,.link th{padding:3px 10px;font-variant-numeric:tabular-nums;vertical-align:middle}"
    ".link td:nth-child(2),.link th:nth-child(2){text-align:right}"
    // The trend column lines up with the loops' above it.
    ".link th:nth-child(1){width:48%}.link th:nth-child(2){width:16%}"
    ".lnk{font-size:12px;color:var(--mut);margin-top:2px;min-width:9em}.lnk b{color:var(--fg);font-weight:600}"
    ".lk{color:#2f4b6b}"
    "svg{display:block;width:100%;height:28px;overflow:visible}"
    "svg .g{fill:#e5f3ea}"
    "svg .b{fill:none;stroke:#8593a3;stroke-dasharray:3 3}"
    "svg .t{fill:none;stroke:#2f4b6b;stroke-width:1.5;stroke-linejoin:round;stroke-linecap:round}"
    "svg .n{stroke-width:6;stroke-linecap:round;stroke:currentColor}"
    "svg path,svg rect{vector-effect:non-scaling-stroke}"
    "footer{max-width:1180px;margin:0 auto;padding:4px 24px 24px;color:var(--mut);font-size:12px}"
    "@media print{body{background:#fff}.det{content-visibility:visible;break-inside:avoid}}";

void summary(Out& o, const Round& r) {
    const RoundSummary s = summarize(r);
    o << "<header id=\"summary\"><h1>Maintenance round";
    // An id of 0 means the round has not been stored, so there is no number to show.
    if (r.id != 0) o << " <span class=\"sub\">#" << r.id << "</span>";
    o << "</h1><p class=\"meta\">Started <b>";
    when(o, r.started_utc);
    o << "</b> &middot; loopctl <b>" << Esc{r.tool_version} << "</b> &middot; <b>" << r.detectors.size() << "</b> detector"
      << (r.detectors.size() == 1 ? "" : "s") << "</p>";
    // The limits come from the round itself, so the page states the ones that belong to these
    // results. The band is kept in Hz and shown in kHz: 12500 gives "12.5".
    const Thresholds& t = r.thresholds;
    o << "<p class=\"meta\" id=\"thresholds\">Thresholds: band <b>" << Plain{t.band_min_hz / 1000} << "&ndash;"
      << Plain{t.band_max_hz / 1000} << " kHz</b> &middot; inductance change since the baseline within <b>&plusmn;"
      << Plain{t.max_change_percent} << " %</b> &middot; spread of the " << kFrequencyReads
      << " reads within <b>" << Plain{t.max_spread_percent} << " %</b></p>";
    o << "<div class=\"counts\">";
    // `status` serves both as the colour class and in the element's id, so it must be spelled as
    // in the stylesheet's .st- rules. A count of 0 stays on the page, greyed by the class "zero".
    auto count = [&](const char* status, const char* label, int n) {
        o << "<div class=\"count st-" << status << (n == 0 ? " zero" : "") << "\" id=\"count-" << status << "\"><b>"
          << n << "</b>" << label << "</div>";
    };
    count("fault", "Faults", s.fault);
    count("warning", "Warnings", s.warning);
    count("partial", "Partial", s.partial);
    count("no_answer", "No answer", s.no_answer);
    count("unreachable", "Unreachable", s.unreachable);
    count("incompatible", "Incompatible", s.incompatible);
    count("ok", "OK", s.ok);
    o << "</div>";
    // What each status means, in its colour.
    o << "<p class=\"legend\" id=\"statuses\">";
    // Kept by hand: a status added to the enumeration appears in this legend only once it has an
    // entry here, and in the boxes above only with its own count call.
    const std::pair<DetectorStatus, const char*> meanings[] = {
        {DetectorStatus::unreachable, "could not be connected to"},
        {DetectorStatus::no_answer, "connected, but never answered"},
        {DetectorStatus::incompatible, "a detector of another kind"},
        {DetectorStatus::fault, "a loop at fault"},
        {DetectorStatus::partial, "answered some reads and not others; what was read is judged"},
        {DetectorStatus::warning, "a loop unstable, or parameters changed"},
        {DetectorStatus::ok, "nothing to do"},
    };
    for (std::size_t i = 0; i < std::size(meanings); ++i) {
        const char* name = status_name(meanings[i].first);
        o << (i == 0 ? "" : " &middot; ") << "<span class=\"st-" << name << "\"><span class=\"badge\">" << name
          << "</span>" << meanings[i].second << "</span>";
    }
    o << ". A detector that failed (unreachable, no_answer, partial) is tried once more at the end of the round: "
         "what the page shows is its second try.</p></header>";
}

// Under the status: "340 / 910 ms, 2 late, 1 asked again, tried twice",
// the round trip's median and worst and what went wrong on the way;
// nothing when nothing was measured.
void link_summary(Out& o, const DetectorSurvey& d) {
    const LinkFigures& l = d.link;
    // `any` records whether the div has been opened. It is opened by the first figure, so a
    // detector with nothing to report leaves no empty element behind.
    bool any = false;
    // Has to be called before each item: the first call opens the div, later ones write the comma.
    auto sep = [&] {
        o << (any ? ", " : "<div class=\"lnk\">");
        any = true;
    };
    // A negative median means no round trip was measured. The worst value is shown on the strength
    // of the median alone, without a test of its own.
    if (l.rtt_median_ms >= 0) {
        sep();
        o << "<b>" << l.rtt_median_ms << " / " << l.rtt_worst_ms << " ms</b>";
    }
    if (l.late > 0) {
        sep();
        o << l.late << " late";
    }
    if (l.retries > 0) {
        sep();
        o << l.retries << " asked again";
    }
    if (d.passes > 1) {
        sep();
        o << "tried twice";
    }
    if (any) o << "</div>";
}

// `order` holds indexes into r.detectors, sorted by the caller; the round itself keeps its order.
void visits_table(Out& o, const Round& r, const std::vector<std::size_t>& order) {
    o << "<h2>Detectors, those needing a visit first</h2><div class=\"wrap\"><table id=\"visits\"><thead><tr>"
         "<th>Detector<th>Port<th>Version<th>Status<th>Loops<th>Parameter changes</tr></thead><tbody>";
    for (const std::size_t i : order) {
        const DetectorSurvey& d = r.detectors[i];
        const char* status = status_name(d.status);
        // The link uses the detector's index in the round, not its row in this table.
        // detector_section builds its id from the same index, so the two match however the rows
        // are sorted.
        o << "<tr class=\"st-" << status << "\"><td><a href=\"#d" << i << "\">" << Esc{d.id} << "</a><td class=\"mono\">"
          << Esc{d.port} << "<td>";
        if (d.version.empty())
            o << kDash;
        else
            o << Esc{d.version};
        o << "<td><span class=\"badge\">" << status << "</span>";
        link_summary(o, d);
        o << "<td>";
        // Set once the cell holds something. It places the comma between the error and the first
        // finding as well as between findings.
        bool any = false;
        if (!d.error.empty()) {
            o << "<span class=\"err\">" << Esc{d.error} << "</span>";
            any = true;
        }
        // An error does not end the cell: a detector that answered only in part may have both an
        // error text and loops that were judged.
        for (const LoopResult& l : d.loops) {
            if (l.verdict == LoopVerdict::ok || l.verdict == LoopVerdict::unused) continue;
            if (any) o << ", ";
            o << "<span class=\"f " << verdict_class(l.verdict) << "\">";
            loop_finding(o, l);
            o << "</span>";
            any = true;
        }
        // An empty cell has two readings: no loops at all gives a dash, while loops that are each
        // ok or unused give "all ok".
        if (!any) o << (d.loops.empty() ? kDash : "all ok");
        o << "<td>";
        for (const ParameterChange& c : d.parameter_changes)
            o << "<div class=\"pc\"><code>" << Esc{c.field} << "</code>: <span><code>" << Esc{c.from}
              << "</code> → <code>" << Esc{c.to} << "</code> <i>(" << Esc{c.against} << ")</i></span></div>";
        if (d.parameter_changes.empty()) o << kDash;
        o << "</tr>";
    }
    o << "</tbody></table></div>";
}

// ---- one detector's trend ---------------------------------------------------------

// The rounds of one detector, oldest first, the round of the page last.
struct Trend {
    // `freq`, `baseline` and `link` run in parallel, one entry per round, and must grow together.
    // The pointers lead into the DetectorHistory the trend was built from, which has to outlive
    // it.
    std::vector<const std::vector<std::int32_t>*> freq;  // per round; short when not read
    std::vector<bool> baseline;
    std::vector<std::optional<LinkFigures>> link;  // per round; none: not measured
    // This round's, when it is not in the history: the last round, held
    // here (its entry in `freq` is null) so that a Trend can be moved.
    std::vector<std::int32_t> now;
    // Start of the latest baseline round, or empty when no round in the trend is a baseline.
    std::string_view baseline_date;
    std::string_view first_date;  // of the oldest round
    std::size_t rounds() const { return freq.size(); }
    // `loop` counts from 0 here, while loop_on counts channels from 1. A round whose list is too
    // short for the loop gives no value, which the charts draw as a gap; a 0 in the list is a
    // value.
    std::optional<std::int32_t> at(std::size_t i, int loop) const {
        const auto* f = freq[i] != nullptr ? freq[i] : &now;
        if (f->size() <= static_cast<std::size_t>(loop)) return std::nullopt;
        return (*f)[static_cast<std::size_t>(loop)];
    }
};

// Copies the history's points in their order and adds the current round only if it is not already
// the last of them. With no history (`h` null) the trend is the current round alone, so it has at
// least one round in either case.
Trend trend_of(const Round& r, const DetectorSurvey& d, const DetectorHistory* h) {
    Trend t;
    bool has_round = false;
    if (h != nullptr) {
        t.freq.reserve(h->points.size() + 1);
        for (const HistoryPoint& p : h->points) {
            t.freq.push_back(&p.frequency_hz);
            t.baseline.push_back(p.baseline);
            t.link.push_back(p.link);
            // Overwritten at each baseline round, so the last one stays; this relies on the points
            // running from oldest to newest.
            if (p.baseline) t.baseline_date = p.started_utc;
        }
        // A round not (yet) stored has no id: then its own point, if the
        // history was given one, is known by its start.
        if (!h->points.empty()) {
            const HistoryPoint& last = h->points.back();
            // Equal ids are not enough when both are 0, since two unstored rounds would then pass
            // for the same one; in that case the start times must agree too. Without this test the
            // current round would be drawn twice.
            has_round = last.round_id == r.id && (r.id != 0 || last.started_utc == r.started_utc);
        }
        if (!h->points.empty()) t.first_date = h->points.front().started_utc;
    }
    if (!has_round) {
        // Filled only when the full set of loops is there. Otherwise `now` stays empty and this
        // round is a gap for each loop.
        if (d.loops.size() == kSurveyLoops) {
            t.now.assign(kSurveyLoops, 0);
            for (int c = 1; c <= kSurveyLoops; ++c)
                if (const LoopResult* l = loop_on(d, c)) t.now[static_cast<std::size_t>(c - 1)] = l->frequency_hz;
        }
        // Null is the sign for at() to look in `now`. A pointer to t.now would be left pointing
        // into the old object after a move.
        t.freq.push_back(nullptr);  // `now`; empty: not read this round
        // One entry means no stored point came before, so the trend starts with this round.
        if (t.freq.size() == 1) t.first_date = r.started_utc;
        t.baseline.push_back(d.baseline);
        // This round gets an entry even if nothing was measured; link_chart then drops the
        // negative figures one by one.
        t.link.emplace_back(d.link);
        if (d.baseline) t.baseline_date = r.started_utc;
    }
    return t;
}

// Height alone is fixed in these units. The width is the number of rounds less one, stretched to
// the cell by preserveAspectRatio="none".
constexpr int kChartHeight = 40;  // viewBox units; x is one unit a round
// Space left at the top and bottom, so values fall between 4 and 36 and a line at the extreme is
// not drawn on the edge.
constexpr int kChartPad = 4;

// A trend's line across `n` rounds, `y_at(i)` the height of round i (none:
// a gap), and this round a dot.
template <class YAt>
void trend_line(Out& o, std::size_t n, YAt y_at) {
    // Relative steps, rounds in a straight line (most often a flat one)
    // joined into one step: "M0 20l1-2 12 0 1 3".
    o << "<path class=\"t\" d=\"";
    // Each pass draws one unbroken stretch of rounds: it skips gaps, moves to the first round with
    // a value, then follows the line to the next gap or the end.
    for (std::size_t i = 0; i < n;) {
        const auto v = y_at(i);
        if (!v) {
            ++i;
            continue;
        }
        int last_y = *v;
        o << 'M' << i << ' ' << last_y;
        bool first = true;
        // Rounds are joined while the height changes by the same amount: 20, 22, 24 have the slope
        // 2 twice and become "M0 20l2 4". Heights are whole numbers, so the comparison is exact
        // and joining does not alter the line.
        int run = 0, run_dy = 0;  // rounds in the step being drawn, and its slope
        auto step = [&] {
            o << (first ? 'l' : ' ') << run;
            // A minus sign already separates two numbers in path data, so the space is written
            // only for zero or positive steps: "1-2" but "1 3".
            if (run * run_dy >= 0) o << ' ';
            o << run * run_dy;
            first = false;
        };
        std::size_t j = i + 1;
        for (; j < n; ++j) {
            const auto next = y_at(j);
            if (!next) break;
            const int ny = *next;
            // `run` is 0 for the first pair of rounds, when there is no slope yet to compare with.
            // After a step is written the count starts again with the new slope.
            if (run > 0 && ny - last_y != run_dy) {
                step();
                run = 0;
            }
            run_dy = ny - last_y;
            ++run;
            last_y = ny;
        }
        // The last step of the stretch is still pending when the inner loop ends, because a step
        // is written only when the slope changes.
        if (run > 0) step();
        // A lone M draws nothing; the segment of zero length gives the round line cap something to
        // mark.
        if (j == i + 1) o << "h0";  // a round alone between gaps: a dot
        // `j` is the gap that ended the stretch, or n. In both cases the loop goes on from there
        // without looking at the drawn rounds again.
        i = j;
    }
    o << "\"/>";
    // `n` must be at least 1, or n - 1 wraps around; both callers return early with fewer than two
    // values. If this round has no value there is no dot.
    if (const auto v = y_at(n - 1)) o << "<path class=\"n\" d=\"M" << n - 1 << ' ' << *v << "h0\"/>";
}

// One loop's chart: its frequency across the rounds as one path (gaps where
// it was not read), the baseline round and frequency dashed, the band of
// inductance within the limit around the baseline shaded, this round a dot.
void loop_chart(Out& o, const Trend& t, int loop, std::optional<std::int32_t> baseline_hz, double max_change,
                LoopVerdict now_verdict) {
    const std::size_t n = t.rounds();
    double lo = 0, hi = 0;
    int read = 0;
    // Finds the lowest and highest frequency read. The first value sets both ends, since starting
    // from the initial 0 would pull the low end down to 0 for each loop.
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto v = t.at(i, loop)) {
            lo = read == 0 ? *v : std::min(lo, double(*v));
            hi = read == 0 ? *v : std::max(hi, double(*v));
            ++read;
        }
    }
    // Two values are the least that make a trend. Past this point n is at least 2, so the chart's
    // width w is at least 1.
    if (read < 2) {
        o << "<span class=\"sub\">" << (read == 0 ? "never read" : n == 1 ? "first round" : "read in one round only")
          << "</span>";
        return;
    }
    // The caller's baseline comes first. Without one, the newest baseline round in which this loop
    // was read supplies it; the search runs backwards and stops at the first hit.
    if (!baseline_hz) {
        for (std::size_t i = n; i-- > 0;)
            if (t.baseline[i])
                if (const auto v = t.at(i, loop)) {
                    baseline_hz = *v;
                    break;
                }
    }
    // The band: inductance (f_b / f)^2 within the change limit either way.
    std::optional<std::pair<double, double>> band;
    if (baseline_hz && *baseline_hz > 0 && max_change > 0) {
        const double fb = *baseline_hz, c = max_change / 100;
        // Inductance goes with 1 / f², so the higher inductance sets the lower frequency. With a
        // baseline of 50000 Hz and a limit of 19 %, the band runs from 50000 / √1.19, about 45835,
        // to 50000 / √0.81, about 55556. From 100 % on, 1 - c is no longer positive and has no
        // usable root, so the highest frequency read is taken as the top.
        band = {fb / std::sqrt(1 + c), c < 1 ? fb / std::sqrt(1 - c) : hi};
        // The scale is widened to take in the whole band and the baseline, so a loop that strays
        // shows against its limits.
        lo = std::min({lo, band->first, fb});
        hi = std::max({hi, band->second, fb});
    }
    // Below a few percent a chart would blow a loop's noise up into a
    // swing.
    const double min_span = std::max(std::abs(hi), 1.0) * 0.04;
    // The range is raised to at least 4 % of its top, centred on the values: a flat 50000 Hz gets
    // 49000 to 51000. This also keeps hi - lo above 0 for the division in `y`; the floor of 1.0 in
    // min_span covers a loop that read 0 throughout.
    if (hi - lo < min_span) {
        const double mid = (hi + lo) / 2;
        lo = mid - min_span / 2;
        hi = mid + min_span / 2;
    }
    // SVG counts y downwards, so `hi` lands at 4 and `lo` at 36. With 49000 to 51000, a value of
    // 50500 gives 4 + 500 / 2000 * 32 = 12. It reads lo and hi by reference, so they must have
    // their final values before the first call.
    auto y = [&](double v) {
        return static_cast<int>(std::lround(kChartPad + (hi - v) / (hi - lo) * (kChartHeight - 2 * kChartPad)));
    };
    const std::size_t w = n - 1;
    o << "<svg viewBox=\"0 0 " << w << ' ' << kChartHeight
      << "\" preserveAspectRatio=\"none\" class=\"" << verdict_class(now_verdict) << "\"><title>L" << loop + 1
      << ' ' << Fixed{lo / 1000, 1} << "&ndash;" << Fixed{hi / 1000, 1} << " kHz</title>";
    if (band) {
        // The upper frequency gives the smaller y, hence band->second for the top; the other way
        // round the rectangle's height would be negative.
        const int top = y(band->second), bottom = y(band->first);
        o << "<rect class=\"g\" y=\"" << top << "\" width=\"" << w << "\" height=\"" << bottom - top << "\"/>";
    }
    // One path holds both kinds of dashed line: a vertical one at each baseline round and a
    // horizontal one at the baseline frequency. Baseline rounds are marked even when this loop has
    // no baseline frequency.
    if (baseline_hz || std::find(t.baseline.begin(), t.baseline.end(), true) != t.baseline.end()) {
        o << "<path class=\"b\" d=\"";
        for (std::size_t i = 0; i < n; ++i)
            if (t.baseline[i]) o << 'M' << i << " 0V" << kChartHeight;
        if (baseline_hz) o << "M0 " << y(*baseline_hz) << 'H' << w;
        o << "\"/>";
    }
    trend_line(o, n, [&](std::size_t i) -> std::optional<int> {
        const auto v = t.at(i, loop);
        return v ? std::optional<int>(y(*v)) : std::nullopt;
    });
    o << "</svg>";
}

// One figure of the link across the rounds, from 0 up, rounds without it a
// gap; at least `least` high, so that a link's jitter of a few ms on a
// quiet line does not fill the chart.
void link_chart(Out& o, const Trend& t, int (*figure)(const LinkFigures&), const char* unit, int least) {
    const std::size_t n = t.rounds();
    // No value both for a round stored without link figures and for a figure below 0, which stands
    // for not measured. A 0 is a value and is drawn at the bottom.
    auto value = [&](std::size_t i) -> std::optional<int> {
        if (!t.link[i]) return std::nullopt;
        const int v = figure(*t.link[i]);
        return v >= 0 ? std::optional<int>(v) : std::nullopt;
    };
    // Starting from `least` sets the smallest scale and keeps `top` above 0, by which `y` divides;
    // a row must therefore give a positive `least`.
    int top = least, measured = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (const auto v = value(i)) {
            top = std::max(top, *v);
            ++measured;
        }
    if (measured < 2) {
        o << "<span class=\"sub\">"
          << (measured == 0 ? "not measured" : n == 1 ? "first round" : "measured in one round only") << "</span>";
        return;
    }
    auto y = [&](int v) {
        // The scale starts at 0, not at the lowest value, so heights can be compared within the
        // chart: with top 20, a value of 5 gives 4 + 15 * 32 / 20 = 28.
        return static_cast<int>(std::lround(kChartPad + (top - v) * double(kChartHeight - 2 * kChartPad) / top));
    };
    o << "<svg viewBox=\"0 0 " << n - 1 << ' ' << kChartHeight << "\" preserveAspectRatio=\"none\" class=\"lk\"><title>0&ndash;"
      << top << ' ' << unit << "</title>";
    trend_line(o, n, [&](std::size_t i) -> std::optional<int> {
        const auto v = value(i);
        return v ? std::optional<int>(y(*v)) : std::nullopt;
    });
    o << "</svg>";
}

// The link this round and across the rounds: the round trip (a modem or
// radio that is failing takes longer, then loses answers), the answers
// that were late or asked again, and the connect.
void link_section(Out& o, const DetectorSurvey& d, const Trend& t) {
    // Leaves the table out when no round in the trend carries link figures. A current round added
    // by trend_of always has an entry, so the table is then written, with dashes for what was not
    // measured.
    if (std::none_of(t.link.begin(), t.link.end(), [](const auto& l) { return l.has_value(); })) return;
    struct Row {
        const char* title;
        int (*figure)(const LinkFigures&);
        const char* unit;
        int least;
    };
    // The lambdas capture nothing and so convert to plain function pointers, which lets the table
    // be constexpr. The same function gives the "Now" cell and the points of the chart.
    static constexpr Row rows[] = {
        {"Round trip, median", [](const LinkFigures& l) { return l.rtt_median_ms; }, "ms", 20},
        {"Round trip, worst", [](const LinkFigures& l) { return l.rtt_worst_ms; }, "ms", 20},
        {"Late or asked again", [](const LinkFigures& l) { return l.late + l.retries; }, "answers", 2},
        {"Connect", [](const LinkFigures& l) { return l.connect_ms; }, "ms", 20},
    };
    o << "<table class=\"link\"><thead><tr><th>Link<th>Now<th>Trend";
    if (d.passes > 1) o << " <span class=\"sub\">(this round: tried twice)</span>";
    o << "</tr></thead><tbody>";
    for (const Row& row : rows) {
        o << "<tr><td>" << row.title << "<td>";
        const int now = row.figure(d.link);
        if (now >= 0)
            o << now << (row.unit[0] == 'm' ? " ms" : "");
        else
            o << kDash;
        o << "<td>";
        link_chart(o, t, row.figure, row.unit, row.least);
        o << "</tr>";
    }
    o << "</tbody></table>";
}

// Writes the part of the page that the table's link leads to; `h` may be null for a detector
// without history. The trend is built once and shared by the loop charts and the link table.
void detector_section(Out& o, const Round& r, std::size_t index, const DetectorHistory* h) {
    const DetectorSurvey& d = r.detectors[index];
    const char* status = status_name(d.status);
    o << "<section class=\"det st-" << status << "\" id=\"d" << index << "\"><h3><span class=\"badge\">" << status
      << "</span>" << Esc{d.id} << "<span class=\"sub mono\">" << Esc{d.port} << "</span>";
    if (!d.version.empty()) o << "<span class=\"sub\">" << Esc{d.version} << "</span>";
    o << "<a class=\"up\" href=\"#visits\">&uarr; table</a></h3>";
    if (!d.error.empty()) o << "<p class=\"err\">" << Esc{d.error} << "</p>";

    const Trend t = trend_of(r, d, h);
    bool any_read = false;
    // Loop 0 stands for the whole round here: it has a value as soon as the round's list is not
    // empty. Readings of 0 Hz count as read.
    for (std::size_t i = 0; i < t.rounds() && !any_read; ++i) any_read = t.at(i, 0).has_value();
    o << "<p class=\"sub\">";
    // The history's own sentence about the baseline is preferred over the bare date; the date from
    // the trend is used when that sentence is missing.
    if (h != nullptr && !h->baseline_since.empty()) {
        // Who made the baseline, from where and why.
        std::string since = h->baseline_since;
        // The text is changed in a copy, since the history is const. The test for empty above is
        // what makes index 0 valid.
        since[0] = 'B';
        o << Esc{since};
    } else if (!t.baseline_date.empty()) {
        o << "Baseline: ";
        when(o, t.baseline_date);
    } else {
        o << "No baseline yet";
    }
    o << " &middot; " << t.rounds() << (t.rounds() == 1 ? " round" : " rounds") << "</p>";
    if (!any_read) {
        o << "<p class=\"sub\">No loop frequencies read in any round.</p>";
        // The link table is still written before leaving: a detector that yields no loop readings
        // may well have link figures that help explain it.
        link_section(o, d, t);
        o << "</section>";
        return;
    }
    // Loops that never oscillated in any round and are not in use now are
    // named once rather than given a row each.
    std::array<bool, kSurveyLoops> shown{};
    std::string unused;
    for (int c = 1; c <= kSurveyLoops; ++c) {
        const LoopResult* l = loop_on(d, c);
        bool ever = false;
        // A missing value and 0 Hz count alike, so only a real frequency in some round marks the
        // loop as having been in use.
        for (std::size_t i = 0; i < t.rounds() && !ever; ++i) ever = t.at(i, c - 1).value_or(0) != 0;
        // A loop at 0 Hz throughout still gets a row if its verdict now is something other than
        // unused, so a fault is not hidden in the list below the table.
        shown[static_cast<std::size_t>(c - 1)] = ever || (l != nullptr && l->verdict != LoopVerdict::unused);
        if (!shown[static_cast<std::size_t>(c - 1)]) unused += (unused.empty() ? "L" : ", L") + std::to_string(c);
    }
    // With each loop unused there would be a header and no rows, so the table is dropped and only
    // the list of unused loops remains.
    if (std::find(shown.begin(), shown.end(), true) != shown.end()) {
        o << "<table class=\"loops\"><thead><tr>"
             "<th>Loop<th>Now, kHz<th>Baseline, kHz<th>Inductance<th>Spread<th>Verdict<th>Trend";
        // The day the trend starts on, when it is a date.
        if (t.rounds() > 1 && t.first_date.size() >= 10 && t.first_date[4] == '-' && t.first_date[7] == '-')
            o << " since " << Esc{t.first_date.substr(0, 10)};
        o << "</tr></thead><tbody>";
        for (int c = 1; c <= kSurveyLoops; ++c) {
            if (!shown[static_cast<std::size_t>(c - 1)]) continue;
            // Null for a loop that was not read this round but had a frequency in an earlier one.
            // Its row shows dashes, yet the trend is still drawn.
            const LoopResult* l = loop_on(d, c);
            const LoopVerdict v = l != nullptr ? l->verdict : LoopVerdict::unused;
            // Only what needs a look stands out; the verdict cell is
            // coloured anyway.
            o << "<tr";
            if (l != nullptr && v != LoopVerdict::ok) o << " class=\"" << verdict_class(v) << '"';
            o << "><td>L" << c << "<td>";
            if (l != nullptr) {
                khz(o, l->frequency_hz);
                o << "<td>";
                if (l->baseline_hz)
                    khz(o, *l->baseline_hz);
                else
                    o << kDash;
                o << "<td>";
                // The change compares two frequencies through (baseline / now)², so it needs a
                // baseline and a frequency above 0.
                if (l->baseline_hz && l->frequency_hz > 0)
                    signed_percent(o, l->inductance_change_percent);
                else
                    o << kDash;
                o << "<td>";
                if (l->frequency_hz > 0)
                    percent(o, l->spread_percent);
                else
                    o << kDash;
                o << "<td class=\"" << verdict_class(v) << "\">" << verdict_name(v) << "<td>";
            } else {
                o << kDash << "<td>" << kDash << "<td>" << kDash << "<td>" << kDash << "<td>" << kDash << "<td>";
            }
            // Without a result for this round no baseline is passed, and loop_chart looks for one
            // in the trend. The verdict given here only sets the colour of the dot.
            loop_chart(o, t, c - 1, l != nullptr ? l->baseline_hz : std::nullopt, r.thresholds.max_change_percent,
                       l != nullptr ? v : LoopVerdict::unused);
            o << "</tr>";
        }
        o << "</tbody></table>";
    }
    if (!unused.empty()) o << "<p class=\"sub\">Unused: " << unused << "</p>";
    link_section(o, d, t);
    o << "</section>";
}

}  // namespace

std::string html_escaped(std::string_view text) {
    std::string out;
    // A lower bound: each input character yields at least one byte, so escaping can only make the
    // text longer.
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

std::string survey_report_html(const Round& round, const std::vector<DetectorHistory>& histories) {
    // The keys are views of the ids inside `histories`, so nothing is copied. emplace leaves an
    // existing entry alone: if two histories share an id, the first one is used.
    std::unordered_map<std::string_view, const DetectorHistory*> by_id;
    std::size_t points = 0;
    for (const DetectorHistory& h : histories) {
        by_id.emplace(h.id, &h);
        points += h.points.size();
    }
    std::vector<std::size_t> order(round.detectors.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The status enumeration runs from the worst for a team to the best.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return static_cast<int>(round.detectors[a].status) < static_cast<int>(round.detectors[b].status);
    });

    Out o;
    // An estimate that spares repeated growth of the string; a wrong one costs time or memory but
    // not correctness. With 10 detectors, 100 points and 8 loops it asks for 16384 + 50000 + 4000
    // = 70384 bytes.
    o.s.reserve(16384 + round.detectors.size() * 5000 + points * kSurveyLoops * 5);
    o << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
         "<meta name=\"generator\" content=\"loopctl "
      << Esc{round.tool_version} << "\"><title>Maintenance round " << Esc{round.started_utc} << "</title><style>"
      << kCss << "</style></head>\n<body>";
    summary(o, round);
    o << "<main>";
    visits_table(o, round, order);
    o << "\n<h2>Loops per detector</h2><p class=\"legend\">Frequencies now against the baseline, and each loop's "
         "frequency across the rounds in the database: the dashed lines mark the baseline round and frequency, "
         "the green band the inductance within &plusmn;"
      << Plain{round.thresholds.max_change_percent} << " % of the baseline, the dot this round.</p>\n";
    // Same order as the table above, while the index passed on remains the position in the round,
    // which the links depend on.
    for (const std::size_t i : order) {
        // A detector with no stored history is still given a section; trend_of then works from the
        // current round alone.
        const auto h = by_id.find(round.detectors[i].id);
        detector_section(o, round, i, h == by_id.end() ? nullptr : h->second);
        o << '\n';
    }
    o << "</main><footer>Written by loopctl " << Esc{round.tool_version} << ".</footer></body></html>\n";
    // `s` is a member and not a local variable, so a plain return would copy the whole page; the
    // move hands over the buffer.
    return std::move(o.s);
}
