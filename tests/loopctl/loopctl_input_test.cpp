// loopctl's input files as people's editors write them, and its text output
// when a name, a label or a file holds what a terminal would obey: each as a
// user runs it, judged by the exit status and the bytes printed.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/loopctl_process.h"
#include "support/sim_process.h"
#include "tools/loopctl/rx_record.h"
#include "survey/output.h"

namespace {

using namespace loopctl_test;

struct LineEnd {
    const char* name;
    const char* text;
};
constexpr LineEnd kLineEnds[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};
constexpr const char* kBom = "\xEF\xBB\xBF";

// `lines`, each ended by `end`, after a byte-order mark when `bom`.
QByteArray file_text(const QList<QByteArray>& lines, const char* end, bool bom) {
    QByteArray t = bom ? QByteArray(kBom) : QByteArray();
    for (const QByteArray& l : lines) t += l + end;
    return t;
}

QString put(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QLatin1String(name)));
    write_file(f, bytes);
    return f.fileName();
}

// Nothing a terminal would take as a command: no control byte but LF.
bool only_text(const QByteArray& out) {
    for (const char c : out)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return false;
    return true;
}

TEST(LoopctlInput, ParameterAndPortFilesAsEditorsWriteThem) {
    Sim sim({"--no-events"});
    QTemporaryDir dir;
#ifdef _WIN32
    const QByteArray missing = "COM98";
#else
    const QByteArray missing = "/dev/loopctl-no-such-port";
#endif
    for (const bool bom : {false, true}) {
        for (const LineEnd& end : kLineEnds) {
            SCOPED_TRACE(std::string(bom ? "BOM, " : "") + end.name);
            const QString params = put(dir, "p.json",
                                       file_text({"{", " \"general\": {", "  \"offset\": 40,", "  \"range\": 15", " }", "}"},
                                                 end.text, bom));
            const Result dry = loopctl({"--port", sim.pty, "params", "set", "--dry-run", params});
            EXPECT_EQ(dry.code, 0) << dry.err.toStdString();
            EXPECT_EQ(dry.out, QString::fromUtf8("general.offset: 30 \u2192 40\n"
                                                 "1 of 2 field(s) would change; nothing was written\n"));
            // Two detectors on two lines: both are there, and the mark is
            // no third one.
            const QString ports = put(dir, "ports.txt",
                                      file_text({"# corridor A", sim.pty.toUtf8() + "  north-12", missing}, end.text, bom));
            const Result p = loopctl({"--ports", ports, "ports"});
            EXPECT_EQ(p.code, 3) << p.err.toStdString();
            EXPECT_EQ(p.out, sim.pty + ": opens\n1 of 2 detectors: ok\n");
            EXPECT_TRUE(p.err.startsWith("loopctl: " + QString::fromUtf8(missing) + ": cannot open")) << p.err.toStdString();
        }
    }
}

// A file that names one key twice would be read as its last value: it is
// refused, with the key and both lines, and nothing is sent.
TEST(LoopctlInput, AKeyGivenTwiceRefusesTheFileBeforeAnythingIsSent) {
    struct Case {
        QList<QByteArray> lines;
        const char* message;
    };
    const Case cases[] = {
        {{R"({"general":{"offset":25},"general":{"range":12}})"}, "line 1: general is given twice (first on line 1)"},
        {{"{", R"( "general": {"offset": 25,)", R"(              "offset": 35}})"},
         "line 3: general.offset is given twice (first on line 2)"},
        {{"{", R"( "loop_pairs": {"L1+L2": {"lane_no": 2},)", R"(                "L1+L2": {"lane_no": 3}}})"},
         "line 3: loop_pairs.L1+L2 is given twice (first on line 2)"},
    };
    Sim sim({"--no-events"});
    QTemporaryDir dir;
    for (const Case& c : cases) {
        for (const LineEnd& end : kLineEnds) {
            SCOPED_TRACE(std::string(c.message) + ", " + end.name);
            const QString f = put(dir, "dup.json", file_text(c.lines, end.text, false));
            const QString want = "loopctl: " + f + ": " + QLatin1String(c.message) + "\n";
            const Result set = loopctl({"--port", sim.pty, "params", "set", f});
            EXPECT_EQ(set.code, 7);
            EXPECT_EQ(set.err, want);
            const Result survey =
                loopctl({"--port", sim.pty, "survey", "--db", dir.filePath("h.sqlite"), "--expect", f});
            EXPECT_EQ(survey.code, 7);
            EXPECT_EQ(survey.err, want);
            EXPECT_EQ(survey.out, QString());
        }
    }
    sim.stop();
    EXPECT_EQ(sim.stat("connects"), 0);
    EXPECT_EQ(sim.stat("commands_received"), 0);
}

