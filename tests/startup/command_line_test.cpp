// The command line: what each form of it asks for, and what the window
// does with the answer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <functional>
#include <optional>
#include <vector>

#include "app/command_line.h"
#include "support/dialog_recorder.h"
#include "support/form_fixture.h"

namespace {

// Rows are filled by position, and the three members with defaults come last, so a row may stop
// after text_has. A row that checks a time limit has to spell out reconnect first.
struct ParseCase {
    QStringList args;  // after the program's path
    // Empty when the window should go on to start, 0 after help or the version, 2 after a mistake.
    std::optional<int> exit_status;
    bool to_stderr;
    // No value means --port was not given. That differs from an empty name, which `--port ""`
    // gives, and the comparison tells the two apart.
    std::optional<QString> port;
    bool connect;
    QStringList text_has;  // fragments the printed text must contain
    bool reconnect = true;
    int connect_timeout_ms = 15000;
    int answer_timeout_ms = 0;  // 0: the deadline follows the link
};

// A full path on purpose: the expected texts begin with plain "loopclient", so the directory has
// to be dropped from what is printed.
const QString kProgram = QStringLiteral("/usr/bin/loopclient");

}  // namespace

TEST(CommandLine, EachFormGivesItsOptionsOrItsExit) {
    // Time limits are given in seconds and kept in milliseconds: "0.5" becomes 500 and "7.5"
    // becomes 7500. Rows on both sides of a limit pin the range, as with 120 accepted and 121
    // refused for --answer-timeout. When both limits are wrong, the row expects the message about
    // --connect-timeout.
    const std::vector<ParseCase> cases = {
        {{}, {}, false, {}, false, {}},
        {{"--port", "/dev/ttyUSB0"}, {}, false, "/dev/ttyUSB0", false, {}},
        {{"--port=COM3", "--connect"}, {}, false, "COM3", true, {}},
        {{"--connect"}, {}, false, {}, true, {}},
        {{"--no-reconnect", "--connect"}, {}, false, {}, true, {}, false},
        {{"--port", ""}, {}, false, "", false, {}},
        // Qt's own options reach QApplication untouched.
        {{"-platform", "xcb", "-style", "fusion", "--connect"}, {}, false, {}, true, {}},
        {{"--version"}, 0, false, {}, false, {"loopclient 9.8.7\n"}},
        {{"--help"}, 0, false, {}, false, {"Usage: loopclient [options]\n", "--port <name>", "--connect", "--no-reconnect", "--version"}},
        {{"-h"}, 0, false, {}, false, {"Usage: loopclient [options]\n"}},
        {{"--bogus"}, 2, true, {}, false, {"loopclient: Unknown option 'bogus'.", "Usage: loopclient", "--port <name>"}},
        {{"--connect", "--port"}, 2, true, {}, false, {"Missing value after '--port'.", "Usage: loopclient"}},
        {{"/dev/ttyUSB0"}, 2, true, {}, false, {"Unexpected argument '/dev/ttyUSB0'.", "Usage: loopclient"}},
        // A mistake wins over a request for help: nothing half-parsed runs.
        {{"--help-all"}, 2, true, {}, false, {"Unknown option 'help-all'."}},
        {{"--help", "--bogus"}, 2, true, {}, false, {"Unknown option 'bogus'."}},
        {{"--connect-timeout", "0.5"}, {}, false, {}, false, {}, true, 500},
        {{"--connect-timeout=600"}, {}, false, {}, false, {}, true, 600000},
        {{"--connect-timeout", "0"}, 2, true, {}, false, {"--connect-timeout: '0' is not a number of seconds"}},
        {{"--connect-timeout", "3s"}, 2, true, {}, false, {"--connect-timeout: '3s' is not a number of seconds"}},
        {{"--answer-timeout", "7.5"}, {}, false, {}, false, {}, true, 15000, 7500},
        {{"--answer-timeout=120", "--connect-timeout", "2"}, {}, false, {}, false, {}, true, 2000, 120000},
        {{"--answer-timeout", "0.9"}, 2, true, {}, false,
         {"--answer-timeout: '0.9' is not a number of seconds from 1 to 120."}},
        {{"--answer-timeout", "121"}, 2, true, {}, false, {"--answer-timeout: '121' is not a number of seconds"}},
        {{"--connect-timeout", "0", "--answer-timeout", "x"}, 2, true, {}, false,
         {"--connect-timeout: '0' is not a number of seconds from 0.1 to 600."}},
    };
    for (const ParseCase& c : cases) {
        // All rows share one test, so the joined arguments tell which row failed; the label is
        // empty for the row without arguments.
        const QString label = c.args.join(' ');
        // The program's path goes first, as in argv. The version is passed in, so the text
        // expected for --version depends on this argument alone.
        const CommandLine cl = parse_command_line(QStringList{kProgram} + c.args, QStringLiteral("9.8.7"));
        EXPECT_EQ(cl.exit_status, c.exit_status) << label.toStdString();
        EXPECT_EQ(cl.text_to_stderr, c.to_stderr) << label.toStdString();
        EXPECT_EQ(cl.options.port, c.port) << label.toStdString();
        // Checked for refused lines too: `--connect --port` expects false here although --connect
        // was given, so a mistake leaves no request to connect behind.
        EXPECT_EQ(cl.options.connect, c.connect) << label.toStdString();
        EXPECT_EQ(cl.options.reconnect, c.reconnect) << label.toStdString();
        // The time limits are compared only when the window would start; after an exit their
        // values are left open.
        if (!c.exit_status) {
            EXPECT_EQ(cl.options.connect_timeout_ms, c.connect_timeout_ms) << label.toStdString();
            EXPECT_EQ(cl.options.answer_timeout_ms, c.answer_timeout_ms) << label.toStdString();
        }
        // A start has nothing to print, so stray text fails here even though such rows list no
        // fragments.
        if (!c.exit_status) {
            EXPECT_TRUE(cl.text.isEmpty()) << label.toStdString();
        }
        for (const QString& part : c.text_has) {
            EXPECT_TRUE(cl.text.contains(part)) << label.toStdString() << " lacks " << part.toStdString()
                                                << " in:\n" << cl.text.toStdString();
        }
    }
}

