#include "survey/verdict.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

// A reading exactly at a threshold is within it; the arithmetic must not
// tip it over by a rounding error.
constexpr double kSlack = 1e-9;

bool beyond(double value_percent, double limit_percent) { return value_percent > limit_percent + kSlack; }

std::string json_text(const QJsonValue& v) {
    // A single value as JSON text, the way the file writes it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2).toStdString();
}

// Each leaf of `o` under `prefix`, in the object's order.
void leaves(const QJsonObject& o, const QString& prefix,
            const std::function<void(const QString&, const QJsonValue&)>& each) {
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString path = prefix.isEmpty() ? it.key() : prefix + '.' + it.key();
        if (it.value().isObject()) leaves(it.value().toObject(), path, each);
        else each(path, it.value());
    }
}

const QJsonValue* find_leaf(const QJsonObject& o, const QString& path, QJsonValue& holder) {
    QJsonObject at = o;
    const QStringList parts = path.split('.');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Pair names hold a '+' but never a '.', so the split is exact.
        const auto it = at.constFind(parts[i]);
        if (it == at.constEnd()) return nullptr;
        if (i + 1 == parts.size()) {
            holder = it.value();
            return &holder;
        }
        if (!it.value().isObject()) return nullptr;
        at = it.value().toObject();
    }
    return nullptr;
}

}  // namespace

LoopResult judge_loop(int channel, const std::array<std::int32_t, kFrequencyReads>& reads_hz,
                      std::optional<std::int32_t> baseline_hz, const Thresholds& t) {
    LoopResult r;
    r.channel = channel;
    r.reads_hz = reads_hz;
    r.baseline_hz = baseline_hz;
    std::array<std::int32_t, kFrequencyReads> sorted = reads_hz;
    std::sort(sorted.begin(), sorted.end());
    // The median: one odd read of three does not move the frequency, it
    // shows in the spread.
    r.frequency_hz = sorted[kFrequencyReads / 2];
    double sum = 0;
    for (const auto f : reads_hz) sum += f;
    const double mean = sum / kFrequencyReads;
    r.spread_percent = mean > 0 ? (sorted.back() - sorted.front()) / mean * 100.0 : 0.0;
    // Without a baseline this round is the baseline: nothing has changed.
    const std::int32_t base = baseline_hz.value_or(r.frequency_hz);
    if (base > 0 && r.frequency_hz > 0) {
        const double ratio = static_cast<double>(base) / r.frequency_hz;
        r.inductance_change_percent = (ratio * ratio - 1.0) * 100.0;
    }

    if (r.frequency_hz == 0) {
        r.verdict = base == 0 ? LoopVerdict::unused : LoopVerdict::no_oscillation;
    } else if (r.frequency_hz < t.band_min_hz || r.frequency_hz > t.band_max_hz) {
        r.verdict = LoopVerdict::out_of_band;
    } else if (base > 0 && beyond(std::abs(r.inductance_change_percent), t.max_change_percent)) {
        r.verdict = LoopVerdict::excessive_change;
    } else if (beyond(r.spread_percent, t.max_spread_percent)) {
        r.verdict = LoopVerdict::unstable;
    } else {
        r.verdict = LoopVerdict::ok;
    }
    return r;
}

std::vector<ParameterChange> parameter_changes(const QJsonObject& reference, const QJsonObject& now,
                                               const std::string& against) {
    std::vector<ParameterChange> changes;
    leaves(now, QString(), [&](const QString& path, const QJsonValue& value) {
        QJsonValue holder;
        const QJsonValue* ref = find_leaf(reference, path, holder);
        if (!ref || *ref == value) return;
        changes.push_back({path.toStdString(), json_text(*ref), json_text(value), against});
    });
    return changes;
}

DetectorStatus detector_status(const std::vector<LoopResult>& loops, const std::vector<ParameterChange>& changes) {
    bool warning = !changes.empty();
    for (const LoopResult& l : loops) {
        if (is_fault(l.verdict)) return DetectorStatus::fault;
        if (l.verdict == LoopVerdict::unstable) warning = true;
    }
    return warning ? DetectorStatus::warning : DetectorStatus::ok;
}

