// Rounds to write pages of: a small realistic one (eight detectors, eight
// weekly rounds: one unreachable, one silent, one whose cellular modem got
// slower every week until the parameters went unanswered, one loop gone
// silent, one loop whose inductance moved by 30 %, one changed parameter),
// and a fleet of any size
// for the benchmark and the browser's load time. Deterministic.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "survey/survey_model.h"

namespace sample {

// A small deterministic generator: the same page every run.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : s_(seed * 2654435761u + 1) {}
    // Uniform in [-1, 1].
    double next() {
        s_ = s_ * 1664525u + 1013904223u;
        return static_cast<double>(s_ >> 8) / static_cast<double>(1u << 23) - 1.0;
    }

private:
    std::uint32_t s_;
};

// "2026-10-29T09:30:00Z" and every seven days after it.
inline std::string weekly_date(int week, int first_day_of_year = 301) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = first_day_of_year + 7 * week, year = 2026;
    while (day >= 365) {
        day -= 365;
        ++year;
    }
    int month = 0;
    while (day >= kDays[month]) day -= kDays[month++];
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT09:30:00Z", year, month + 1, day + 1);
    return buf;
}

inline double inductance_change(double baseline_hz, double now_hz) {
    if (baseline_hz <= 0 || now_hz <= 0) return 0;
    const double r = baseline_hz / now_hz;
    return (r * r - 1) * 100;
}

// One loop read this round at `hz`, with three reads around it.
inline LoopResult loop_read(int channel, std::int32_t hz, std::int32_t baseline_hz, Noise& noise, double spread = 0.1,
                            LoopVerdict verdict = LoopVerdict::ok) {
    LoopResult l;
    l.channel = channel;
    l.frequency_hz = hz;
    const auto d = static_cast<std::int32_t>(hz * spread / 200);
    l.reads_hz = {hz - d, hz, hz + d + static_cast<std::int32_t>(noise.next())};
    if (baseline_hz > 0) l.baseline_hz = baseline_hz;
    l.inductance_change_percent = inductance_change(baseline_hz, hz);
    l.spread_percent = hz > 0 ? spread : 0;
    l.verdict = verdict;
    return l;
}

