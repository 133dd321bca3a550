// loopctl against the detector simulator on a pseudo-terminal: every
// command as a user runs it, as a separate process, judged by its exit
// status, its output and what the simulator saw.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "link/port_list.h"
#include "loopclient_version.h"
#include "support/child_process.h"
#include "support/ser2net_process.h"
#include "support/sim_process.h"
#include "support/loopctl_process.h"
#include "tools/loopctl/rx_record.h"

namespace {

using namespace loopctl_test;



// The only waveform file below `dir` (in its day folder).
QString wave_file_in(const QString& dir) {
    // The name filter is exact, so files with a port in their name, as a run on many detectors
    // writes them, are not found. The first match is returned, or a null string when there is
    // none; the callers test for that with isEmpty().
    QDirIterator it(dir, {"IM_VEH_WAVE.DAT"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}
// Gives one string per sample record. Splitting at any whitespace also swallows the CR LF between
// saves, so the records of several saves come as one list. A file without the closing space and CR
// LF fails the test, but its records are still returned for comparison.
QStringList records_of(const QString& wave_file) {
    QString text = QString::fromLatin1(read_all(wave_file));
    EXPECT_TRUE(text.endsWith(QLatin1String(" \r\n")));
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// A port name that passes the name test but names no device.
#ifdef _WIN32
const QString kMissingPort = QStringLiteral("COM99");
#else
const QString kMissingPort = QStringLiteral("/dev/loopctl-no-such-port");
#endif

// ---- queries ---------------------------------------------------------------------------

TEST(LoopctlQueries, VersionFrequencyAndPorts) {
    // The three runs that name this port share one simulator, so its command counter adds up over
    // them; the count further down depends on that.
    Sim sim({"--no-events"});
    const Result v = loopctl({"--port", sim.pty, "version"});
    EXPECT_EQ(v.code, 0) << v.err.toStdString();
    EXPECT_EQ(v.out, QStringLiteral("Software version: 24.5.13.2.130.162\n"));

    const Result vj = loopctl({"--port", sim.pty, "--json", "version"});
    EXPECT_EQ(json_of(vj).value("version").toArray(), (QJsonArray{24, 5, 13, 2, 130, 162}));
    EXPECT_TRUE(json_of(vj).value("compatible").toBool());

    const Result f = loopctl({"--port", sim.pty, "frequency", "--json"});
    ASSERT_EQ(f.code, 0) << f.err.toStdString();
    const QJsonObject hz = json_of(f).value("frequency_hz").toObject();
    const QString text = json_of(f).value("text").toString();
    EXPECT_TRUE(text.startsWith(QLatin1String("Loop frequency(CH1--4): CH1--"))) << text.toStdString();
    for (int ch = 1; ch <= 8; ++ch) {
        // A channel missing from the JSON reads as 0, which the range check below rejects.
        const int value = hz.value(QStringLiteral("CH%1").arg(ch)).toInt();
        // The numbers are the ones the window's text shows, and the loops'.
        EXPECT_TRUE(text.contains(QStringLiteral("CH%1--%2Hz").arg(ch).arg(value))) << ch;
        // Channel 1 is expected near 40000 Hz and channel 8 near 40000 + 2000 * 7 = 54000 Hz. The
        // tolerance of 200 is a tenth of the step between neighbours, so two swapped channels
        // fail.
        EXPECT_NEAR(value, 40000 + 2000 * (ch - 1), 200) << ch;
    }
    // Each version is one query; the frequency is the version check and
    // its own request.
    EXPECT_TRUE(wait_for([&] { return sim.stat("commands_received") >= 4; }));
    // One query for each of the two versions and two for the frequency: 1 + 1 + 2. The wait above
    // is content with four or more; this line fails if a further one was counted.
    EXPECT_EQ(sim.stat("commands_received"), 4);

    // Needs no detector. The expected list is read from the same machine by this process, so the
    // check holds whatever ports the machine has, including none.
    const Result p = loopctl({"ports", "--json"});
    EXPECT_EQ(p.code, 0);
    QStringList listed;
    for (const QJsonValue& n : QJsonDocument::fromJson(p.out.toUtf8()).array()) listed << n.toString();
    EXPECT_EQ(listed, serial_port_names());
}

// Depends on the layout of the help: an entry starts with two spaces, the command and a space, and
// its continuation lines are indented by at least seven spaces. A change of that layout has to be
// followed here.
TEST(LoopctlQueries, HelpNamesWhatIsPosixOnly) {
    const Result h = loopctl({"--help"});
    ASSERT_EQ(h.code, 0);
    // Each command's entry runs to the next line that starts a command.
    const QStringList lines = h.out.split('\n');
    for (const QString cmd : {"ports", "version", "frequency", "params get", "params set", "capture", "view", "record",
                              "replay"}) {
        QString entry;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The space after the name makes the whole name match and not just its beginning.
            if (!lines[i].startsWith("  " + cmd + " ")) continue;
            entry = lines[i];
            while (++i < lines.size() && lines[i].startsWith("       ")) entry += lines[i];
            // Only the first entry of that name is taken. Its lines were joined with their
            // indentation, so "POSIX only" has to stand unbroken on one line to be found.
            break;
        }
        // Without this a command missing from the help would pass: an empty entry does not contain
        // "POSIX only", which is just what the check below wants of most commands.
        ASSERT_FALSE(entry.isEmpty()) << cmd.toStdString();
        // Compares two truth values, so it fails both when record or replay lacks the remark and
        // when another command carries it.
        EXPECT_EQ(entry.contains("POSIX only"), cmd == "record" || cmd == "replay") << entry.toStdString();
    }
}

// ---- parameters ------------------------------------------------------------------------

TEST(LoopctlNetwork, QueriesADetectorBehindADeviceServer) {
    // Both forms of address must give the same answers; they differ in whether the client can set
    // the speed of the line behind the server.
    for (const Ser2net::Mode mode : {Ser2net::Mode::rfc2217, Ser2net::Mode::raw}) {
        QTemporaryDir files{sim_temp_template()};
        const QString speed = files.filePath("speed");
        Sim sim({"--no-events", "--line-speed", speed});
        // The server holds the simulator's device and loopctl is given the server's address. Being
        // declared after the simulator, the server is destroyed first, while the device still
        // exists.
        Ser2net server(mode, sim.proc.device, sim.dir.path());
        ASSERT_TRUE(server.start());
        // 9600 is chosen to differ from the server's own 115200, so that a 9600 among the recorded
        // speeds shows that the client's request reached the line.
        const Result v = loopctl({"--port", server.url, "--baud", "9600", "version"}, sim.dir.path());
        EXPECT_EQ(v.code, 0) << v.err.toStdString();
        EXPECT_EQ(v.out, QStringLiteral("Software version: 24.5.13.2.130.162\n"));
        const Result p = loopctl({"--port", server.url, "--json", "params", "get"});
        EXPECT_EQ(p.code, 0) << p.err.toStdString();
        EXPECT_EQ(json_of(p).value("general").toObject().value("offset").toInt(), 30);
        // Only the telnet form sets the line; raw mode leaves the server's 115200.
        const QList<QByteArray> rates = read_all(speed).split('\n');
        // An equality, so it demands 9600 in the telnet form and equally its absence in raw mode,
        // where --baud must not reach the line.
        EXPECT_EQ(rates.contains("9600"), mode == Ser2net::Mode::rfc2217) << read_all(speed).toStdString();
        EXPECT_TRUE(rates.contains("115200"));
    }
    {
        // A raw port named as a telnet one: the command may still get
        // through, and stderr says what is most likely wrong.
        Sim sim({"--no-events"});
        Ser2net server(Ser2net::Mode::raw, sim.proc.device, sim.dir.path());
        ASSERT_TRUE(server.start());
        // Host and port are put together by hand because server.url carries the form that suits
        // the raw server, and this case needs the wrong one.
        const QString where = QStringLiteral("127.0.0.1:%1").arg(server.port);
        const Result v = loopctl({"--port", "rfc2217://" + where, "version"}, sim.dir.path());
        // The exit status is deliberately not checked, since the command may end either way; the
        // hint on stderr has to appear in both cases.
        EXPECT_TRUE(v.err.contains("loopctl: no RFC 2217 answer from " + where +
                                   ": if it is a raw TCP port, use tcp://\n"))
            << v.err.toStdString();
    }
    // Nothing listens on this port, so the connection is refused at once. The status is 3, the
    // same as for a serial port that cannot be opened.
    const int closed = free_loopback_port();
    const Result r = loopctl({"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(closed), "version"});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("127.0.0.1:%1: Connection refused").arg(closed))) << r.err.toStdString();
}

TEST(LoopctlParams, GetShowsWhatTheDetectorHolds) {
    Sim sim({"--no-events"});
    const Result r = loopctl({"--port", sim.pty, "params", "get", "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject o = json_of(r);
    // g counts the pairs: g = 0 is L1+L2 and g = 3 is L7+L8, with lane 4, loop lengths 23,
    // distance 43 and speed threshold 130. Every pair has values of its own, so pairs read in the
    // wrong order fail. Whole objects are compared, which also catches a missing or an extra
    // field.
    for (int g = 0; g < 4; ++g) {
        const QJsonObject pair = o["loop_pairs"][QStringLiteral("L%1+L%2").arg(2 * g + 1).arg(2 * g + 2)].toObject();
        EXPECT_EQ(pair, (QJsonObject{{"direction_no", g + 1}, {"lane_no", g + 1}, {"front_loop_len_dm", 20 + g},
                                     {"rear_loop_len_dm", 20 + g}, {"loop_distance_dm", 40 + g},
                                     {"speeding_th_kmh", 100 + 10 * g}}))
            << g;
    }
    EXPECT_EQ(o["general"].toObject(),
              (QJsonObject{{"output_delay_time_x10ms", 5}, {"pulse_width", 2}, {"offset", 30}, {"range", 15},
                           {"amplitude", 6}, {"ratio", 9}, {"output_setting", "NO"},
                           {"presence_output_mode", "Normal"}, {"leave_interval_time_x10ms", 4},
                           {"loop_mode", "Dual loops"}, {"speeding_detection", false},
                           {"rs485_data_output", "Enable"}}));

    // The text form puts a field on a row with one column per pair, so the distances 40 + g appear
    // side by side.
    const Result t = loopctl({"--port", sim.pty, "params", "get"});
    EXPECT_EQ(t.code, 0);
    EXPECT_TRUE(t.out.contains(QRegularExpression(QStringLiteral("Loop distance \\(dm\\) +40 +41 +42 +43\n"))))
        << t.out.toStdString();
}

TEST(LoopctlParams, SetWritesReadsBackAndKeepsWhatTheFileLeavesOut) {
    Sim sim({"--no-events"});
    QTemporaryDir dir;
    QFile f(dir.filePath("p.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The speed threshold is written as a string on purpose: for this field "90" is accepted like
    // 90, whereas a string for lane_no or offset is a type error, as InvalidFieldSendsNothing
    // shows.
    f.write(R"({"loop_pairs": {"L5+L6": {"lane_no": 7, "speeding_th_kmh": "90"}},
               "general": {"offset": 64, "output_setting": "NC", "speeding_detection": true}})");
    // QFile buffers what it writes. Without the close, loopctl, a separate process, could find the
    // file empty or incomplete.
    f.close();
    const Result r = loopctl({"--port", sim.pty, "params", "set", f.fileName()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A good write reports its fields on lines such as "= general.offset 64"; the mark "! " must
    // not turn up for any field.
    EXPECT_FALSE(r.out.contains(QLatin1String("! "))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("= general.offset 64")));

    // A second process asks the detector again, so the values below are what the detector holds
    // and not what the writing run believed.
    const QJsonObject now = json_of(loopctl({"--port", sim.pty, "params", "get", "--json"}));
    const QJsonObject l56 = now["loop_pairs"]["L5+L6"].toObject();
    EXPECT_EQ(l56["lane_no"].toInt(), 7);
    EXPECT_EQ(l56["speeding_th_kmh"].toInt(), 90);
    // L5+L6 is the third pair, so its untouched length is the starting value 20 + 2.
    EXPECT_EQ(l56["front_loop_len_dm"].toInt(), 22);  // not in the file: kept
    EXPECT_EQ(now["general"]["offset"].toInt(), 64);
    EXPECT_EQ(now["general"]["output_setting"].toString(), "NC");
    EXPECT_EQ(now["general"]["range"].toInt(), 15);  // kept
    EXPECT_TRUE(now["general"]["speeding_detection"].toBool());
}

// ---- a read asked again, a write never -------------------------------------------------

// A detector whose first answers of some kinds are lost on the line: each
// read is asked again, up to three times in all; the commands it sends say
// how often.
TEST(LoopctlRetries, AReadThatGetsNoAnswerIsAskedAgain) {
    struct Case {
        const char* name;
        QStringList sim_args;
        QStringList command;
        int code;
        long long commands;  // requests the detector received
    };
    const Case cases[] = {
        // The version check lost once, then the frequency query once:
        // three tries of version and frequency.
        {"frequency", {"--drop-answer", "17=1", "--drop-answer", "51=1"}, {"frequency"}, 0, 1 + 2 + 2},
        // The loop-pair block lost once: asked again behind a new check.
        {"params get", {"--drop-answer", "36=1"}, {"params", "get"}, 0, 2 + 2 + 2},
        // Lost three times: the third try is the last.
        {"version, never answered", {"--drop-answer", "17=3"}, {"version"}, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(QStringList{"--no-events"} + c.sim_args);
        const Result r = loopctl(QStringList{"--port", sim.pty} + c.command);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        if (c.code == 4) EXPECT_EQ(r.err, QStringLiteral("loopctl: time-out: the detector did not answer\n"));
        else EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        sim.stop();
        EXPECT_EQ(sim.stat("commands_received"), c.commands);
    }
}

// A write whose answer is lost is not sent again, though the detector stored
// it: the read-back shows what it holds, and says the write took.
TEST(LoopctlRetries, AWriteIsNeverSentTwiceAndTheReadBackTells) {
    struct Case {
        const char* name;
        const char* json;
        int code;
        const char* err;
    };
    const Case cases[] = {
        {"stored", R"({"general": {"offset": 64}})", 0,
         "loopctl: the detector did not answer a write; the read-back shows it holds the file\n"},
        // The loop pairs' write has no answer lost; the general one does,
        // and the detector held the file's value already.
        {"both blocks", R"({"general": {"offset": 30}, "loop_pairs": {"L1+L2": {"lane_no": 5}}})", 0,
         "loopctl: the detector did not answer a write; the read-back shows it holds the file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim({"--no-events", "--drop-answer", "41=1"});
        QTemporaryDir dir;
        QFile f(dir.filePath("p.json"));
        write_file(f, c.json);
        const Result r = loopctl({"--port", sim.pty, "params", "set", f.fileName()});
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(r.err, QString::fromLatin1(c.err));
        EXPECT_FALSE(r.out.contains(QLatin1String("! "))) << r.out.toStdString();
        const QJsonObject now = json_of(loopctl({"--port", sim.pty, "params", "get", "--json"}));
        EXPECT_EQ(now["general"]["offset"].toInt(), QJsonDocument::fromJson(c.json)["general"]["offset"].toInt());
        sim.stop();
        // Reads, a check and the write for each block, the reads again, and
        // the params get; the general write went out once.
        const long long writes = QString::fromLatin1(c.json).contains(QLatin1String("loop_pairs")) ? 2 : 1;
        EXPECT_EQ(sim.stat("commands_received"), 4 + 2 * writes + 4 + 4);
    }
}

TEST(LoopctlParams, DryRunReadsAndPrintsTheChangesAndWritesNothing) {
    Sim sim({"--no-events"});
    QTemporaryDir dir;
    QFile f(dir.filePath("p.json"));
    write_file(f, R"({"general": {"offset": 40, "range": 15, "loop_mode": "Single loop"},
                     "loop_pairs": {"L3+L4": {"lane_no": 8}}})");
    // The file names four fields, but range is 15 in the detector already. It counts among the
    // four and gets no line, hence "3 of 4".
    const Result r = loopctl({"--port", sim.pty, "params", "set", "--dry-run", f.fileName()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The whole output is compared, order included: the loop pair comes first although the file
    // names general first. The arrow is not an ASCII character, so the literal is read as UTF-8.
    EXPECT_EQ(r.out, QString::fromUtf8("loop_pairs.L3+L4.lane_no: 2 \u2192 8\n"
                                       "general.offset: 30 \u2192 40\n"
                                       "general.loop_mode: \"Dual loops\" \u2192 \"Single loop\"\n"
                                       "3 of 4 field(s) would change; nothing was written\n"));
    // Two reads, each after its version check; no write.
    sim.stop();
    // The simulator has stopped, so its count is final and needs no waiting. Two reads with a
    // version check each make 2 * 2 = 4, and a write would have raised it.
    EXPECT_EQ(sim.stat("commands_received"), 4);
    // No detector is left to answer at this point; the status 2 has to come from the arguments
    // alone.
    EXPECT_EQ(loopctl({"--port", sim.pty, "params", "get", "--dry-run"}).code, 2);
}

// A file with one invalid field is refused whole, with the field's path and
// what it may hold, and nothing reaches the detector.
TEST(LoopctlParams, InvalidFieldSendsNothing) {
    // `json` is the complete content of the file, and `message` a piece that stderr must contain.
    // The piece can leave out the end of a long message.
    struct Case {
        const char* json;
        const char* message;
    };
    // Numbers are taken just outside their range where there is one: 256 where 255 is the highest,
    // lane 9 of 8, ratio 16 of 15. The entry expecting "not JSON" lacks its closing brace.
    const Case cases[] = {
        {R"({"loop_pairs": {"L3+L4": {"rear_loop_len_dm": 256}}})",
         "loop_pairs.L3+L4.rear_loop_len_dm: the edit holds a whole number from 1 to 255"},
        {R"({"loop_pairs": {"L1+L2": {"front_loop_len_dm": "abc"}}})",
         "loop_pairs.L1+L2.front_loop_len_dm: the edit holds"},
        // Two invalid edits: the first in the window's order is named.
        {R"({"loop_pairs": {"L7+L8": {"loop_distance_dm": 0}, "L1+L2": {"speeding_th_kmh": -5}}})",
         "loop_pairs.L1+L2.speeding_th_kmh: the edit holds"},
        {R"({"loop_pairs": {"L1+L2": {"lane_no": 9}}})", "loop_pairs.L1+L2.lane_no: the list holds 1 to 8"},
        // A valid general block does not save a file with a bad loop pair.
        {R"({"general": {"offset": 50}, "loop_pairs": {"L1+L2": {"rear_loop_len_dm": 0}}})",
         "loop_pairs.L1+L2.rear_loop_len_dm: the edit holds"},
        {R"({"general": {"ratio": 16}})", "general.ratio: the list holds 5 to 15"},
        {R"({"general": {"loop_mode": "dual"}})", "general.loop_mode: one of \"Single loop\" and \"Dual loops\""},
        // A value of the wrong JSON type is named as such, with its path.
        {R"({"general": {"speeding_detection": 1}})",
         "general.speeding_detection: type error: expected true or false, found a number 1"},
        {R"({"general": {"offset": "25"}})", "general.offset: type error: expected a number, found a string \"25\""},
        {R"({"loop_pairs": {"L1+L2": {"lane_no": "2"}}})", "loop_pairs.L1+L2.lane_no: type error: expected a number"},
        {R"({"loop_pairs": {"L1+L2": {"front_loop_len_dm": null}}})",
         "loop_pairs.L1+L2.front_loop_len_dm: type error: expected a number, found null"},
        {R"({"general": {"loop_mode": 1}})", "general.loop_mode: type error: expected a string, found a number 1"},
        {R"({"general": {"offest": 20}})", "general.offest: unknown field"},
        {R"({"general": {"offset": 20},)", "not JSON"},
        {R"({})", "nothing to write: the file names no field of loop_pairs or general"},
        {R"({"general": {}})", "nothing to write: the file names no field of loop_pairs or general"},
        {R"({"general": {"rs485_data_output": "Disable"}})",
         "nothing to write: general.rs485_data_output is never written"},
    };
    // One simulator for all cases, because its counters have to cover every refused file for the
    // proof at the end to hold.
    Sim sim({"--no-events"});
    QTemporaryDir dir;
    for (const Case& c : cases) {
        QFile f(dir.filePath("bad.json"));
        write_file(f, c.json);
        const Result r = loopctl({"--port", sim.pty, "params", "set", f.fileName()});
        // 7 is the status for a file that cannot be used; a missing or damaged waveform file gives
        // the same.
        EXPECT_EQ(r.code, 7) << c.json;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        // The wording of the window's message box must not show through; loopctl describes the
        // error in its own words.
        EXPECT_FALSE(r.err.contains(QLatin1String("is incorrect,Please enter again!"))) << r.err.toStdString();
        // One line break means one line of message: a file with two bad fields still names a
        // single one.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    }
    // One good query afterwards: the simulator's counters then prove that
    // it is the only command that came, and the only connection.
    ASSERT_EQ(loopctl({"--port", sim.pty, "version"}).code, 0);
    ASSERT_TRUE(wait_for([&] { return sim.stat("commands_received") >= 1; }));
    // Exactly one command, the version query just made. A refused file that had sent even a
    // version check would have raised the count, and one connection shows that those runs did not
    // open the port either.
    EXPECT_EQ(sim.stat("commands_received"), 1);
    EXPECT_EQ(sim.stat("connects"), 1);
}

// ---- failures ----------------------------------------------------------------------------

TEST(LoopctlFailures, ExitStatusNamesTheCause) {
    // One way of failing: the simulator's switches, the command run against it, and what must and
    // must not be seen.
    struct Case {
        QStringList sim;
        QStringList args;  // after --port
        int code;
        const char* err;
        const char* box;  // the window's text for it, which loopctl does not print
    };
    QTemporaryDir dir;
    QFile f(dir.filePath("p.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"general": {"offset": 40}})");
    f.close();
    // Status 4 is a detector that does not answer, 5 one of the wrong kind, and 6 one that refuses
    // a write or will not stop streaming. The file given to params set is valid, so that its
    // failure comes from the detector and not from the file check with 7.
    const Case cases[] = {
        {{"--silent"}, {"version"}, 4, "time-out", "Serial port response timeout!"},
        {{"--incompatible"}, {"frequency"}, 5, "incompatible detector", "Please use the correct client software!"},
        {{"--incompatible"}, {"params", "get"}, 5, "incompatible detector", "Please use the correct client software!"},
        // The window shows the version of any detector; the status tells.
        {{"--incompatible"}, {"version"}, 5, "incompatible detector", "Please use the correct client software!"},
        {{"--refuse-e5"}, {"params", "set", f.fileName()}, 6, "refused by the detector (status 0xE5)",
         "Write FLASH error"},
        {{"--refuse-e1"}, {"params", "set", f.fileName()}, 6, "refused by the detector (status 0xE1)",
         "Data verification error"},
        // Told to stop, it streams on.
        {{"--stream", "--silent"}, {"version"}, 6, "the detector still streams waveforms",
         "Command cannot be executed while waveform output is active!"},
    };
    for (const Case& c : cases) {
        // A fresh simulator for each case, as its fault is fixed by the switches it is started
        // with.
        Sim sim(c.sim + QStringList{"--no-events"});
        const Result r = loopctl(QStringList{"--port", sim.pty} + c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << " " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.err))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String(c.box))) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    }
    // No simulator is involved here: the port itself is missing, which is told apart from a silent
    // detector by 3 instead of 4.
    const Result gone = loopctl({"--port", kMissingPort, "version"});
    EXPECT_EQ(gone.code, 3);
    EXPECT_TRUE(gone.err.startsWith(QLatin1String("loopctl: cannot open ") + kMissingPort + ": ")) << gone.err.toStdString();
    // The port is named once.
    EXPECT_EQ(gone.err.count(kMissingPort), 1) << gone.err.toStdString();
    EXPECT_EQ(loopctl({"version"}).code, 2);
    // The option --version reports loopctl's own version and needs no port, unlike the command
    // `version`, which asks the detector and is refused without one on the line above.
    const Result version = loopctl({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, QStringLiteral("loopctl " LOOPCLIENT_VERSION "\n"));
    // The missing --seconds is found before the port is looked at, so /dev/null is not reported as
    // a bad port.
    EXPECT_EQ(loopctl({"--port", "/dev/null", "capture"}).code, 2);
}

// A detector left streaming (by the window, or another tool) is stopped
// before a command that needs it quiet, and is left quiet.
TEST(LoopctlQuiet, QuietCommandsStopAStreamingDetectorFirst) {
    // The commands that need a quiet detector. Each gets a new simulator that streams from the
    // start, so that the stop sent for one does not help the next.
    const QStringList commands[] = {{"version"}, {"frequency"}, {"params", "get"}};
    for (const QStringList& cmd : commands) {
        Sim sim({"--stream", "--no-events"});
        const Result r = loopctl(QStringList{"--port", sim.pty} + cmd);
        EXPECT_EQ(r.code, 0) << cmd.join(' ').toStdString() << ": " << r.err.toStdString();
        // Stopping the stream is part of a normal run: no warning is printed about it.
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        // Both halves are needed: at least one stop arrived, and the output is really off. The
        // counters belong to another process, so they are polled and not read once.
        EXPECT_TRUE(wait_for([&] { return sim.stat("stops_received") >= 1 && sim.stat("streaming") == 0; }))
            << cmd.join(' ').toStdString();
    }
}

#ifndef _WIN32
// The port goes away under a command that would run for minutes: it ends at
// once with the port's status and says why. The cable is pulled with a
// signal to the simulator, which only a POSIX test can send.
TEST(LoopctlLoss, CaptureAndRecordEndAtOnceWhenThePortIsLost) {
    // The 600 seconds keep the commands from ending by themselves; an early end must then come
    // from the loss of the port.
    const QStringList commands[] = {{"capture", "--seconds", "600"}, {"record", "x.rec", "--seconds", "600"}};
    for (const QStringList& cmd : commands) {
        QTemporaryDir dir;
        // loopctl opens the port through this link, which the simulator sets up, and not through
        // the pseudo-terminal's own name.
        const QString link = dir.filePath("ttyDET");
        Sim sim({"--stream", "--no-events", "--link", link});
        // start_loopctl() returns while the command is still running, so that the test can act on
        // the port in the meantime; finish() later waits for the process and collects its result.
        QProcess* p = start_loopctl(QStringList{"--port", link} + cmd, dir.path());
        // Pulling the cable before samples flow would test a failed start instead. More than 100
        // frames show that the stream is well under way.
        ASSERT_TRUE(wait_for([&] { return sim.stat("sample_frames") > 100; })) << cmd.first().toStdString();
        ::kill(static_cast<pid_t>(sim.proc.proc.processId()), SIGUSR1);
        const Result r = finish(p);
        // A port lost on the way ends with the same status as a port that could not be opened.
        EXPECT_EQ(r.code, 3) << cmd.first().toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("loopctl: the port was lost: "))) << r.err.toStdString();
    }
}
#endif

// ---- waveforms ---------------------------------------------------------------------------

TEST(LoopctlWave, CaptureSavesEverySampleTheDetectorSent) {
    // No --stream here: the detector is quiet until capture starts the output, so its list of sent
    // records begins with this run.
    Sim sim({"--no-events"});
    QTemporaryDir out;
    const Result r =
        loopctl({"--port", sim.pty, "capture", "--seconds", "1", "--mask", "0x05", "--out", out.path(), "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Progress goes to stderr, which leaves stdout a single JSON document for json_of(). The last
    // line has to reach 0 s left with no frame lost.
    EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral("samples \\d+, frames lost 0, 0 s left\n"))))
        << r.err.toStdString();
    const QString file = wave_file_in(out.path());
    ASSERT_FALSE(file.isEmpty());
    // loopctl prints the path with the platform's separators while QDirIterator returns forward
    // slashes, so the expected path is converted first.
    EXPECT_EQ(json_of(r).value("file").toString(), QDir::toNativeSeparators(file));
    // Its list of samples sent is complete once it has ended.
    sim.stop();
    // Read after the stop so that the simulator's list is complete; an earlier look could miss its
    // last records.
    const QStringList got = records_of(file);
    const QStringList sent = sim.sent_records();
    EXPECT_EQ(got.size(), sent.size());
    // Runs to the end of the shorter list, so a difference in length, reported above, does not
    // lead to an access past the end.
    for (qsizetype i = 0; i < std::min(got.size(), sent.size()); ++i)
        if (got[i] != sent[i]) {
            // Stops at the first difference: one lost sample shifts all records after it, and
            // reporting each would bury the place where it began.
            ADD_FAILURE() << "sample " << i << ": " << got[i].toStdString() << " vs " << sent[i].toStdString();
            break;
        }
    EXPECT_EQ(json_of(r).value("samples").toInt(), got.size());
    // Fatal because front() on an empty list is not allowed.
    ASSERT_FALSE(got.isEmpty());
    // The first field of a record is the channel mask. 0x05 has bits 0 and 2 set, which are
    // channels 1 and 3, and prints as 5.
    EXPECT_TRUE(got.front().startsWith(QLatin1String("5&")));
}

TEST(LoopctlWave, ViewDrawsEveryPageOfAFile) {
    QTemporaryDir dir;
    // Two saves: 1000 records (two pages) and 3 records (one page).
    QByteArray text;
    // A record is the mask and eight channel values, joined by & and followed by a space. Mask 1
    // is channel 1, whose value runs from 100 to 399 and starts again, so the curve is not a flat
    // line.
    for (int i = 0; i < 1000; ++i) text += "1&" + QByteArray::number(100 + i % 300) + "&0&0&0&0&0&0&0 ";
    text += "\r\n2&0&500&0&0&0&0&0&0 2&0&510&0&0&0&0&0&0 2&0&520&0&0&0&0&0&0 \r\n";
    QFile f(dir.filePath("w.DAT"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    // One name is given for three pages; loopctl puts the page number before the extension.
    const Result r = loopctl({"view", f.fileName(), "--out", dir.filePath("page.png")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The pages do not overlap: each names the records whose segments it draws.
    EXPECT_EQ(r.out, QStringLiteral("%1: line 1, records 1 to 926 of 1000\n"
                                    "%2: line 1, records 927 to 1000 of 1000\n"
                                    "%3: line 2, records 1 to 3 of 3\n")
                         .arg(dir.filePath("page-1.png"), dir.filePath("page-2.png"), dir.filePath("page-3.png")));
    // Looks for one pixel of exactly this colour. The mask drops the alpha byte, which differs
    // between image formats, and a shade close to the colour does not count.
    auto has_colour = [](const QImage& img, QRgb c) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) return true;
        return false;
    };
    for (int p = 1; p <= 3; ++p) {
        const QImage img(dir.filePath(QStringLiteral("page-%1.png").arg(p)));
        ASSERT_FALSE(img.isNull()) << p;
        // The page is as many pixels wide as it holds records at most, 926.
        EXPECT_EQ(img.size(), QSize(926, 522));
        // Channel 1 (red) on the pages of the first save, channel 2 (blue)
        // on the last.
        EXPECT_EQ(has_colour(img, qRgb(255, 0, 0)), p < 3) << p;
        EXPECT_EQ(has_colour(img, qRgb(0, 0, 255)), p == 3) << p;
    }
}

TEST(LoopctlWave, ViewRefusesABadOrTruncatedFile) {
    struct Case {
        QByteArray text;
        const char* err;
    };
    // Lines and records are counted from 1, and the record number starts again on each line. A
    // missing CR LF is reported ahead of the incomplete record it leaves behind. A channel value
    // of 1024 and a mask of 256 are refused although the record has its nine fields.
    const Case cases[] = {
        {"1&2&3&4&5&6&7&8&9 1&2&3", "line 1: cut short, no CR LF at its end"},
        {"1&2&3&4&5&6&7&8&9 1&2&3\r\n", "line 1: record 2 has no space after it"},
        {"1&2&3&4&5&6&7&8&9 \r\n1&2&3&4&5&6&7&8 \r\n", "line 2: record 1 is not a sample record"},
        {"1&2&3&4&5&6&7&8&9 1&2&x&4&5&6&7&8&9 \r\n", "line 1: record 2 is not a sample record"},
        {"1&2&3&4&5&6&7&8&1024 \r\n", "line 1: record 1 is not a sample record"},
        {"256&2&3&4&5&6&7&8&9 \r\n", "line 1: record 1 is not a sample record"},
        {"", "the file is empty"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        QFile f(dir.filePath("bad.DAT"));
        write_file(f, c.text);
        const Result r = loopctl({"view", f.fileName(), "--out", dir.filePath("bad.png")});
        EXPECT_EQ(r.code, 7) << c.err;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.err))) << r.err.toStdString();
        // The message has to name the file as well as the place in it.
        EXPECT_TRUE(r.err.contains(f.fileName())) << r.err.toStdString();
        // A refused file must leave no picture, not even of the good records before the bad one.
        // All cases share this name, so a picture left by one would fail the later ones too.
        EXPECT_FALSE(QFile::exists(dir.filePath("bad.png")));
    }
    const Result missing = loopctl({"view", dir.filePath("missing.DAT")});
    EXPECT_EQ(missing.code, 7);
    EXPECT_TRUE(missing.err.contains(dir.filePath("missing.DAT"))) << missing.err.toStdString();
}

// Record and replay are POSIX only: replay plays onto a pseudo-terminal.
#ifndef _WIN32
// ---- record and replay ------------------------------------------------------------------

std::int64_t recorded_bytes(const QString& path) {
    std::string error;
    const auto pieces = read_rx_record(path, error);
    std::int64_t n = 0;
    if (pieces)
        for (const RxPiece& p : *pieces) n += static_cast<std::int64_t>(p.bytes.size());
    return n;
}
// A recording still running: its temporary file beside the name it takes
// at the end (the one there, empty while it has none).
QString recording_so_far(const QString& path) {
    const QFileInfo fi(path);
    const QStringList parts = fi.dir().entryList({fi.fileName() + ".part-*"}, QDir::Files | QDir::Hidden);
    return parts.size() == 1 ? fi.dir().filePath(parts[0]) : QString();
}
std::vector<std::uint8_t> recorded_stream(const QString& path) {
    std::string error;
    std::vector<std::uint8_t> all;
    const auto pieces = read_rx_record(path, error);
    EXPECT_TRUE(pieces) << error;
    if (pieces)
        for (const RxPiece& p : *pieces) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
}

// A detector streams only when told to: --start-wave tells it, and the
// stop at the end leaves it quiet.
TEST(LoopctlRecord, StartWaveRecordsSamplesAndStopsTheOutputAfterwards) {
    // Started without --stream, so any sample recorded here is the result of --start-wave.
    Sim sim({"--no-events"});
    QTemporaryDir dir;
    const Result r = loopctl({"--port", sim.pty, "record", dir.filePath("s.rec"), "--seconds", "1", "--start-wave",
                              "--mask", "0x03"},
                             dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The number of samples is taken from the summary on stdout; the pattern needs the line to end
    // right after the word.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(", (\\d+) samples\n")).match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    sim.stop();
    // Exactly two also means that record adds no version check of its own, as frequency does.
    EXPECT_EQ(sim.stat("commands_received"), 2);  // start and stop
    EXPECT_EQ(sim.stat("streaming"), 0);
    EXPECT_GT(recorded_bytes(dir.filePath("s.rec")), 100);
    // A mask has no meaning unless the output is started too, so this is a usage error; the
    // simulator, already stopped, plays no part in it.
    EXPECT_EQ(loopctl({"--port", sim.pty, "record", dir.filePath("t.rec"), "--mask", "3"}).code, 2);
}

TEST(LoopctlRecord, ReplayGivesTheSameSamplesAsTheLiveRun) {
    constexpr int kSamples = 200;
    Sim sim({"--stream", "--count", QString::number(kSamples), "--no-events"});
    QTemporaryDir dir;
    const QString live_rec = dir.filePath("live.rec"), again_rec = dir.filePath("again.rec");

    // Live: until the simulator has sent everything and all of it is on disk
    // (in the temporary file the recording streams into).
    QProcess* live = start_loopctl({"--port", sim.pty, "record", live_rec, "--out", dir.filePath("live")}, dir.path());
    ASSERT_TRUE(wait_for([&] {
        return sim.stat("sample_frames") == kSamples && sim.stat("bytes_sent") > 0 &&
               recorded_bytes(recording_so_far(live_rec)) == sim.stat("bytes_sent");
    }));
    live->terminate();
    const Result lr = finish(live);
    ASSERT_EQ(lr.code, 0) << lr.err.toStdString();

    // Replayed, ten times as fast, into a second recorder.
    QProcess* replay = start_loopctl({"replay", live_rec, "--speed", "10"}, dir.path());
    ASSERT_TRUE(wait_for([&] {
        replay->waitForReadyRead(50);
        return replay->canReadLine();
    }));
    const QString pty = QString::fromLocal8Bit(replay->readLine()).trimmed();
    QProcess* again = start_loopctl({"--port", pty, "record", again_rec, "--out", dir.filePath("again")}, dir.path());
    ASSERT_TRUE(wait_for([&] { return recorded_bytes(recording_so_far(again_rec)) == recorded_bytes(live_rec); }));
    again->terminate();
    const Result ar = finish(again);
    ASSERT_EQ(ar.code, 0) << ar.err.toStdString();
    // The replay ends when its client has gone.
    const Result rr = finish(replay);
    EXPECT_EQ(rr.code, 0);
    EXPECT_TRUE(rr.err.contains(QLatin1String("done"))) << rr.err.toStdString();

    EXPECT_EQ(recorded_stream(again_rec), recorded_stream(live_rec));
    sim.stop();
    const QStringList live_samples = records_of(wave_file_in(dir.filePath("live")));
    EXPECT_EQ(live_samples, sim.sent_records());
    EXPECT_EQ(records_of(wave_file_in(dir.filePath("again"))), live_samples);
    EXPECT_EQ(live_samples.size(), kSamples);
}

#else
TEST(LoopctlRecord, RecordAndReplayAreRefusedAsUsage) {
    for (const char* cmd : {"record", "replay"}) {
        const Result r = loopctl({"--port", "COM7", cmd, "x.rec"});
        EXPECT_EQ(r.code, 2) << cmd;
        EXPECT_TRUE(r.err.contains(QStringLiteral("loopctl: %1 is for POSIX systems only").arg(cmd))) << r.err.toStdString();
    }
}
#endif  // record and replay

#ifndef _WIN32
// ---- many detectors ----------------------------------------------------------------------
// Under Wine there is one simulated port (COM7); these run on Linux only.

// Simulators side by side, one per entry of `args`.
struct Fleet {
    // Held by pointer: when the vector grows, the pointers move and the simulators stay where they
    // are.
    std::vector<std::unique_ptr<Sim>> sims;
    explicit Fleet(const std::vector<QStringList>& args) {
        for (const QStringList& a : args) sims.push_back(std::make_unique<Sim>(a + QStringList{"--no-events"}));
    }
    // Gives one --port and name per simulator, in the order of the constructor's list. The
    // expected results rely on that order.
    QStringList port_args() const {
        QStringList l;
        for (const auto& s : sims) l << "--port" << s->pty;
        return l;
    }
    // A reference into the simulator, valid as long as the Fleet lives. A caller that wants to
    // change the name has to copy it first.
    const QString& pty(std::size_t i) const { return sims[i]->pty; }
};

// One silent detector times out while the others answer; the lines come in
// the order given whatever the order they end in, and the exit status is
// that of the first port in that order that failed.
TEST(LoopctlFleet, EachDetectorToldInOrderAndTheFirstFailureGivesTheStatus) {
    // Positions 0 and 3 answer properly, 1 is silent and 2 is of the wrong kind; the expected
    // texts below refer to them by these numbers.
    Fleet f({{}, {"--silent"}, {"--incompatible"}, {}});
    QTemporaryDir dir;
    QFile list(dir.filePath("corridor.txt"));
    // The third port appears twice, once behind a #. The commented line must not count, or the
    // list would be refused for naming a port twice.
    write_file(list, QStringLiteral("# corridor A\n%1   # cabinet 1\n\n%2\n#%3\n%3\n%4\n")
                         .arg(f.pty(0), f.pty(1), f.pty(2), f.pty(3))
                         .toUtf8());
    const Result r = loopctl({"--ports", list.fileName(), "version"});
    // Port 1 fails with 4 and port 2 with 5. Port 1 stands first, so the run ends with 4 even
    // though its time-out takes longer to show.
    EXPECT_EQ(r.code, 4) << r.err.toStdString();
    const QString v5 = QStringLiteral("Software version: 24.5.13.2.130.162");
    // The incompatible detector did give a version, so it has a line on stdout, but it is not
    // counted as ok: three versions and "2 of 4".
    EXPECT_EQ(r.out, f.pty(0) + ": " + v5 + "\n" + f.pty(2) + ": Software version: 24.3.13.2.130.162\n" + f.pty(3) +
                         ": " + v5 + "\n2 of 4 detectors: ok\n");
    EXPECT_EQ(r.err, QStringLiteral("loopctl: %1: time-out: the detector did not answer\n"
                                    "loopctl: %2: incompatible detector: not of the kind this client serves\n")
                         .arg(f.pty(1), f.pty(2)));

    // The incompatible detector first: its status is the run's.
    const Result swapped = loopctl({"--port", f.pty(2), "--port", f.pty(1), "--port", f.pty(0), "version"});
    // Same detectors in another order: the failures are now 5 and then 4, and the run ends with 5.
    EXPECT_EQ(swapped.code, 5) << swapped.err.toStdString();
    EXPECT_TRUE(swapped.out.endsWith(QLatin1String("\n1 of 3 detectors: ok\n"))) << swapped.out.toStdString();
    // All well: 0.
    EXPECT_EQ(loopctl({"--port", f.pty(0), "--port", f.pty(3), "frequency"}).code, 0);
}

// Many at once or one after the other: the same results, for reading and
// for writing with read-back.
TEST(LoopctlFleet, JobsOneGivesWhatAllAtOnceGives) {
    Fleet f({{}, {}, {}});
    QTemporaryDir dir;
    QFile p(dir.filePath("p.json"));
    write_file(p, R"({"general": {"offset": 40}, "loop_pairs": {"L1+L2": {"lane_no": 5}}})");
    const Result set_all = loopctl(f.port_args() + QStringList{"params", "set", p.fileName()});
    ASSERT_EQ(set_all.code, 0) << set_all.err.toStdString();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(set_all.out.contains(f.pty(i) + ": 2 field(s) written, 0 differ\n")) << set_all.out.toStdString();
    // The detectors hold these values by now. The output must still be the same, so the fields are
    // written again and not skipped as unchanged.
    const Result set_one = loopctl(f.port_args() + QStringList{"--jobs", "1", "params", "set", p.fileName()});
    EXPECT_EQ(set_one.code, 0) << set_one.err.toStdString();
    EXPECT_EQ(set_one.out, set_all.out);

    const Result get_all = loopctl(f.port_args() + QStringList{"params", "get", "--json"});
    const Result get_one = loopctl(f.port_args() + QStringList{"--jobs", "1", "params", "get", "--json"});
    ASSERT_EQ(get_all.code, 0);
    // The texts can be compared whole because results are printed in the order of the ports and
    // not in the order in which the detectors finish.
    EXPECT_EQ(get_one.out, get_all.out);
    // Equal outputs alone could both be wrong; this confirms that each detector really holds the
    // offset and the lane from the file.
    for (const QJsonValue& d : QJsonDocument::fromJson(get_all.out.toUtf8()).array()) {
        EXPECT_EQ(d["result"]["general"]["offset"].toInt(), 40);
        EXPECT_EQ(d["result"]["loop_pairs"]["L1+L2"]["lane_no"].toInt(), 5);
    }
}

TEST(LoopctlFleet, JsonIsOneArrayOfEveryDetector) {
    Fleet f({{}, {"--silent"}});
    const Result r = loopctl(f.port_args() + QStringList{"--port", kMissingPort, "--json", "version"});
    // The silent detector (4) stands before the missing port (3), so its status is the run's.
    EXPECT_EQ(r.code, 4);
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8());
    ASSERT_TRUE(doc.isArray()) << r.out.toStdString();
    const QJsonArray a = doc.array();
    ASSERT_EQ(a.size(), 3);
    const QStringList ports{f.pty(0), f.pty(1), kMissingPort};
    const int codes[] = {0, 4, 3};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject o = a[i].toObject();
        // keys() returns the names sorted, so the expected list is in alphabetical order, not in
        // that of the output.
        EXPECT_EQ(o.keys(), (QStringList{"exit_status", "port", "result", "status"}));
        EXPECT_EQ(o["port"].toString(), ports[i]);
        EXPECT_EQ(o["exit_status"].toInt(), codes[i]);
        // Written as an equality so that each element is checked both ways: "ok" for the first and
        // something else for the two that failed. The result is null in the same two.
        EXPECT_EQ(o["status"].toString() == "ok", i == 0) << o["status"].toString().toStdString();
        EXPECT_EQ(o["result"].isNull(), i != 0);
    }
    EXPECT_EQ(a[0]["result"]["version"].toArray(), (QJsonArray{24, 5, 13, 2, 130, 162}));
    EXPECT_TRUE(a[1]["status"].toString().startsWith("time-out")) << a[1]["status"].toString().toStdString();
    // Named once: the array names the port beside its status.
    EXPECT_TRUE(a[2]["status"].toString().startsWith("cannot open: ")) << a[2]["status"].toString().toStdString();
    EXPECT_FALSE(a[2]["status"].toString().contains(ports[2])) << a[2]["status"].toString().toStdString();
    // With --json the tally moves to stderr, since on stdout it would spoil the array; in text
    // form it is the last line of stdout.
    EXPECT_TRUE(r.err.endsWith(QLatin1String("1 of 3 detectors: ok\n"))) << r.err.toStdString();
}

// Each detector's samples go to a file of its own, named after its port.
TEST(LoopctlFleet, CaptureWritesOneFilePerDetector) {
    Fleet f({{"--count", "300"}, {"--count", "300"}});
    QTemporaryDir out;
    const Result r = loopctl(f.port_args() + QStringList{"capture", "--seconds", "1", "--out", out.path()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The lists of sent records are complete once the simulators have ended, so all are stopped
    // before any file is compared.
    for (auto& s : f.sims) s->stop();
    for (std::size_t i = 0; i < 2; ++i) {
        // The port's slashes become underscores: /dev/pts/3 gives IM_VEH_WAVE__dev_pts_3.DAT. The
        // name is copied first because replace() changes the string it is called on.
        const QString name = "IM_VEH_WAVE_" + QString(f.pty(i)).replace('/', '_') + ".DAT";
        QDirIterator it(out.path(), {name}, QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(it.hasNext()) << name.toStdString();
        const QString file = it.next();
        EXPECT_TRUE(r.out.contains(f.pty(i) + ": " + file + ": ")) << r.out.toStdString();
        // Each file is compared with the simulator of the same position, the one whose port gave
        // the file its name.
        EXPECT_EQ(records_of(file), f.sims[i]->sent_records()) << i;
    }
    EXPECT_TRUE(wave_file_in(out.path()).isEmpty());  // no IM_VEH_WAVE.DAT of a single detector
}

TEST(LoopctlFleet, BadPortListsAndJobsAreRefused) {
    struct Case {
        QStringList args;
        int code;
        const char* err;
    };
    QTemporaryDir dir;
    QFile empty(dir.filePath("empty.txt"));
    write_file(empty, "# nothing yet\n\n");
    QFile twice(dir.filePath("twice.txt"));
    write_file(twice, "/dev/loopctl-a\n/dev/loopctl-a\n");
    const Case cases[] = {
        {{"--port", "/dev/loopctl-a", "--jobs", "0", "version"}, 2, "--jobs must be a whole number from 1 to 1000000"},
        {{"--port", "/dev/loopctl-a", "--jobs", "1000001", "version"}, 2, "--jobs must be"},
        {{"--port", "/dev/loopctl-a", "--jobs", "two", "version"}, 2, "--jobs must be"},
        {{"--ports", twice.fileName(), "version"}, 2, "port /dev/loopctl-a is given twice"},
        {{"--ports", empty.fileName(), "version"}, 7, "names no port"},
        {{"--ports", dir.filePath("missing.txt"), "version"}, 7, "cannot read"},
        {{"--port", "/dev/loopctl-a", "--port", "/dev/loopctl-b", "record", "x.rec"}, 2, "record takes one port"},
        {{"--port", "/dev/loopctl-a", "view", "x.DAT"}, 2, "--port does not apply to view"},
    };
    for (const Case& c : cases) {
        const Result r = loopctl(c.args, dir.path());
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.err))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}
#endif  // many detectors

}  // namespace
