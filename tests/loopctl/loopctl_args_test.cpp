// Hostile numbers on loopctl's command line: each is a usage error (status 2)
// naming the option, before any port or file is touched. The port and the
// recording named here do not exist, so a number that slipped through would
// end with 3 (port) or 7 (file) instead.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace {

#ifdef _WIN32
const QString kMissingPort = QStringLiteral("COM99");
#else
// Nothing may exist at this path: the tests tell a value that passed the check by the status 3
// that follows from failing to open it.
const QString kMissingPort = QStringLiteral("/dev/loopctl-no-such-port");
#endif

// What the checks need from one run of loopctl: its exit status and what it wrote to standard
// error.
struct Outcome {
    // -1 stands for a run that timed out or did not exit normally. The tables expect only 2, 3 or
    // 7, so such a run fails its case.
    int code = -1;
    QString err;
};

// Runs the program at LOOPCTL_PATH with each list element as one argument, no shell in between, so
// an empty string reaches it as an empty argument. Standard output is not kept; a test that needs
// it starts its own process.
Outcome loopctl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(LOOPCTL_PATH), args);
    Outcome r;
    // Also false when the program could not be started, so a wrong LOOPCTL_PATH ends here as well.
    if (!p.waitForFinished(60000)) {
        p.kill();
        // kill() does not wait, so this gives the child time to go before p is destroyed on
        // return.
        p.waitForFinished(2000);
        // An ASSERT macro cannot be used in a function that returns a value; this records the
        // failure and the caller goes on with code -1.
        ADD_FAILURE() << "loopctl did not end";
        return r;
    }
    // exitCode() has a meaning only after a normal exit; a crash is turned into -1 so that it
    // cannot pass for a status.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// --seconds follows the command because loopctl refuses it in front of capture, with a message of
// its own that would hide the one about the number.
QStringList capture(const char* seconds) { return {"--port", kMissingPort, "capture", "--seconds", seconds}; }
QStringList baud(const char* rate) { return {"--port", kMissingPort, "--baud", rate, "version"}; }
#ifndef _WIN32
// Replay takes no port, so a speed that is accepted shows as status 7 from the missing recording.
QStringList replay(const char* speed) { return {"replay", "/nonexistent/loopctl.rec", "--speed", speed}; }
#endif

}  // namespace

TEST(LoopctlArgs, HostileNumbersAreUsageErrors) {
    // Numbers just outside a limit stand beside absurd ones: 1000001 seconds is one more than the
    // 1000000 accepted below, and 1e-300 is a positive speed, yet under the accepted 0.001.
    const struct {
        QStringList args;
        const char* option;
    } cases[] = {
        {baud("1e20"), "--baud"},
        {baud("99999999999999999999"), "--baud"},
        {baud("4294976896"), "--baud"},  // 9600 once truncated to 32 bits
        {baud("9600.5"), "--baud"},
        {baud("-9600"), "--baud"},
        {baud(""), "--baud"},
        {baud("nan"), "--baud"},
        {baud("9600baud"), "--baud"},
        {capture("1e300"), "--seconds"},
        {capture("inf"), "--seconds"},
        {capture("-inf"), "--seconds"},
        {capture("nan"), "--seconds"},
        {capture("0"), "--seconds"},
        {capture("-1"), "--seconds"},
        {capture(""), "--seconds"},
        {capture("10s"), "--seconds"},
        {capture("1000001"), "--seconds"},
        {capture("99999999999999999999999999"), "--seconds"},
#ifndef _WIN32
        {replay("0"), "--speed"},
        {replay("1e-300"), "--speed"},
        {replay("1e300"), "--speed"},
        {replay("inf"), "--speed"},
        {replay("nan"), "--speed"},
        {replay("-2"), "--speed"},
        {replay("fast"), "--speed"},
#endif
    };
    for (const auto& c : cases) {
        const Outcome r = loopctl(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.code, 2) << what << ": " << r.err.toStdString();
        // Status 2 alone could come from another usage error, so the message must name the option.
        // Only its beginning is compared; the range after "must be" is free to change.
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("loopctl: %1 must be").arg(QLatin1String(c.option))))
            << what << ": " << r.err.toStdString();
    }
}

