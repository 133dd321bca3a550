// A year of weekly maintenance rounds over a large fleet, written into a
// fresh history (a file, or a team's database made empty for it) the way
// loopctl survey writes them, then the page of the last round made from it
// as `survey --report` makes it: the file's size and the times. Then
// WRITERS machines' rounds of the whole fleet at once, each on its own
// connection: their times and whether any failed.
//
// usage: survey_history_bench DB PAGE [DETECTORS] [ROUNDS] [WRITERS]
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <map>
#include <random>
#include <thread>

#include "survey/history.h"
#include "survey/report.h"
#include "survey/verdict.h"

namespace {

// The steady clock is not moved by changes of the system time, so the difference is true elapsed
// time.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Parameters as `params get --json` writes them; a few detectors differ.
std::string parameters(int variant) {
    // QJsonObject keeps its keys sorted, so equal variants give identical text and only the offset
    // sets them apart: variant 0 writes 20, variant 5 writes 25.
    QJsonObject pairs;
    for (const char* p : {"L1+L2", "L3+L4", "L5+L6", "L7+L8"})
        pairs.insert(p, QJsonObject{{"direction_no", 1}, {"lane_no", 1}, {"front_loop_len_dm", 20},
                                    {"rear_loop_len_dm", 20}, {"loop_distance_dm", 50}, {"speeding_th_kmh", 120}});
    QJsonObject general{{"output_delay_time_x10ms", 0}, {"pulse_width", 10}, {"offset", 20 + variant},
                        {"range", 12}, {"amplitude", 5}, {"ratio", 3}, {"output_setting", "NO"},
                        {"presence_output_mode", "Normal"}, {"leave_interval_time_x10ms", 10},
                        {"loop_mode", "Dual loops"}, {"speeding_detection", true}, {"rs485_data_output", "Disable"}};
    return QJsonDocument(QJsonObject{{"loop_pairs", pairs}, {"general", general}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: survey_history_bench DB PAGE [DETECTORS] [ROUNDS] [WRITERS]\n");
        return 2;
    }
    const std::string db = argv[1];
    const std::string page = argv[2];
    const int detectors = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 52;
    const int writers = argc > 5 ? std::atoi(argv[5]) : 5;
    const bool team = history_engine(db) == HistoryEngine::postgres;
    if (!team) QFile::remove(QString::fromStdString(db));
    std::string error;
    auto h = SurveyHistory::open(db, team ? SurveyHistory::Access::init : SurveyHistory::Access::write, error);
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
    std::vector<std::string> ids;
    for (int d = 0; d < detectors; ++d) ids.push_back("cabinet-" + std::to_string(d));
    // One week's round of the fleet, judged against the baselines read for
    // the whole fleet at once, as a survey does.
    auto make_round = [&](SurveyHistory& into, int r, Round& round) {
        round.started_utc = first.addDays(7 * r).toString(Qt::ISODate).toStdString();
        round.tool_version = "bench";
        std::map<std::string, SurveyHistory::Baseline> baselines;
        if (!into.baselines(ids, baselines, error)) return false;
        for (int d = 0; d < detectors; ++d) {
            const std::string& id = ids[static_cast<std::size_t>(d)];
            Reference ref;
            if (const auto b = baselines.find(id); b != baselines.end()) {
                ref.baseline_hz = b->second.frequency_hz;
                ref.baseline_parameters =
                    QJsonDocument::fromJson(QByteArray::fromStdString(b->second.parameters_json)).object();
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
            reading.parameters_json = parameters(d % 113 == 7 && r > 10 ? 5 : 0);
            round.detectors.push_back(judge_detector(id, "rfc2217://cabinet-" + std::to_string(d) + ":4001", reading,
                                                     ref, false, t));
        }
        return true;
    };
    Round last;
    double slowest_store = 0, stores = 0;
    const auto write_start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        Round round;
        if (!make_round(*h, r, round)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const auto store_start = std::chrono::steady_clock::now();
        if (!h->store(round, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const double s_store = seconds_since(store_start);
        slowest_store = std::max(slowest_store, s_store);
        stores += s_store;
        last = std::move(round);
    }
    const double write_s = seconds_since(write_start);
    h.reset();

    // The page of the last round, as survey --report makes it: the history
    // of each detector, then the page, then the file.
    const auto report_start = std::chrono::steady_clock::now();
    h = SurveyHistory::open(db, SurveyHistory::Access::read, error);
    std::vector<DetectorHistory> histories;
    if (!h || !h->histories(ids, histories, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double read_s = seconds_since(report_start);
    const std::string html = survey_report_html(last, histories);
    QFile out(QString::fromStdString(page));
    if (!out.open(QIODevice::WriteOnly) || out.write(html.data(), static_cast<qint64>(html.size())) < 0) return 1;
    out.close();
    const double report_s = seconds_since(report_start);
    h.reset();

    // Several machines' rounds of the whole fleet at once.
    std::vector<std::string> failures(static_cast<std::size_t>(writers));
    std::vector<double> took(static_cast<std::size_t>(writers));
    const auto together = std::chrono::steady_clock::now();
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                std::string e;
                auto mine = SurveyHistory::open(db, SurveyHistory::Access::write, e);
                Round round;
                round.started_utc = first.addDays(7 * rounds).toString(Qt::ISODate).toStdString();
                round.tool_version = "bench";
                for (const DetectorSurvey& d : last.detectors) round.detectors.push_back(d);
                const auto t0 = std::chrono::steady_clock::now();
                if (!mine || !mine->store(round, e)) failures[static_cast<std::size_t>(w)] = e;
                took[static_cast<std::size_t>(w)] = seconds_since(t0);
            });
        for (std::thread& th : threads) th.join();
    }
    const double together_s = seconds_since(together);
    int failed = 0;
    for (const std::string& f : failures)
        if (!f.empty()) {
            ++failed;
            std::fprintf(stderr, "a writer failed: %s\n", f.c_str());
        }

    std::printf("detectors %d, rounds %d, %s\n", detectors, rounds, team ? "team database" : "history file");
    if (!team)
        std::printf("history file: %.1f MB (%lld bytes)\n", QFileInfo(QString::fromStdString(db)).size() / 1e6,
                    static_cast<long long>(QFileInfo(QString::fromStdString(db)).size()));
    std::printf("writing all rounds: %.1f s (%.2f s a round; its store %.3f s on average, %.3f s the slowest)\n",
                write_s, write_s / rounds, stores / rounds, slowest_store);
    std::printf("report: %.2f s (histories read in %.2f s), page %.1f MB\n", report_s, read_s, html.size() / 1e6);
    std::printf("%d writers at once: %.2f s in all, the slowest store %.2f s, %d failed\n", writers, together_s,
                *std::max_element(took.begin(), took.end()), failed);
    if (failed) return 1;
    return 0;
}