// The six detectors of a realistic round, the eighth of eight weekly rounds,
// and their histories (which hold this round too).
inline Round small_round(std::vector<DetectorHistory>& histories) {
    constexpr int kRounds = 8;
    Round r;
    r.id = 8;
    r.started_utc = weekly_date(kRounds - 1);
    r.tool_version = "1.0.0";
    histories.clear();

    struct Spec {
        const char* id;
        const char* port;
        const char* version;
        DetectorStatus status;
        std::array<std::int32_t, kSurveyLoops> base;  // 0: unused
    };
    const Spec specs[] = {
        {"A12 northbound", "/dev/ttyUSB0", "23.5.20.1.100.150", DetectorStatus::ok,
         {48210, 51380, 47650, 50120, 62300, 60850, 58770, 61240}},
        {"A12 southbound", "/dev/ttyUSB1", "23.5.20.1.100.150", DetectorStatus::fault,
         {49870, 52110, 51940, 48330, 61020, 59480, 60210, 62660}},
        {"Ring Rd / Mill St", "/dev/ttyUSB2", "23.5.20.1.100.150", DetectorStatus::fault,
         {55420, 53910, 57080, 54660, 44120, 45870, 0, 0}},
        {"Depot gate", "rfc2217://10.20.4.17:4001", "23.2.11.1.100.150", DetectorStatus::warning,
         {71230, 69840, 0, 0, 0, 0, 0, 0}},
        {"Bridge St & Quay", "/dev/ttyUSB4", "", DetectorStatus::unreachable,
         {50450, 49980, 51210, 50770, 0, 0, 0, 0}},
        {"10.20.4.18:4001", "10.20.4.18:4001", "23.5.20.1.100.150", DetectorStatus::ok,
         {46380, 47920, 45510, 46990, 0, 0, 0, 0}},
        {"Quarry Rd modem", "tcp://10.31.0.9:4001", "23.5.20.1.100.150", DetectorStatus::partial,
         {52870, 50310, 53660, 51140, 0, 0, 0, 0}},
        {"Harbour radio", "tcp://10.31.2.4:4001", "", DetectorStatus::no_answer,
         {47310, 46620, 0, 0, 0, 0, 0, 0}},
    };
    std::uint32_t seed = 1;
    for (const Spec& s : specs) {
        Noise noise(seed++);
        DetectorSurvey d;
        d.id = s.id;
        d.port = s.port;
        d.status = s.status;
        d.version = s.version;
        DetectorHistory h;
        h.id = s.id;
        const std::string name = s.id;
        const bool network = d.port.find("://") != std::string::npos;
        // A generator of its own, so that the loops read as they always did.
        Noise link_noise(seed + 1000);
        for (int k = 0; k < kRounds; ++k) {
            HistoryPoint p;
            p.round_id = k + 1;
            p.started_utc = weekly_date(k);
            p.baseline = k == 0;
            p.status = DetectorStatus::ok;
            const bool now = k == kRounds - 1;
            // The link: a serial line answers in tens of ms, a device
            // server on the network adds its own; the modem gets slower
            // each week and, this round, loses answers.
            LinkFigures link;
            link.connect_ms = network ? static_cast<int>(std::lround(90 + 20 * link_noise.next())) : 2;
            link.answers = 14;
            link.rtt_median_ms = static_cast<int>(std::lround((network ? 120 : 35) + 6 * link_noise.next()));
            link.rtt_worst_ms = link.rtt_median_ms * 2;
            if (name == "Quarry Rd modem") {
                link.rtt_median_ms = 300 + 220 * k;
                link.rtt_worst_ms = 2 * link.rtt_median_ms + 200 * k;
                link.late = k >= 4 ? k - 3 : 0;
                link.retries = k >= 5 ? 2 * (k - 4) : 0;
                if (now) link.answers = 5;
            }
            p.link = link;
            if (now) d.link = link;
            if (name == "Bridge St & Quay" && now) {
                p.status = DetectorStatus::unreachable;
                p.link = d.link = LinkFigures{};
                h.points.push_back(p);
                continue;
            }
            if (name == "Harbour radio" && now) {
                p.status = DetectorStatus::no_answer;
                p.link = d.link = LinkFigures{140, 0, -1, -1, 0, 3};
                p.passes = d.passes = 2;
                h.points.push_back(p);
                continue;
            }
            for (int c = 0; c < kSurveyLoops; ++c) {
                double f = s.base[c] * (1 + 0.0015 * noise.next());
                if (s.base[c] == 0) f = 0;
                // A loop that stopped oscillating this round.
                if (name == "A12 southbound" && c == 2 && now) f = 0;
                // Road works cut into L5 two rounds ago: its inductance
                // is now 30 % up, the frequency down.
                if (name == "Ring Rd / Mill St" && c == 4 && k >= kRounds - 2)
                    f = s.base[c] / std::sqrt(1.302) * (1 + 0.001 * noise.next());
                // Depot gate: L2 drifted and wavers a little.
                if (name == "Depot gate" && c == 1) f = s.base[c] * (1 - 0.004 * k + 0.004 * noise.next());
                p.frequency_hz.push_back(static_cast<std::int32_t>(std::lround(f)));
            }
            if (now) {
                p.status = s.status;
                if (name == "Quarry Rd modem") p.passes = d.passes = 2;
                for (int c = 0; c < kSurveyLoops; ++c) {
                    const std::int32_t hz = p.frequency_hz[static_cast<std::size_t>(c)];
                    LoopVerdict v = LoopVerdict::ok;
                    double spread = 0.1 + 0.05 * std::abs(noise.next());
                    if (s.base[c] == 0)
                        v = LoopVerdict::unused;
                    else if (hz == 0)
                        v = LoopVerdict::no_oscillation;
                    else if (std::abs(inductance_change(s.base[c], hz)) > 25)
                        v = LoopVerdict::excessive_change;
                    else if (name == "Depot gate" && c == 1) {
                        v = LoopVerdict::unstable;
                        spread = 1.6;
                    }
                    d.loops.push_back(loop_read(c + 1, hz, s.base[c], noise, spread, v));
                }
            }
            h.points.push_back(p);
        }
        if (s.status == DetectorStatus::unreachable) d.error = "Serial port response timeout!";
        if (s.status == DetectorStatus::no_answer) {
            d.error = "connected, but the version query got no answer: time-out: the detector did not answer";
            d.not_read = {"version", "frequencies", "loop_pairs", "general"};
        }
        if (s.status == DetectorStatus::partial) {
            d.error = "read: the version, the loop frequencies; not read: the loop-pair parameters, the general "
                      "parameters (time-out: the detector did not answer)";
            d.not_read = {"loop_pairs", "general"};
        }
        if (name == "Depot gate") {
            d.parameter_changes.push_back({"general.offset", "30", "20", "baseline"});
            d.parameter_changes.push_back({"general.output_contact", "\"NO\"", "\"NC\"", "expect"});
        }
        r.detectors.push_back(std::move(d));
        histories.push_back(std::move(h));
    }
    return r;
}