// A label with a control character is refused with its line; one that is
// merely not ASCII is printed as it is, and one of broken UTF-8 with the
// replacement character, byte for byte.
TEST(LoopctlInput, LabelsReachTheTerminalAsText) {
    QTemporaryDir dir;
    const QByteArray fffd = "\xEF\xBF\xBD";
    for (const QByteArray& label : {QByteArray("north\x1b[H\x1b[2J"), QByteArray("\x1b]0;owned\x07"),
                                    QByteArray("ok\b\b\bfault"), QByteArray("north\0south", 11)}) {
        const QString f = put(dir, "ports.txt", "/dev/a north-1\n/dev/b " + label + "\n");
        const Result r = loopctl({"--ports", f, "survey", "--db", dir.filePath("h.sqlite")});
        EXPECT_EQ(r.code, 7);
        const QByteArray shown = label.contains('\0') ? "\\0" : label.contains('\x1b') ? "\\x1b" : "\\x08";
        EXPECT_EQ(r.err_bytes, "loopctl: " + f.toUtf8() + ": line 2: the label holds a control character (" + shown + ")\n");
        EXPECT_EQ(r.out_bytes, "");
    }

#ifdef _WIN32
    const QByteArray a = "COM97", b = "COM98";
#else
    const QByteArray a = "/dev/loopctl-no-such-port-1", b = "/dev/loopctl-no-such-port-2";
#endif
    const QString f = put(dir, "ports.txt", a + " Z\xc3\xbcrich-\xe5\x8c\x97\n" + b + " \xff\xfe-12\n");
    const QString db = dir.filePath("h.sqlite");
    const Result r = loopctl({"--ports", f, "survey", "--db", db});
    EXPECT_EQ(r.code, 8) << r.err.toStdString();
    const QList<QByteArray> lines = r.out_bytes.split('\n');
    ASSERT_GE(lines.size(), 3) << r.out_bytes.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Z\xc3\xbcrich-\xe5\x8c\x97 (" + a + "): unreachable: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(fffd + fffd + "-12 (" + b + "): unreachable: ")) << lines[1].toStdString();
    EXPECT_TRUE(only_text(r.out_bytes));
#ifndef _WIN32
    // (Windows hands loopctl its command line in the ANSI code page, which
    // has no room for the label: it cannot be named there.)
    const Result h = loopctl({"survey", "--db", db, "--history", QString::fromUtf8("Z\xc3\xbcrich-\xe5\x8c\x97")});
    EXPECT_EQ(h.code, 0) << h.err.toStdString();
    EXPECT_TRUE(h.out_bytes.startsWith("Z\xc3\xbcrich-\xe5\x8c\x97: 1 round(s)\n")) << h.out_bytes.toStdString();
#endif
}

// The files loopctl wrote, after an editor: a waveform file for view and a
// recording for replay read as they were.
TEST(LoopctlInput, WaveformFilesAndRecordingsAsEditorsWriteThem) {
    QTemporaryDir dir;
    QByteArray first;
    for (int i = 0; i < 1000; ++i) first += "1&" + QByteArray::number(100 + i % 300) + "&0&0&0&0&0&0&0 ";
    for (const bool bom : {false, true}) {
        for (const LineEnd& end : kLineEnds) {
            SCOPED_TRACE(std::string(bom ? "BOM, " : "") + end.name);
            const QString wave =
                put(dir, "w.DAT", file_text({first, "2&0&500&0&0&0&0&0&0 2&0&510&0&0&0&0&0&0 "}, end.text, bom));
            const Result r = loopctl({"view", wave, "--out", dir.filePath("page.png")});
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(r.out, QStringLiteral("%1: line 1, records 1 to 926 of 1000\n"
                                            "%2: line 1, records 927 to 1000 of 1000\n"
                                            "%3: line 2, records 1 to 2 of 2\n")
                                 .arg(dir.filePath("page-1.png"), dir.filePath("page-2.png"), dir.filePath("page-3.png")));

            const QString rec = put(dir, "r.rec", file_text({kRecordHeader, "# from a test", "10 7e11", "", "25 ff00"},
                                                            end.text, bom));
            std::string error;
            const auto pieces = read_rx_record(rec, error);
            ASSERT_TRUE(pieces) << error;
            ASSERT_EQ(pieces->size(), 2u);
            EXPECT_EQ((*pieces)[0].t_us, 10);
            EXPECT_EQ((*pieces)[0].bytes, (std::vector<std::uint8_t>{0x7E, 0x11}));
            EXPECT_EQ((*pieces)[1].t_us, 25);
            EXPECT_EQ((*pieces)[1].bytes, (std::vector<std::uint8_t>{0xFF, 0x00}));
        }
    }
}