// The limits themselves are accepted: the command goes on to the port or
// the file and fails there.
TEST(LoopctlArgs, ValuesAtTheLimitsPassTheCheck) {
    // Status 3 means the run got as far as the missing port, 7 as far as the missing recording.
    // Either proves that the number was accepted, which a 2 would deny.
    const struct {
        QStringList args;
        int code;
    } cases[] = {
        {baud("4800"), 3},
        {baud("115200"), 3},
        {capture("1000000"), 3},
        {capture("0.001"), 3},
        {capture("+2.5"), 3},
#ifndef _WIN32
        {replay("0.001"), 7},
        {replay("1000"), 7},
#endif
    };
    for (const auto& c : cases) {
        const Outcome r = loopctl(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}

// Words and options in the wrong place are usage errors that say what is
// wrong, before any port or file is touched.
TEST(LoopctlArgs, MisplacedWordsAndOptionsAreNamed) {
    const QString port = kMissingPort;
    // Each message is the start of what follows "loopctl: ", so a short entry such as "usage:
    // loopctl --port P params get" also matches the longer usage line that names params set. The
    // first case runs loopctl with no arguments at all.
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{}, "no command given"},
        {{"--port", port, "bogus"}, "unknown command bogus"},
        {{"--port", port, "--bogus", "version"}, "unknown option --bogus"},
        {{"--port", port, "version", "--bogus=1"}, "unknown option --bogus"},
        {{"--port", port, "version", "extra"}, "version takes no argument"},
        {{"--port", port, "version", "--seconds", "3"}, "--seconds does not apply to version"},
        {{"--port", port, "--seconds", "3", "capture"}, "--seconds goes after capture"},
        {{"--port", port, "capture", "--seconds"}, "--seconds needs a value"},
        {{"--port"}, "--port needs a value"},
        {{"--port", port, "capture"}, "capture needs --seconds N"},
        {{"--port", port, "capture", "--seconds", "1", "--mask", "0x100"}, "--mask must be a channel mask 0 to 0xFF"},
        {{"--port", port, "--json", "params", "set", "p.json"}, "--json does not apply to params"},
        {{"--port", port, "params"}, "usage: loopctl --port P params get [--json] | params set [--dry-run] FILE.json"},
        {{"--port", port, "params", "set"}, "usage: loopctl --port P params get"},
        {{"--port", port, "params", "get", "--dry-run"}, "--dry-run does not apply to params"},
        {{"view"}, "usage: loopctl view FILE.DAT"},
        {{"view", "a.DAT", "b.DAT"}, "usage: loopctl view FILE.DAT"},
        {{"view", "a.DAT", "--y-scale", "0.3"}, "--y-scale must be 0.2, 0.4, 0.6, 0.8 or 1"},
        {{"--baud", "9600", "ports"}, "--baud and --jobs apply to ports only with --port or --ports"},
        {{"--connect-timeout", "1", "ports"}, "--connect-timeout applies to ports only with --port or --ports"},
        {{"--port", port, "--connect-timeout", "0", "version"},
         "--connect-timeout must be a number of seconds from 0.1 to 600"},
        {{"--port", port, "--connect-timeout", "1s", "version"},
         "--connect-timeout must be a number of seconds from 0.1 to 600"},
        {{"--connect-timeout", "1", "view", "a.DAT"}, "--connect-timeout does not apply to view"},
        {{"--answer-timeout", "5", "ports"}, "--answer-timeout applies to ports only with --port or --ports"},
        {{"--port", port, "--answer-timeout", "0.5", "version"},
         "--answer-timeout must be a number of seconds from 1 to 120"},
        {{"--port", port, "version", "--answer-timeout", "121"},
         "--answer-timeout must be a number of seconds from 1 to 120"},
        {{"--port", port, "--answer-timeout", "nan", "version"},
         "--answer-timeout must be a number of seconds from 1 to 120"},
        {{"--answer-timeout", "5", "view", "a.DAT"}, "--answer-timeout does not apply to view"},
        {{"--answer-timeout", "5", "survey", "--history", "x"}, "--answer-timeout does not apply to survey --history"},
        {{"survey", "--report", "r.html", "--history", "x"}, "--report does not apply to survey --history"},
        {{"survey", "--history", "x", "--report", "r.html"}, "--report does not apply to survey --history"},
        {{"--port", port, "params", "set", "a.json", "b.json"}, "usage: loopctl --port P params get"},
        {{"--port", port, "capture", "--seconds", "1", "extra"}, "capture takes no argument besides its options"},
        {{"version"}, "this command needs --port P"},
#ifndef _WIN32
        {{"--port", port, "record", "x.rec", "--mask", "3"}, "--mask needs --start-wave"},
        {{"--jobs", "2", "replay", "x.rec"}, "--jobs does not apply to replay"},
        {{"--port", port, "record", "x.rec", "--json"}, "--json does not apply to record"},
        {{"--port", port, "record"}, "usage: loopctl --port P record FILE"},
#endif
    };
    for (const auto& c : cases) {
        const Outcome r = loopctl(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.code, 2) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("loopctl: ") + QLatin1String(c.message))) << what << ": "
                                                                                           << r.err.toStdString();
    }
}

