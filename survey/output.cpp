/*
 * Turns survey rounds and stored detector histories into output: plain text for reading, JSON
 * arrays, and CSV for spreadsheets. The functions are pure formatters that keep the order of the
 * detectors, loops and rows they are given and return the finished string or array. Small helpers
 * in the unnamed namespace fix how a loop, a link, a parameter change or a missing figure looks,
 * so the survey and history views share their wording. A negative time means "not measured"
 * throughout: text leaves it out, JSON has null and CSV an empty cell. Which statuses call for a
 * visit is decided in one place, used by both the survey's text and its JSON.
 */
#include "survey/output.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <optional>

#include "text/terminal_text.h"

namespace {

// Keeps the sign even on a rise, as it prints a change: 3.14 gives "+3.1". snprintf bounds the
// write to the buffer, so a huge value is cut short rather than overrunning it.
std::string fixed1(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%+.1f", v);
    return b;
}

std::string fixed2(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// A number as JSON keeps it: rounded to what the readings can tell.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// The baseline shows whenever there is one, but the inductance and the separate reads only under
// the verdict they explain. The unstable case takes elements 0 to 2 of reads_hz, so three reads
// must be there.
std::string loop_line(const LoopResult& l) {
    std::string t = "  L" + std::to_string(l.channel) + ": " + verdict_name(l.verdict) + ": " +
                    std::to_string(l.frequency_hz) + " Hz";
    if (l.baseline_hz) t += ", baseline " + std::to_string(*l.baseline_hz) + " Hz";
    if (l.verdict == LoopVerdict::excessive_change) t += ", inductance " + fixed1(l.inductance_change_percent) + " %";
    if (l.verdict == LoopVerdict::unstable)
        t += ", reads " + std::to_string(l.reads_hz[0]) + "/" + std::to_string(l.reads_hz[1]) + "/" +
             std::to_string(l.reads_hz[2]) + " Hz spread " + fixed2(l.spread_percent) + " %";
    return t;
}

// "connect 120 ms, round trip 340 ms median, 910 ms worst of 14 answers,
// 2 late, 1 asked again"; the figures not measured are left out.
std::string link_text(const LinkFigures& l) {
    std::string t;
    // Puts the separator before each part except the first, so any leading figure can be left out
    // without a stray comma.
    auto add = [&t](const std::string& part) { t += (t.empty() ? "" : ", ") + part; };
    if (l.connect_ms >= 0) add("connect " + std::to_string(l.connect_ms) + " ms");
    // The median alone decides for the whole phrase: without it, the worst time and the number of
    // answers are dropped too.
    if (l.rtt_median_ms >= 0)
        add("round trip " + std::to_string(l.rtt_median_ms) + " ms median, " + std::to_string(l.rtt_worst_ms) +
            " ms worst of " + std::to_string(l.answers) + " answer(s)");
    // The two counts are added even at zero, so the text is never empty.
    add(std::to_string(l.late) + " late");
    add(std::to_string(l.retries) + " asked again");
    return t;
}

// Zero is a measured time and stays a number; only a negative one becomes null.
QJsonValue ms_or_null(int ms) { return ms >= 0 ? QJsonValue(ms) : QJsonValue(); }

// Takes an optional because a history row may have no link figures, which gives null for the whole
// object; a surveyed detector always passes its own.
QJsonValue link_json(const std::optional<LinkFigures>& l) {
    if (!l) return QJsonValue();
    return QJsonObject{{"connect_ms", ms_or_null(l->connect_ms)},       {"answers", l->answers},
                       {"rtt_median_ms", ms_or_null(l->rtt_median_ms)}, {"rtt_worst_ms", ms_or_null(l->rtt_worst_ms)},
                       {"late", l->late},                               {"retries", l->retries}};
}

std::string ms_cell(int ms) { return ms >= 0 ? std::to_string(ms) : std::string(); }

// Any `against` other than "expect" is worded as the baseline. A change from 5 to 6 against
// "expect" ends in "5 → 6 (expected → now)". The line carries its own two-space indent and no line
// break; callers add both as needed.
std::string change_line(const ParameterChange& c) {
    return "  " + c.field + ": " + c.from + " \u2192 " + c.to + " (" +
           (c.against == "expect" ? "expected" : "baseline") + " \u2192 now)";
}

// A cell of a spreadsheet: quoted when it must be, and never read as a
// formula: a label from a ports file starting with "=" would otherwise run
// in the spreadsheet that opens the file. A control character is written
// as its escape (printable()), so no cell carries a NUL, an ESC or a line
// break.
std::string cell(const std::string& v) {
    std::string s = printable(v);
    // The apostrophe goes in before the quoting below, so it ends up inside the quotes, as part of
    // the cell's text.
    if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r'))
        s.insert(s.begin(), '\'');
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    // A quote inside a quoted cell is doubled. The value =a,"b" first becomes '=a,"b" and leaves
    // here as "'=a,""b""".
    for (const char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + '"';
}

}  // namespace

// A status not listed here, such as ok or warning, needs no visit; a status added later falls on
// that side too until it is named here.
bool needs_visit(DetectorStatus s) {
    // no_answer and partial are kept only after a second try could not
    // read the detector either.
    return s == DetectorStatus::unreachable || s == DetectorStatus::no_answer || s == DetectorStatus::incompatible ||
           s == DetectorStatus::fault || s == DetectorStatus::partial;
}

std::string survey_text(const Round& r) {
    std::string out;
    for (const DetectorSurvey& d : r.detectors) {
        out += d.id;
        if (d.id != d.port) out += " (" + d.port + ")";
        if (!d.version.empty()) out += ", " + d.version;
        out += ": " + std::string(status_name(d.status));
        if (!d.error.empty()) out += ": " + d.error;
        // After an error the remark continues the sentence, as in "no_answer: timeout; tried
        // twice"; without one it stands in brackets after the status.
        if (d.passes > 1) out += d.error.empty() ? " (tried twice)" : "; tried twice";
        if (d.baseline) out += " (this round is its baseline)";
        out += '\n';
        // The link is named where it gave trouble.
        if (d.link.late > 0 || d.link.retries > 0) out += "  link: " + link_text(d.link) + '\n';
        // Only loops with something to tell get a line; ok and unused ones are passed over, so a
        // healthy detector takes a single line.
        for (const LoopResult& l : d.loops)
            if (l.verdict != LoopVerdict::ok && l.verdict != LoopVerdict::unused) out += loop_line(l) + '\n';
        for (const ParameterChange& c : d.parameter_changes) out += change_line(c) + '\n';
    }
    const RoundSummary s = summarize(r);
    int visits = 0;
    // Counted with needs_visit() rather than added up from the summary, so the total agrees with
    // the needs_visit field in the JSON. One fault, two warnings and three ok give one visit.
    for (const DetectorSurvey& d : r.detectors) visits += needs_visit(d.status) ? 1 : 0;
    out += std::to_string(r.detectors.size()) + " detector(s): " + std::to_string(s.ok) + " ok, " +
           std::to_string(s.warning) + " warning, " + std::to_string(s.fault) + " fault, " +
           std::to_string(s.partial) + " partial, " + std::to_string(s.no_answer) + " no_answer, " +
           std::to_string(s.unreachable) + " unreachable, " + std::to_string(s.incompatible) + " incompatible; " +
           std::to_string(visits) + " need(s) a visit\n";
    return out;
}

QJsonArray survey_json(const Round& r) {
    QJsonArray all;
    for (const DetectorSurvey& d : r.detectors) {
        QJsonArray loops;
        for (const LoopResult& l : d.loops) {
            QJsonArray reads;
            for (const auto f : l.reads_hz) reads.append(f);
            loops.append(QJsonObject{
                {"channel", l.channel},
                {"frequency_hz", l.frequency_hz},
                {"baseline_hz", l.baseline_hz ? QJsonValue(*l.baseline_hz) : QJsonValue()},
                {"inductance_change_percent", round2(l.inductance_change_percent)},
                {"spread_percent", round2(l.spread_percent)},
                {"verdict", verdict_name(l.verdict)},
                {"reads_hz", reads},
            });
        }
        QJsonArray changes;
        for (const ParameterChange& c : d.parameter_changes) {
            // The values as the parameter file has them, not as text.
            const auto from = QJsonDocument::fromJson(("[" + c.from + "]").c_str()).array();
            // The text is wrapped in brackets because a JSON document is an array or an object at
            // its top: "5" is parsed as [5] and its first element is the number 5. Empty text, or
            // text that is not valid JSON, yields an empty array and so null.
            const auto to = QJsonDocument::fromJson(("[" + c.to + "]").c_str()).array();
            changes.append(QJsonObject{{"field", QString::fromStdString(c.field)},
                                       {"from", from.isEmpty() ? QJsonValue() : from.first()},
                                       {"to", to.isEmpty() ? QJsonValue() : to.first()},
                                       {"against", QString::fromStdString(c.against)}});
        }
        QJsonArray not_read;
        for (const std::string& n : d.not_read) not_read.append(QString::fromStdString(n));
        QJsonObject o{
            {"id", QString::fromStdString(d.id)},
            {"port", QString::fromStdString(d.port)},
            {"status", status_name(d.status)},
            {"version", d.version.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(d.version))},
            {"loops", loops},
            {"parameter_changes", changes},
            {"baseline", d.baseline},
            {"needs_visit", needs_visit(d.status)},
            {"not_read", not_read},
            {"passes", d.passes},
            {"link", link_json(d.link)},
        };
        // The key is there only when there is an error, so a reader must allow for its absence;
        // history_json() writes it even when empty.
        if (!d.error.empty()) o.insert("error", QString::fromStdString(d.error));
        all.append(o);
    }
    return all;
}

std::string survey_csv(const Round& r) {
    // The 22 columns are put together from three pieces below: five in `head`, nine for the loop,
    // eight in `tail`. A column added or moved here must change in the matching piece, and in the
    // row for a detector without loops.
    std::string out =
        "round_started_utc,id,port,status,version,channel,frequency_hz,baseline_hz,inductance_change_percent,"
        "spread_percent,verdict,read1_hz,read2_hz,read3_hz,error,passes,connect_ms,answers,rtt_median_ms,"
        "rtt_worst_ms,late,retries\r\n";
    for (const DetectorSurvey& d : r.detectors) {
        // Free text goes through cell(). Numbers do not, so a negative change such as -3.20 stays
        // a number instead of gaining an apostrophe.
        const std::string head = cell(r.started_utc) + ',' + cell(d.id) + ',' + cell(d.port) + ',' +
                                 status_name(d.status) + ',' + cell(d.version) + ',';
        const LinkFigures& k = d.link;
        const std::string tail = cell(d.error) + ',' + std::to_string(d.passes) + ',' + ms_cell(k.connect_ms) + ',' +
                                 std::to_string(k.answers) + ',' + ms_cell(k.rtt_median_ms) + ',' +
                                 ms_cell(k.rtt_worst_ms) + ',' + std::to_string(k.late) + ',' +
                                 std::to_string(k.retries) + "\r\n";
        // A detector with no loops still gets a row, so its status and error are not lost. The
        // nine commas close the nine empty loop columns and keep `tail` under its headings.
        if (d.loops.empty()) {
            out += head + ",,,,,,,,," + tail;
            continue;
        }
        // One row per loop, with the detector's columns repeated on each: adding up `late` or
        // `retries` over the rows would count a detector once per loop.
        for (const LoopResult& l : d.loops) {
            out += head + std::to_string(l.channel) + ',' + std::to_string(l.frequency_hz) + ',' +
                   (l.baseline_hz ? std::to_string(*l.baseline_hz) : "") + ',' + fixed2(l.inductance_change_percent) +
                   ',' + fixed2(l.spread_percent) + ',' + verdict_name(l.verdict) + ',' + std::to_string(l.reads_hz[0]) +
                   ',' + std::to_string(l.reads_hz[1]) + ',' + std::to_string(l.reads_hz[2]) + ',' + tail;
        }
    }
    return out;
}

// With no rows, only the heading is left, saying "0 round(s)".
std::string history_text(const std::string& id, const std::vector<SurveyHistory::HistoryRow>& rows) {
    std::string out = id + ": " + std::to_string(rows.size()) + " round(s)\n";
    for (const auto& row : rows) {
        out += "  " + row.point.started_utc + "  " + status_name(row.point.status);
        if (row.point.baseline) out += "  baseline";
        if (row.point.passes > 1) out += "  tried twice";
        out += '\n';
        if (row.point.baseline) out += "    " + baseline_since(row.point.started_utc, row.origin) + '\n';
        // Shown whenever the row has link figures, while survey_text() shows them only for late
        // answers or repeated requests.
        if (row.point.link) out += "    link: " + link_text(*row.point.link) + '\n';
        if (!row.point.frequency_hz.empty()) {
            out += "    Hz:";
            for (const auto f : row.point.frequency_hz) out += ' ' + std::to_string(f);
            out += '\n';
        }
        // Verdicts are stored here as names without a channel, so the position gives it: index 2
        // is printed as L3. The list must therefore keep a place for every loop, ok and unused
        // ones included.
        for (std::size_t i = 0; i < row.verdicts.size(); ++i)
            if (row.verdicts[i] != "ok" && row.verdicts[i] != "unused")
                out += "    L" + std::to_string(i + 1) + ": " + row.verdicts[i] + '\n';
        // The two spaces add to the two in change_line(), lining the change up with the other
        // details of the round.
        for (const ParameterChange& c : row.changes) out += "  " + change_line(c) + '\n';
        if (!row.error.empty()) out += "    " + row.error + '\n';
    }
    return out;
}

QJsonArray history_json(const std::vector<SurveyHistory::HistoryRow>& rows) {
    QJsonArray all;
    for (const auto& row : rows) {
        QJsonArray hz, verdicts, changes;
        for (const auto f : row.point.frequency_hz) hz.append(f);
        for (const auto& v : row.verdicts) verdicts.append(QString::fromStdString(v));
        // Here `from` and `to` stay strings, unlike in survey_json(), which turns them back into
        // JSON values: a 5 there is "5" here.
        for (const ParameterChange& c : row.changes)
            changes.append(QJsonObject{{"field", QString::fromStdString(c.field)},
                                       {"from", QString::fromStdString(c.from)},
                                       {"to", QString::fromStdString(c.to)},
                                       {"against", QString::fromStdString(c.against)}});
        // The cast names the exact integer type QJsonValue takes; a 64-bit integer of another
        // type, such as long, would be ambiguous between its constructors. An empty version is
        // written as an empty string here, not as null as in survey_json().
        all.append(QJsonObject{{"round", static_cast<qint64>(row.point.round_id)},
                               {"started_utc", QString::fromStdString(row.point.started_utc)},
                               {"port", QString::fromStdString(row.port)},
                               {"status", status_name(row.point.status)},
                               {"version", QString::fromStdString(row.version)},
                               {"baseline", row.point.baseline},
                               {"frequency_hz", hz},
                               {"verdicts", verdicts},
                               {"parameter_changes", changes},
                               {"error", QString::fromStdString(row.error)},
                               {"passes", row.point.passes},
                               {"link", link_json(row.point.link)},
                               {"uuid", QString::fromStdString(row.origin.uuid)},
                               {"machine", QString::fromStdString(row.origin.machine)},
                               {"os_user", QString::fromStdString(row.origin.os_user)},
                               {"db_user", QString::fromStdString(row.origin.db_user)},
                               {"note", QString::fromStdString(row.origin.note)}});
    }
    return all;
}
