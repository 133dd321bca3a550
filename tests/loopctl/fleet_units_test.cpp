// The pieces of a run on many detectors that need no detector: the ports
// file, --jobs and the names of the files a capture writes.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "tools/loopctl/args.h"
#include "tools/loopctl/fleet.h"

namespace {

TEST(FleetPorts, FileListsOnePortALineWithComments) {
    const QByteArray text = "# corridor A\n"
                            "/dev/ttyUSB0\n"
                            "\n"
                            "   rfc2217://10.0.0.5:4001   # cabinet 12\r\n"
                            "\t\n"
                            "#/dev/ttyUSB9\n"
                            "COM3";
    EXPECT_EQ(parse_port_list(text), (std::vector<std::string>{"/dev/ttyUSB0", "rfc2217://10.0.0.5:4001", "COM3"}));
    EXPECT_TRUE(parse_port_list("# nothing but comments\n\n").empty());
}

TEST(FleetPorts, JobsIsAWholeNumberInRange) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        // How many the open-file limit allows is asked later, of the system.
        {"1", 1},        {"64", 64},          {"1025", 1025},       {"1000000", 1000000},
        {"0", std::nullopt}, {"1000001", std::nullopt}, {"01000000", std::nullopt},
        {"", std::nullopt}, {"-1", std::nullopt}, {"+4", std::nullopt}, {"4x", std::nullopt}, {"2.5", std::nullopt},
        {"99999999999", std::nullopt}, {" 4", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        std::string error;
        EXPECT_EQ(jobs_option(text, error), want) << '"' << text << '"';
        EXPECT_EQ(error.empty(), want.has_value()) << '"' << text << '"';
    }
}

TEST(FleetPorts, CaptureFileNamesStayInTheFolderAndNeverMeet) {
    const std::vector<std::string> ports = {
        "/dev/ttyUSB0",
        "_dev_ttyUSB0",             // the same name once reduced
        "/DEV/TTYUSB0",             // differs from the first only by case
        "rfc2217://10.0.0.5:4001",
        "../../etc/passwd",
        "..",
        "C:\\Windows\\system32",
        std::string("a\0b", 3),     // a NUL inside a name read from a file
        "IM_VEH_WAVE",
        std::string(300, 'x'),
        std::string(300, 'x') + "y",  // the same once cut to length
    };
    const std::vector<std::string> names = capture_file_names(ports);
    ASSERT_EQ(names.size(), ports.size());
    EXPECT_EQ(names[0], "IM_VEH_WAVE__dev_ttyUSB0.DAT");
    EXPECT_EQ(names[1], "IM_VEH_WAVE__dev_ttyUSB0-2.DAT");
    EXPECT_EQ(names[3], "IM_VEH_WAVE_rfc2217___10.0.0.5_4001.DAT");
    std::set<std::string> lower;
    for (const std::string& n : names) {
        EXPECT_EQ(n.find_first_of(std::string("/\\:\0", 4)), std::string::npos) << n;
        EXPECT_TRUE(n.rfind("IM_VEH_WAVE_", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".DAT") << n;
        EXPECT_LE(n.size(), 255u) << n;
        std::string l = n;
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(lower.insert(l).second) << "met: " << n;
    }
}

}  // namespace
