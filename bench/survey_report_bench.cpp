// The page of a maintenance round for a big fleet: 1,000 detectors, each
// with a year of weekly rounds (52) in the database. Budget: 2 s to write
// it (see the summary table of loop_bench.cpp); the page's size is
// reported as page_bytes.
#include <benchmark/benchmark.h>

#include "survey/sample_round.h"
#include "survey/report.h"

namespace {

void BM_SurveyReport(benchmark::State& state) {
    std::vector<DetectorHistory> histories;
    const Round round = sample::fleet_round(1000, 52, histories);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string page = survey_report_html(round, histories);
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SurveyReport)->Unit(benchmark::kMillisecond);

}  // namespace
