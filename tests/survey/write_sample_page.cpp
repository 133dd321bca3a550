// Writes the page of a sample round, for the browser test, the screenshot in
// docs/ and the browser's load time on a big fleet:
//   survey_report_sample OUT.html                         six detectors, eight rounds
//   survey_report_sample --fleet DETECTORS ROUNDS OUT.html
//   survey_report_sample --hostile OUT.html               labels and texts that are markup
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "survey/sample_round.h"
#include "survey/report.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: survey_report_sample [--fleet DETECTORS ROUNDS | --hostile] OUT.html\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<DetectorHistory> histories;
    Round round;
    const char* out = nullptr;
    if (argc == 2) {
        round = sample::small_round(histories);
        out = argv[1];
    } else if (argc == 3 && std::strcmp(argv[1], "--hostile") == 0) {
        round = sample::small_round(histories);
        // Every text that comes from outside, as markup.
        DetectorSurvey& d = round.detectors.front();
        d.id = histories.front().id = "<script>alert(1)</script>\"&'";
        d.version = "<img src=x onerror=alert(2)>";
        round.detectors[4].error = "</td></tr></table><b id=\"injected\">x</b>";
        round.detectors[3].parameter_changes.push_back({"<i id=\"field\">", "\"<u>\"", "'</code>'", "expect"});
        round.tool_version = "<style>body{display:none}</style>";
        out = argv[2];
    } else if (argc == 5 && std::strcmp(argv[1], "--fleet") == 0) {
        const int detectors = std::atoi(argv[2]), rounds = std::atoi(argv[3]);
        if (detectors < 1 || rounds < 1) return usage();
        round = sample::fleet_round(detectors, rounds, histories);
        out = argv[4];
    } else {
        return usage();
    }
    const std::string page = survey_report_html(round, histories);
    std::ofstream f(out, std::ios::binary);
    f << page;
    f.close();
    if (!f) {
        std::fprintf(stderr, "survey_report_sample: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