// The names are looked for anywhere in the help text, so an option description that merely uses a
// word such as "display" or "style" fails this test as well.
TEST(CommandLine, HelpListsOnlyTheClientsOwnOptions) {
    const CommandLine cl = parse_command_line({kProgram, "--help"}, "1");
    for (const char* qt_option : {"platform", "style", "display", "reverse"})
        EXPECT_FALSE(cl.text.contains(QLatin1String(qt_option))) << qt_option;
}

namespace {

// A shown window on the in-memory port, given start options.
struct Started : FormFixture {
    // Returns before any connect is attempted; a requested one is made only once the event loop
    // runs, which is what settle() is for.
    void start(const StartOptions& o) { apply_start_options(*form, o); }
    // Runs the event loop until something has happened on the line or in a
    // box, or a generous deadline passes.
    void settle() {
        // Running out of time is not reported here, so the caller's own checks have to notice it.
        // The loop looks at running totals: once a port has been opened or a box shown, a later
        // call returns at once.
        QDeadlineTimer deadline(5000);
        while (port.open_calls == 0 && dialogs.all.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Asks both the session and the window, so a core that connected without the button being
    // hidden does not count.
    bool connected() const { return form->core.connected() && form->BitBtn1->isHidden(); }
};

}  // namespace

TEST(StartOptions, PortIsShownAndBecomesThePortsName) {
    Started s;
    // Positional: the port, then whether to connect. The remaining options keep their defaults.
    s.start({QStringLiteral("/dev/ttyACM7"), false});
    EXPECT_EQ(s.form->ComboBox1->currentText(), "/dev/ttyACM7");
    EXPECT_EQ(s.port.settings.name, "/dev/ttyACM7");
    // --port alone never connects.
    QCoreApplication::processEvents();
    // The events were run first because a connect would be attempted only from there; checking
    // straight after start() would prove nothing.
    EXPECT_EQ(s.port.open_calls, 0);
    EXPECT_FALSE(s.connected());
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

// The time limits reach the session: the connect's, and the answers' on a
// detector behind a device server (a serial port keeps its 2 s).
TEST(StartOptions, TimeLimitsReachTheSession) {
    Started s;
    StartOptions o;
    o.connect_timeout_ms = 4500;
    o.answer_timeout_ms = 7500;
    o.port = QString::fromLatin1("COM4");
    // Set before connecting, because the answer deadline expected below depends on the kind of
    // link.
    s.port.behind_server = true;
    s.start(o);
    s.form->core.connect_port();
    // Stops the test here on failure, since back() on an empty list of openings would be
    // undefined.
    ASSERT_TRUE(s.form->core.connected());
    EXPECT_EQ(s.port.opened_with.back().connect_timeout_ms, 4500);
    EXPECT_EQ(s.form->core.answer_deadline_ms(), 7500);
    s.form->core.disconnect_port();
    // The same options with only the link changed: the second connection has to give 2000 and not
    // the 7500 asked for.
    s.port.behind_server = false;
    s.form->core.connect_port();
    EXPECT_EQ(s.form->core.answer_deadline_ms(), 2000);
}

// Port names as the platform writes them.
#ifdef _WIN32
const char* const kPresentPort = "COM9";
const char* const kAbsentPort = "COM5";
const char* const kOtherPort = "COM1";
#else
const char* const kPresentPort = "/dev/pts/9";
const char* const kAbsentPort = "/dev/ttyUSB5";
const char* const kOtherPort = "/dev/ttyS0";
#endif

TEST(StartOptions, ConnectOpensTheGivenPortOnceTheEventLoopRuns) {
    Started s;
    s.port.existing = {kPresentPort};
    s.start({QString::fromLatin1(kPresentPort), true});
    EXPECT_EQ(s.port.open_calls, 0) << "the window is on screen before the attempt";
    s.settle();
    // Exactly one attempt, and a hard stop otherwise, because the next lines index the first
    // entry.
    ASSERT_EQ(s.port.opened_with.size(), 1u);
    EXPECT_EQ(s.port.opened_with[0].name, kPresentPort);
    EXPECT_EQ(s.port.opened_with[0].baud, 115200);
    EXPECT_TRUE(s.connected());
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

TEST(StartOptions, ConnectThatFailsShowsTheUsualBoxAndNothingElse) {
    struct Case {
        std::optional<QString> port;
        QString box;
    };
    // QString() puts an empty name into the optional rather than leaving it without a value, so
    // the second row stands for a blank port name, as `--port ""` gives.
    const std::vector<Case> cases = {
        {QString::fromLatin1(kAbsentPort), "error: Error opening serial port"},
        {QString(), "error: Please select the correct serial port!"},
    };
    for (const Case& c : cases) {
        // A new window for each case: boxes and open calls add up, and leftovers would end
        // settle() early and spoil the comparison of boxes.
        Started s;
        // One port exists in both cases, but never the one asked for, so the failure does not come
        // from an empty list of ports.
        s.port.existing = {kOtherPort};
        s.start({c.port, true});
        s.settle();
        // Compares the whole list, so a second box fails the test just as a missing or different
        // one does.
        EXPECT_EQ(s.dialogs.all, QStringList{c.box}) << c.port.value_or("(none)").toStdString();
        EXPECT_FALSE(s.connected());
        EXPECT_TRUE(s.form->BitBtn2->isHidden());
    }
}