// A spreadsheet cell holds no NUL, ESC or line break: each row stays one
// line, and the label is readable in it.
TEST(LoopctlInput, CsvCellsHoldNoControlCharacter) {
    Round r;
    r.started_utc = "2027-01-04T04:00:00Z";
    DetectorSurvey d;
    d.id = std::string("north\0\x1b[2J\r\n=1+1", 16);
    d.port = "/dev/a";
    d.error = "cannot open: \x1b]0;owned\x07";
    r.detectors.push_back(d);
    const std::string csv = survey_csv(r);
    EXPECT_NE(csv.find(",north\\0\\x1b[2J\\r\\n=1+1,/dev/a,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",cannot open: \\x1b]0;owned\\x07,"), std::string::npos) << csv;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const auto c = static_cast<unsigned char>(csv[i]);
        if (c == '\r') {
            EXPECT_EQ(csv[i + 1], '\n') << i;
            ++rows;
            ++i;
            continue;
        }
        EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << i << " of\n" << csv;
    }
    EXPECT_EQ(rows, 2u);
}

#ifndef _WIN32
// Names from the command line, and what a history holds of them, in the
// survey, its history and the errors of any command. (Windows passes its
// command line as UTF-16, so it carries no broken UTF-8 to begin with.)
TEST(LoopctlInput, HostileNamesArePrintedEscapedByteForByte) {
    QTemporaryDir dir;
    const QString db = dir.filePath("h.sqlite");
    const QByteArray wipe = "\x1b[H\x1b[2J", title = "\x1b]0;owned\x07", over = "fault\rok\b\b", broken = "\xff\xfe-\xc3\xbc";
    QStringList args;
    for (const QByteArray& n : {wipe, title, over, broken}) args << "--port" << QString::fromLocal8Bit(n);
    const Result r = loopctl(args + QStringList{"survey", "--db", db});
    EXPECT_EQ(r.code, 8);
    const QList<QByteArray> lines = r.out_bytes.split('\n');
    ASSERT_EQ(lines.size(), 6) << r.out_bytes.toStdString();
    EXPECT_TRUE(lines[0].startsWith("\\x1b[H\\x1b[2J: unreachable: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("\\x1b]0;owned\\x07: unreachable: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("fault\\rok\\x08\\x08: unreachable: ")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("\xEF\xBF\xBD\xEF\xBF\xBD-\xc3\xbc: unreachable: ")) << lines[3].toStdString();
    EXPECT_EQ(lines[4], "4 detector(s): 0 ok, 0 warning, 0 fault, 0 partial, 0 no_answer, 4 unreachable, 0 incompatible, 0 busy; 4 need(s) a visit");
    EXPECT_TRUE(only_text(r.out_bytes));

    const Result h = loopctl({"survey", "--db", db, "--history", QString::fromLocal8Bit(wipe)});
    EXPECT_EQ(h.code, 0) << h.err.toStdString();
    EXPECT_TRUE(h.out_bytes.startsWith("\\x1b[H\\x1b[2J: 1 round(s)\n")) << h.out_bytes.toStdString();
    EXPECT_TRUE(h.out_bytes.endsWith("    cannot open \\x1b[H\\x1b[2J: not a serial port name\n"))
        << h.out_bytes.toStdString();
    EXPECT_TRUE(only_text(h.out_bytes));

    const Result v = loopctl({"--port", QString::fromLocal8Bit(title), "version"});
    EXPECT_EQ(v.code, 3);
    EXPECT_EQ(v.err_bytes, "loopctl: cannot open \\x1b]0;owned\\x07: not a serial port name\n");
    const Result u = loopctl({"--port", "/dev/null", QString::fromLocal8Bit(wipe)});
    EXPECT_EQ(u.code, 2);
    EXPECT_EQ(u.err_bytes, "loopctl: unknown command \\x1b[H\\x1b[2J\nTry 'loopctl --help'.\n");
}
#endif

}  // namespace
