// A year of weekly maintenance rounds over a large fleet, written into a
// fresh history file the way loopctl survey writes them, then the page of
// the last round made from it as `survey --report` makes it: the file's
// size and the times.
//
// usage: survey_history_bench DB PAGE [DETECTORS] [ROUNDS]
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdio>
#include <random>

#include "survey/history.h"
#include "survey/report.h"
#include "survey/verdict.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Parameters as a detector reads them; a few detectors differ.
ParamSet parameters(int variant) {
    LoopPairs pairs{};
    for (LoopPair& p : pairs) p = {1, 1, {20, 20, 50, 120}};
    GeneralParams general;
    general.output_delay = 0;
    general.pulse_width = 10;
    general.offset = 20 + variant;
    general.ratio = 5;
    general.leave_interval = 10;
    general.dual_loops = true;
    general.speeding = true;
    general.rs485 = false;
    return ParamSet::of(pairs, general);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: survey_history_bench DB PAGE [DETECTORS] [ROUNDS]\n");
        return 2;
    }
    const std::string db = argv[1];
    const std::string page = argv[2];
    const int detectors = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 52;
    QFile::remove(QString::fromStdString(db));
    std::string error;
    auto h = SurveyHistory::open(db, false, error);
    if (!h) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::mt19937 rng(7);
    std::normal_distribution<double> wobble(0.0, 0.002);
    std::vector<std::array<double, kSurveyLoops>> base(static_cast<std::size_t>(detectors));
    for (auto& b : base)
        for (std::size_t c = 0; c < b.size(); ++c) b[c] = 20000 + 4000.0 * static_cast<double>(c) + rng() % 2000;
    const Thresholds t;
    const QDateTime first = QDateTime::fromString("2026-01-05T02:30:00Z", Qt::ISODate);
    Round last;
    const auto write_start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        Round round;
        round.started_utc = first.addDays(7 * r).toString(Qt::ISODate).toStdString();
        round.tool_version = "bench";
        for (int d = 0; d < detectors; ++d) {
            const std::string id = "cabinet-" + std::to_string(d);
            Reference ref;
            std::optional<SurveyHistory::Baseline> b;
            if (!h->baseline(id, b, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            if (b) {
                ref.baseline_hz = b->frequency_hz;
                ref.baseline_parameters = ParamSet::from_json_text(b->parameters_json, error, ParamRules::read);
            }
            DetectorReading reading;
            // One detector in fifty is offline in a given week.
            if (rng() % 50 != 0) reading.mark_all_read();
            reading.version = "24.5.13.2.130.162";
            if (!reading.connected) reading.error = "cannot open: Connection refused";
            for (auto& read : reading.reads_hz)
                for (std::size_t c = 0; c < kSurveyLoops; ++c) {
                    double f = base[static_cast<std::size_t>(d)][c] * (1 + wobble(rng));
                    // A loop or two in the fleet fails as the year goes on.
                    if (d % 97 == 3 && c == 2 && r > rounds / 2) f = 0;
                    if (d % 89 == 5 && c == 4) f *= 1 - 0.004 * r;
                    read[c] = static_cast<std::int32_t>(f);
                }
            reading.parameters = parameters(d % 113 == 7 && r > 10 ? 5 : 0);
            round.detectors.push_back(judge_detector(id, "rfc2217://cabinet-" + std::to_string(d) + ":4001", reading,
                                                     ref, false, t));
        }
        if (!h->store(round, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        last = std::move(round);
    }
    const double write_s = seconds_since(write_start);
    h.reset();

    // The page of the last round, as survey --report makes it: the history
    // of each detector, then the page, then the file.
    const auto report_start = std::chrono::steady_clock::now();
    h = SurveyHistory::open(db, false, error);
    std::vector<DetectorHistory> histories;
    for (const DetectorSurvey& d : last.detectors) {
        DetectorHistory dh;
        if (!h->history(d.id, dh, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        histories.push_back(std::move(dh));
    }
    const double read_s = seconds_since(report_start);
    const std::string html = survey_report_html(last, histories);
    QFile out(QString::fromStdString(page));
    if (!out.open(QIODevice::WriteOnly) || out.write(html.data(), static_cast<qint64>(html.size())) < 0) return 1;
    out.close();
    const double report_s = seconds_since(report_start);
    std::printf("detectors %d, rounds %d\n", detectors, rounds);
    std::printf("history file: %.1f MB (%lld bytes)\n", QFileInfo(QString::fromStdString(db)).size() / 1e6,
                static_cast<long long>(QFileInfo(QString::fromStdString(db)).size()));
    std::printf("writing all rounds: %.1f s (%.2f s a round)\n", write_s, write_s / rounds);
    std::printf("report: %.2f s (histories read in %.2f s), page %.1f MB\n", report_s, read_s, html.size() / 1e6);
    return 0;
}
