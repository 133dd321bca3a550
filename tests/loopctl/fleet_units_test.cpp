// The pieces of a run on many detectors that need no detector: the ports
// file, --jobs and the names of the files a capture writes.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "tools/loopctl/args.h"
#include "tools/loopctl/fleet.h"
#include "tools/loopctl/input_file.h"

#include <QFile>
#include <QTemporaryDir>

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

// The same list as Notepad, PowerShell 5, an old Mac editor or a Unix
// editor writes it: every line is a line, and the mark is no port.
TEST(FleetPorts, FileAsEditorsWriteIt) {
    const std::vector<std::pair<std::string, std::string>> want = {{"/dev/ttyUSB0", "north-12"}, {"COM3", ""}};
    for (const char* bom : {"", "\xEF\xBB\xBF"}) {
        for (const char* end : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::string(*bom ? "BOM, " : "") + (end[0] == '\n' ? "LF" : end[1] ? "CR LF" : "CR"));
            const QByteArray text = QByteArray(bom) + "# corridor" + end + "/dev/ttyUSB0  north-12" + end + end +
                                    "COM3 # cabinet" + end;
            QTemporaryDir dir;
            QFile f(dir.filePath("ports.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
            f.close();
            std::string error;
            const auto read = read_small_file(f.fileName().toStdString(), error);
            ASSERT_TRUE(read) << error;
            std::vector<std::pair<std::string, std::string>> got;
            for (const PortEntry& e : parse_port_entries(*read, error)) got.emplace_back(e.port, e.label);
            EXPECT_EQ(error, "");
            EXPECT_EQ(got, want);
        }
    }
    // The last line needs no end.
    EXPECT_EQ(text_lines("a\rb\r\nc\n\nd"), (std::vector<QByteArray>{"a", "b", "c", "", "d"}));
}

// A label is printed and kept: one with a control character in it is
// refused, naming its line and the character. Other text passes as it is.
TEST(FleetPorts, AControlCharacterInAPortOrLabelRefusesTheFile) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/a north\x1b[H\x1b[2J", "line 2: the label holds a control character (\\x1b)"},
        {"/dev/a \x1b]0;owned\x07", "line 2: the label holds a control character (\\x1b)"},
        {"/dev/a ok\b\bfault", "line 2: the label holds a control character (\\x08)"},
        {"/dev/a north\0south"s, "line 2: the label holds a control character (\\0)"},
        {"/dev/a north\tsouth", "line 2: the label holds a control character (\\t)"},
        {"/dev/a \xc2\x9b" "2J", "line 2: the label holds a control character (\\u009b)"},
        {"/dev/\x7f", "line 2: the port name holds a control character (\\x7f)"},
        // In a comment it is nobody's name.
        {"/dev/a north # \x1b[2J", ""},
        // Not a control character: shown as it is, or replaced, when printed.
        {"/dev/a Z\xc3\xbcrich-\xe5\x8c\x97", ""},
        {"/dev/a \xff\xfe", ""},
    };
    for (const auto& [line, message] : cases) {
        std::string error;
        const auto entries = parse_port_entries(QByteArray::fromStdString("/dev/first\n" + line + "\n/dev/last\n"), error);
        EXPECT_EQ(error, message) << line;
        EXPECT_EQ(entries.size(), message.empty() ? 3u : 0u) << line;
    }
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