namespace {

std::optional<double> number(const std::string& text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    // Digits and a point only: no sign, exponent, hex or "inf".
    for (const char c : text)
        if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::pair<double, double>> band_option(const std::string& text, std::string& error) {
    const auto dash = text.find('-');
    const auto lo = dash == std::string::npos ? std::nullopt : number(text.substr(0, dash));
    const auto hi = dash == std::string::npos ? std::nullopt : number(text.substr(dash + 1));
    if (!lo || !hi || *lo >= *hi || *hi > 1e7) {
        error = "must be MIN-MAX in Hz, MIN below MAX, for example 10000-200000";
        return std::nullopt;
    }
    return std::make_pair(*lo, *hi);
}

std::optional<double> percent_option(const std::string& text, std::string& error) {
    const auto v = number(text);
    if (!v || *v <= 0 || *v > 1000) {
        error = "must be a percentage above 0 and at most 1000";
        return std::nullopt;
    }
    return v;
}

const char* read_name(SurveyRead r) {
    static constexpr std::array<const char*, kSurveyReads> names = {"version", "frequencies", "loop_pairs", "general"};
    return names[static_cast<std::size_t>(r)];
}

bool DetectorReading::complete() const {
    return connected && std::all_of(read.begin(), read.end(), [](bool b) { return b; });
}

namespace {

// How a read is named to a maintenance team.
const char* read_title(std::size_t r) {
    static constexpr std::array<const char*, kSurveyReads> titles = {
        "the version", "the loop frequencies", "the loop-pair parameters", "the general parameters"};
    return titles[r];
}

// "read: the version, the loop frequencies; not read: the loop-pair
// parameters, the general parameters (time-out: ...)": reads not read for
// the same reason share it.
std::string what_was_read(const DetectorReading& r) {
    std::string read, unread, pending_why;
    for (std::size_t i = 0; i < kSurveyReads; ++i) {
        if (r.read[i]) {
            read += (read.empty() ? "" : ", ") + std::string(read_title(i));
            continue;
        }
        if (!unread.empty()) {
            if (r.why[i] != pending_why && !pending_why.empty()) unread += " (" + pending_why + ")";
            unread += ", ";
        }
        unread += read_title(i);
        pending_why = r.why[i];
    }
    if (!pending_why.empty()) unread += " (" + pending_why + ")";
    return "read: " + read + "; not read: " + unread;
}

}  // namespace

DetectorSurvey judge_detector(const std::string& id, const std::string& port, const DetectorReading& r,
                              const Reference& ref, bool rebaseline, const Thresholds& t) {
    DetectorSurvey d;
    d.id = id;
    d.port = port;
    d.version = r.version;
    d.error = r.error;
    d.passes = r.passes;
    d.link = r.link;
    for (std::size_t i = 0; i < kSurveyReads; ++i)
        if (!r.read[i]) d.not_read.emplace_back(read_name(static_cast<SurveyRead>(i)));
    if (r.incompatible || !r.connected) {
        d.status = r.incompatible ? DetectorStatus::incompatible : DetectorStatus::unreachable;
        return d;
    }
    if (!r.has(SurveyRead::version)) {
        // Every command asks the version first: nothing else was asked.
        d.status = DetectorStatus::no_answer;
        const std::string& why = r.why[static_cast<std::size_t>(SurveyRead::version)];
        d.error = "connected, but the version query got no answer" + (why.empty() ? "" : ": " + why);
        return d;
    }
    const bool complete = r.complete();
    if (!complete) d.error = what_was_read(r);
    d.parameters_json = r.parameters_json;
    // A round that did not read everything is no baseline, even asked to
    // be: the next complete round is.
    const bool has_baseline = (!rebaseline || !complete) && ref.baseline_hz && ref.baseline_hz->size() == kSurveyLoops;
    d.baseline = !has_baseline && complete;
    // Asked for, it holds from its own time on in every history the round
    // reaches; a first round's holds only where no earlier one is known.
    d.rebaseline = d.baseline && rebaseline;
    if (r.has(SurveyRead::frequencies)) {
        for (int ch = 0; ch < kSurveyLoops; ++ch) {
            std::array<std::int32_t, kFrequencyReads> reads{};
            for (int i = 0; i < kFrequencyReads; ++i)
                reads[static_cast<std::size_t>(i)] =
                    r.reads_hz[static_cast<std::size_t>(i)][static_cast<std::size_t>(ch)];
            const auto base = has_baseline
                                  ? std::optional<std::int32_t>((*ref.baseline_hz)[static_cast<std::size_t>(ch)])
                                  : std::nullopt;
            d.loops.push_back(judge_loop(ch + 1, reads, base, t));
        }
    }
    // Only the blocks read are compared: a field of a block not read is not
    // known to have changed, nor to be as it was.
    const QJsonObject now = QJsonDocument::fromJson(QByteArray::fromStdString(r.parameters_json)).object();
    if (has_baseline && ref.baseline_parameters) {
        auto c = parameter_changes(*ref.baseline_parameters, now, "baseline");
        d.parameter_changes.insert(d.parameter_changes.end(), c.begin(), c.end());
    }
    if (ref.expected_parameters) {
        auto c = parameter_changes(*ref.expected_parameters, now, "expect");
        d.parameter_changes.insert(d.parameter_changes.end(), c.begin(), c.end());
    }
    d.status = detector_status(d.loops, d.parameter_changes);
    // A fault found in what was read is the finding; otherwise what was not
    // read keeps the detector from counting as fine.
    if (!complete && d.status != DetectorStatus::fault) d.status = DetectorStatus::partial;
    return d;
}
