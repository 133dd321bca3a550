// The simulator's command line: --help names every option, a mistake is
// named and nothing starts (scripts/run relies on both).
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include "support/child_process.h"

namespace {

// Starts the real detector_sim program with given arguments, waits for it to end and compares its
// exit code and both output streams with what a script may rely on. One helper does the running
// for both tests: the first reads the help text, the second goes through a table of wrong command
// lines. Since each of these runs has to end by itself, a simulator that took a wrong argument and
// kept running would show up as a timeout.
struct SimRun {
    int code = -1;
    QString out, err;
};

// Output is read only after the program has ended, so both streams are complete. A run that does
// not finish is recorded as a failure here, and the result goes back with its code still -1, which
// matches neither the 0 nor the 2 the tests expect.
SimRun sim(const QStringList& args) {
    QProcess p;
    own_child(p);
    p.start(QStringLiteral(DETECTOR_SIM_PATH), args);
    SimRun r;
    // Also false when the program could not be started at all, so a wrong path ends up in this
    // branch too.
    if (!p.waitForFinished(10000)) {
        p.kill();
        // Waits for the killed process to be gone before the QProcess object is destroyed at the
        // return.
        p.waitForFinished(2000);
        ADD_FAILURE() << "detector_sim did not end";
        return r;
    }
    // The exit code means something only after a normal exit; a crash is turned into -1 so that it
    // cannot pass for a code the program chose.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

TEST(DetectorSimCli, HelpGivesEveryOptionALine) {
    const SimRun r = sim({"--help"});
    EXPECT_EQ(r.code, 0);
    // Help that was asked for is a result, not an error: it belongs on stdout, with nothing on
    // stderr.
    EXPECT_TRUE(r.err.isEmpty());
    // The placeholder is part of each entry, so renaming a value in the help text, say N in
    // "--seed N", fails the test as well.
    for (const char* opt : {"--baud N", "--max-rate", "--stream", "--count N", "--no-events", "--incompatible",
                            "--silent", "--bad-crc", "--refuse-e1", "--refuse-e5", "--noise", "--seed N",
                            "--record FILE", "--stats FILE", "--sample-times FILE", "--log-rx FILE", "--loop-count CH=N",
                            "--loop-jitter PCT", "--drop-answer CODE=N", "--no-answer-to CODES", "--tcp HOST:PORT",
                            "--detectors N", "--help"}) {
        // The option starts its line and a description follows on it.
        const QRegularExpression line(QStringLiteral("\\n  (-h, )?%1 +\\S[^\\n]*\\n")
                                          .arg(QRegularExpression::escape(QLatin1String(opt))));
        // The option must follow a line break and two spaces, with "-h, " allowed in front, and
        // then come at least one space and some text on the same line. An option that is only
        // mentioned inside another's description does not match, nor does one whose description
        // starts on the next line.
        EXPECT_TRUE(r.out.contains(line)) << opt;
    }
}

TEST(DetectorSimCli, AMistakeIsNamedAndNothingStarts) {
    // Many rows sit just past a limit: 4294967296 is one more than a 32-bit seed can hold, and
    // 65536 one more than the highest port or count. Others are wrong only in combination: 1000
    // detectors from port 65000 would reach port 65999, though each value is allowed by itself.
    const struct {
        QStringList args;
        // The expected beginning of stderr. A text ending in a line break pins the whole first
        // line; a shorter one is used where another row already gives the full wording for that
        // option.
        const char* err;
    } cases[] = {
        {{"--bogus"}, "detector_sim: unknown option --bogus\n"},
        {{"--no-events", "--baud"}, "detector_sim: --baud needs a value\n"},
        {{"--baud", "0"}, "detector_sim: --baud needs a whole number from 1 to 100000000\n"},
        {{"--baud", "1e20"}, "detector_sim: --baud needs a whole number from 1 to 100000000\n"},
        {{"--baud", ""}, "detector_sim: --baud needs a whole number from 1 to 100000000\n"},
        {{"--count", "99999999999999999999"}, "detector_sim: --count needs a whole number from 0 to 1000000000000\n"},
        {{"--seed", "-1"}, "detector_sim: --seed needs a whole number from 0 to 4294967295\n"},
        {{"--seed", "4294967296"}, "detector_sim: --seed needs a whole number from 0 to 4294967295\n"},
        {{"--late-samples", "5x"}, "detector_sim: --late-samples needs a whole number from 0 to 1000000\n"},
        {{"--loop-count", "9=100"}, "detector_sim: --loop-count needs CH=N: a channel from 1 to 8 and a count from 0 to 65535\n"},
        {{"--loop-count", "0=100"}, "detector_sim: --loop-count needs CH=N"},
        {{"--loop-count", "1=65536"}, "detector_sim: --loop-count needs CH=N"},
        {{"--loop-count", "1=-1"}, "detector_sim: --loop-count needs CH=N"},
        {{"--loop-count", "1"}, "detector_sim: --loop-count needs CH=N"},
        {{"--loop-count", "1=2=3"}, "detector_sim: --loop-count needs CH=N"},
        {{"--loop-count", "2=0", "--loop-count", "2=5"}, "detector_sim: --loop-count gives channel 2 twice\n"},
        {{"--loop-jitter", "50.5"}, "detector_sim: --loop-jitter needs a percentage from 0 to 50\n"},
        {{"--loop-jitter", "-1"}, "detector_sim: --loop-jitter needs a percentage from 0 to 50\n"},
        {{"--loop-jitter", "5%"}, "detector_sim: --loop-jitter needs a percentage from 0 to 50\n"},
        {{"--loop-jitter"}, "detector_sim: --loop-jitter needs a value\n"},
        {{"--drop-answer", "256=1"},
         "detector_sim: --drop-answer needs CODE=N: a command code from 0 to 255 and a count from 1 to 1000000\n"},
        {{"--drop-answer", "17=0"}, "detector_sim: --drop-answer needs CODE=N"},
        {{"--drop-answer", "17"}, "detector_sim: --drop-answer needs CODE=N"},
        {{"--drop-answer", "17=1", "--drop-answer", "17=2"}, "detector_sim: --drop-answer gives code 17 twice\n"},
        {{"--no-answer-to", "256"},
         "detector_sim: --no-answer-to needs command codes from 0 to 255, comma separated (36,40)\n"},
        {{"--no-answer-to", "36,"}, "detector_sim: --no-answer-to needs command codes"},
        {{"--no-answer-to", ""}, "detector_sim: --no-answer-to needs command codes"},
        {{"--no-answer-to", "36;40"}, "detector_sim: --no-answer-to needs command codes"},
        {{"--tcp", "127.0.0.1"}, "detector_sim: --tcp needs HOST:PORT with a port from 0 to 65535\n"},
        {{"--tcp", ":4001"}, "detector_sim: --tcp needs HOST:PORT"},
        {{"--tcp", "127.0.0.1:65536"}, "detector_sim: --tcp needs HOST:PORT"},
        {{"--tcp", "::1:4001"}, "detector_sim: --tcp needs HOST:PORT"},  // IPv6 goes in brackets
        {{"--detectors", "3"}, "detector_sim: --detectors needs --tcp\n"},
        {{"--tcp", "127.0.0.1:0", "--detectors", "0"}, "detector_sim: --detectors needs a whole number from 1 to 4096\n"},
        {{"--tcp", "127.0.0.1:65000", "--detectors", "1000"},
         "detector_sim: --detectors 1000 from port 65000 runs past port 65535\n"},
        {{"--tcp", "127.0.0.1:0", "--link", "/tmp/x"}, "detector_sim: --link works on a terminal only, not with --tcp\n"},
        {{"--record", "/tmp/x", "--tcp", "127.0.0.1:0"}, "detector_sim: --record works on a terminal only"},
        // The first mistake is named, not a later one.
        {{"--count", "x", "--bogus"}, "detector_sim: --count needs a whole number"},
    };
    for (const auto& c : cases) {
        const SimRun r = sim(c.args);
        // 2 is the code for a wrong command line, distinct from the 0 of --help and the -1 of a
        // crash or timeout. The expected message is printed to tell which row failed.
        EXPECT_EQ(r.code, 2) << c.err;
        // No terminal path on stdout: a script reading the first line gets nothing.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // Compares the start only, so further lines after the message are allowed, but nothing may
        // come before it. That is also how the last row shows that checking stops at the first
        // mistake.
        EXPECT_TRUE(r.err.startsWith(QLatin1String(c.err))) << r.err.toStdString();
    }
}

}  // namespace