// Each command has a help of its own: its options and none of another's.
TEST(LoopctlArgs, EachCommandHelpsWithItsOwnOptions) {
    const struct {
        QStringList args;
        // Both lists are looked up as plain substrings of the whole help, so an option in lacks
        // fails the case even if it is only mentioned in a description.
        QStringList has, lacks;
    } cases[] = {
        {{"capture", "--help"}, {"--seconds", "--mask", "--out"}, {"--speed", "--y-scale", "--dry-run"}},
        {{"view", "-h"}, {"--out", "--y-scale"}, {"--seconds", "--mask"}},
        {{"params", "set", "--help"}, {"--dry-run", "FILE.json"}, {"--seconds"}},
        {{"record", "--help"}, {"--start-wave", "--mask", "--seconds"}, {"--speed"}},
        {{"replay", "--help"}, {"--speed"}, {"--mask"}},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.start(QStringLiteral(LOOPCTL_PATH), c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << c.args.join(' ').toStdString();
        // Only the first word is looked for: for "params set --help" this is "loopctl params".
        EXPECT_TRUE(out.contains(QLatin1String("loopctl ") + c.args.first())) << out.toStdString();
        const std::string what = c.args.join(' ').toStdString();
        for (const QString& o : c.has) EXPECT_TRUE(out.contains(o)) << what << ": " << o.toStdString();
        for (const QString& o : c.lacks) EXPECT_FALSE(out.contains(o)) << what << ": " << o.toStdString();
    }
}

namespace {

// Returns the standard output of a help run. After a time-out it is empty, which the caller's own
// assertions then reject.
QString help_of(const QStringList& args) {
    QProcess p;
    // Text mode: a Windows console program ends its lines in CR LF.
    p.start(QStringLiteral(LOOPCTL_PATH), args, QIODevice::ReadWrite | QIODevice::Text);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
        ADD_FAILURE() << "loopctl did not end";
        return {};
    }
    EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Folds lines into one with single spaces, so that texts wrapped or indented differently compare
// equal.
QString joined(const QStringList& parts) { return parts.join(' ').simplified(); }

// The paragraphs of a text: runs of lines between blank ones.
QList<QStringList> paragraphs(const QString& text) {
    // Starts with one empty paragraph so that back() is valid from the first line on.
    QList<QStringList> out{{}};
    for (const QString& line : text.split('\n')) {
        if (line.trimmed().isEmpty()) {
            // A new paragraph is opened only after one with text, so several blank lines in a row
            // separate just once.
            if (!out.back().isEmpty()) out.append(QStringList{});
        } else {
            out.back().append(line);
        }
    }
    // A text that ends in a line break leaves an empty paragraph open. "a\nb\n\n\nc\n" gives {a,
    // b} and {c}; a blank text gives no paragraph.
    if (out.back().isEmpty()) out.removeLast();
    return out;
}

}  // namespace

// The program's list of commands and each command's own help come from the
// same declarations: a command's usage line is its synopsis in the list, its
// description is the one in the list, word for word, and no line of either
// is wider than a terminal.
TEST(LoopctlArgs, EachCommandsHelpAgreesWithTheProgramsList) {
    const QString program = help_of({"--help"});
    const QStringList lines = program.split('\n');
    // Matches a whole line, so any change to this heading, even a trailing space, gives -1.
    const qsizetype from = lines.indexOf(QStringLiteral("Commands:"));
    ASSERT_GE(from, 0) << program.toStdString();
    struct Entry {
        QStringList synopsis, description;
    };
    QList<Entry> entries;
    // A line indented by at least this much continues a description.
    const QString desc_indent(33, ' ');
    // The list ends at the first blank line; what follows it is not read as commands.
    for (qsizetype i = from + 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
        const QString& l = lines[i];
        // Must come before the test for three spaces below, which such a line would also meet.
        if (l.startsWith(desc_indent)) {
            ASSERT_FALSE(entries.isEmpty());
            entries.back().description << l;
            continue;
        }
        // Fewer than three leading spaces start a new command; three or more, but fewer than 33,
        // continue the synopsis of the current one.
        if (!l.startsWith(QLatin1String("   "))) entries.append(Entry{});
        // A label, then after two or more spaces the description.
        const QString body = l.trimmed();
        // In "view FILE.DAT    text" the gap is at 13: the 13 characters before it are the
        // synopsis, the rest is description. A synopsis must therefore hold no double space of its
        // own.
        const qsizetype gap = body.indexOf(QLatin1String("  "));
        entries.back().synopsis << (gap < 0 ? body : body.left(gap));
        if (gap >= 0) entries.back().description << body.mid(gap);
    }
    // Without a minimum, a changed layout that yields no entries would let the loop below pass
    // without checking anything.
    ASSERT_GE(entries.size(), 10);
    for (const QString& l : lines) EXPECT_LE(l.size(), 80) << l.toStdString();

    for (const Entry& e : entries) {
        const QString synopsis = joined(e.synopsis);
        QStringList path;
        for (const QString& word : synopsis.split(' ')) {
            // The command's path is the leading lower-case words: "params set [--dry-run]
            // FILE.json" gives params and set, and stops at the bracket. A placeholder written in
            // lower case would be taken for part of the path. The empty test comes first because
            // word[0] needs a character.
            if (word.isEmpty() || word != word.toLower() || !word[0].isLetter()) break;
            path << word;
        }
        SCOPED_TRACE(synopsis.toStdString());
        ASSERT_FALSE(path.isEmpty());
        const QString own = help_of(path + QStringList{"--help"});
        const QList<QStringList> parts = paragraphs(own);
        // Usage, description and at least one more paragraph; it also guards the indexing of parts
        // below.
        ASSERT_GE(parts.size(), 3) << own.toStdString();
        EXPECT_EQ(joined(parts[0]), "usage: loopctl " + synopsis);
        EXPECT_EQ(joined(parts[1]), joined(e.description));
        // Two missing descriptions would compare equal above, so an empty one is refused here.
        EXPECT_FALSE(joined(e.description).isEmpty());
        for (const QString& l : own.split('\n')) EXPECT_LE(l.size(), 80) << l.toStdString();
    }
}