// A fleet of `detectors`, each with `rounds` weekly rounds in the database
// (this round the last, the first the baseline): mostly ok, some with a
// warning, a fault, or no answer, in a mixed order; every loop drifts with
// the seasons, so that no chart is a straight line.
inline Round fleet_round(int detectors, int rounds, std::vector<DetectorHistory>& histories) {
    Round r;
    r.id = rounds;
    r.started_utc = weekly_date(rounds - 1);
    r.tool_version = "1.0.0";
    histories.clear();
    histories.reserve(static_cast<std::size_t>(detectors));
    for (int i = 0; i < detectors; ++i) {
        Noise noise(static_cast<std::uint32_t>(i) + 7);
        DetectorSurvey d;
        char id[64];
        std::snprintf(id, sizeof id, "Site %04d cabinet %c", i + 1, 'A' + i % 3);
        d.id = id;
        d.port = "rfc2217://10.20." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 2) + ":4001";
        d.version = "23.5.20.1.100.150";
        const int kind = i % 50;  // 1 in 50 unreachable, 2 faults, 3 warnings
        d.status = kind == 7 ? DetectorStatus::unreachable
                   : kind == 13 || kind == 31 ? DetectorStatus::fault
                   : kind == 3 || kind == 21 || kind == 44 ? DetectorStatus::warning
                                                           : DetectorStatus::ok;
        const int used = i % 4 == 0 ? 4 : kSurveyLoops;
        std::array<std::int32_t, kSurveyLoops> base{};
        for (int c = 0; c < used; ++c) base[c] = static_cast<std::int32_t>(45000 + 15000 * std::abs(noise.next()));
        DetectorHistory h;
        h.id = d.id;
        h.points.reserve(static_cast<std::size_t>(rounds));
        // The link of each round, from a generator of its own so that the
        // loops read as they always did: a device server's round trip with
        // its jitter, and now and then an answer asked again.
        Noise link_noise(static_cast<std::uint32_t>(i) + 70001);
        for (int k = 0; k < rounds; ++k) {
            HistoryPoint p;
            p.round_id = k + 1;
            p.started_utc = weekly_date(k);
            p.baseline = k == 0;
            const bool now = k == rounds - 1;
            LinkFigures link;
            link.connect_ms = static_cast<int>(std::lround(90 + 30 * link_noise.next()));
            link.answers = d.status == DetectorStatus::unreachable && now ? 0 : 14;
            link.rtt_median_ms = static_cast<int>(std::lround(120 + 25 * link_noise.next()));
            link.rtt_worst_ms = link.rtt_median_ms + static_cast<int>(std::lround(200 + 150 * link_noise.next()));
            link.retries = link_noise.next() > 0.9 ? 1 : 0;
            if (link.answers == 0) link = LinkFigures{};
            p.link = link;
            if (now) d.link = link;
            if (now && d.status == DetectorStatus::unreachable) {
                p.status = d.status;
                h.points.push_back(p);
                continue;
            }
            // The seasons move a loop's frequency by a percent or two over
            // a year; each read adds a little noise.
            const double season = 0.015 * std::sin(6.283185 * k / 52 + i % 7);
            for (int c = 0; c < kSurveyLoops; ++c)
                p.frequency_hz.push_back(base[c] == 0 ? 0
                                                      : static_cast<std::int32_t>(std::lround(
                                                            base[c] * (1 + season + 0.003 * noise.next()))));
            if (now) {
                p.status = d.status;
                if (d.status == DetectorStatus::fault) p.frequency_hz[1] = 0;
                for (int c = 0; c < kSurveyLoops; ++c) {
                    const std::int32_t hz = p.frequency_hz[static_cast<std::size_t>(c)];
                    LoopVerdict v = base[c] == 0 ? LoopVerdict::unused
                                    : hz == 0    ? LoopVerdict::no_oscillation
                                                 : LoopVerdict::ok;
                    double spread = 0.1;
                    if (d.status == DetectorStatus::warning && c == 0) {
                        v = LoopVerdict::unstable;
                        spread = 1.3;
                    }
                    d.loops.push_back(loop_read(c + 1, hz, base[c], noise, spread, v));
                }
            }
            h.points.push_back(p);
        }
        if (d.status == DetectorStatus::unreachable) d.error = "Serial port response timeout!";
        if (d.status == DetectorStatus::warning) d.parameter_changes.push_back({"general.offset", "30", "20", "baseline"});
        r.detectors.push_back(std::move(d));
        histories.push_back(std::move(h));
    }
    return r;
}

}  // namespace sample
