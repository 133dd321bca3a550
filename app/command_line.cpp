/*
 * Turns the argument list into a CommandLine and later puts its options into the window.
 * parse_command_line() runs without an application object: it declares the options, builds the
 * usage text, gathers at most one error, and returns early for a mistake, for help or for the
 * version, in that order. Only when none of these applies does it fill in the start options.
 * apply_start_options() then hands them to the form, with the connection attempt last, so that it
 * finds the limits and the port already set.
 */
#include "app/command_line.h"

#include <QComboBox>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include "app/tform1.h"
#include "session/answer_timing.h"

namespace {

// Options that QApplication reads for itself. They must not count as
// mistakes here; QApplication takes them from the same argument vector.
void add_qt_options(QCommandLineParser& p) {
    // These take the next argument with them. Declared as plain flags, "-platform xcb" would leave
    // "xcb" behind as a positional argument, and the start would be refused as a mistake.
    const char* with_value[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                "display", "geometry", "style", "stylesheet", "qmljsdebugger"};
    const char* flags[] = {"reverse", "widgetcount", "nograb", "dograb"};
    for (const char* name : with_value) {
        // The non-empty value name is what makes the parser expect a value; the flags below are
        // built without one.
        QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(o);
    }
    for (const char* name : flags) {
        QCommandLineOption o(QString::fromLatin1(name));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(o);
    }
}

}  // namespace

CommandLine parse_command_line(const QStringList& args, const QString& version) {
    QCommandLineParser p;
    // Qt's own options are single-dash words (-platform xcb); the client's
    // are written with two dashes, and -h and -v still work.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setApplicationDescription(QStringLiteral(
        "Configuration and monitoring client for an eight-channel inductive-loop vehicle detector."));
    // Not addHelpOption(): that also adds --help-all, which would list the
    // hidden options and only works through an application object.
    const QCommandLineOption help(QStringList{"h", "help", "?"}, QStringLiteral("Displays this help."));
    p.addOption(help);
    const QCommandLineOption show_version = p.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Put <name> into \"Serial Port NO.\" "
                                                 "(for example /dev/ttyUSB0 or COM3), or a detector on the "
                                                 "network: rfc2217://HOST:PORT or tcp://HOST:PORT."),
                                  QStringLiteral("name"));
    const QCommandLineOption connect(QStringLiteral("connect"),
                                     QStringLiteral("Connect to the port at start, as a click on "
                                                    "\" Disconnected\" would."));
    const QCommandLineOption no_reconnect(QStringLiteral("no-reconnect"),
                                          QStringLiteral("Do not reconnect by itself when a lost port "
                                                         "(cable pulled, adapter removed) returns."));
    const QCommandLineOption connect_timeout(
        QStringLiteral("connect-timeout"),
        QStringLiteral("Wait at most <seconds> (0.1 to 600, default 15) for a detector on the network to connect."),
        QStringLiteral("seconds"));
    const QCommandLineOption answer_timeout(
        QStringLiteral("answer-timeout"),
        QStringLiteral("Wait <seconds> (1 to 120) for each answer of a detector on the network, instead of a "
                       "time that follows the link's measured round trip; a serial port keeps its 2 s."),
        QStringLiteral("seconds"));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("Keep the \"Loop Check\" rounds in the history <where>, a file or a "
                                               "team's PostgreSQL database, as loopctl survey --db takes it "
                                               "(default: survey.sqlite in the "
                                               "documents folder's \"Loop Detector\", loopctl's default)."),
                                QStringLiteral("where"));
    p.addOption(port);
    p.addOption(connect);
    p.addOption(connect_timeout);
    p.addOption(answer_timeout);
    p.addOption(no_reconnect);
    p.addOption(db);
    add_qt_options(p);

    const QString program = args.isEmpty() ? QStringLiteral("loopclient") : QFileInfo(args.first()).fileName();
    // The parser names the program only when an application object exists,
    // and there is none yet: write the usage line here.
    QString usage = p.helpText();
    // Must follow the last addOption(), since the help text lists what is declared by then.
    // section() drops the parser's own first line and keeps the rest: started as
    // /usr/bin/loopclient, the new line reads "Usage: loopclient [options]".
    usage = QStringLiteral("Usage: %1 [options]\n").arg(program) + usage.section(QLatin1Char('\n'), 1);

    CommandLine out;
    QString error;
    // seconds() writes only for an option that is set, so starting from the struct's defaults
    // keeps them for options left out.
    int out_timeout_ms = StartOptions{}.connect_timeout_ms;
    int out_answer_ms = StartOptions{}.answer_timeout_ms;
    // A number of seconds from `lo` to `hi`, into `ms`; otherwise the error.
    const auto seconds = [&p, &error](const QCommandLineOption& o, double lo, double hi, int& ms) {
        // The first error stands: with both times wrong, only --connect-timeout is reported,
        // because it is checked first.
        if (!error.isEmpty() || !p.isSet(o)) return;
        bool number = false;
        const double s = p.value(o).toDouble(&number);
        if (!number || !(s >= lo && s <= hi))
            error = QStringLiteral("--%1: '%2' is not a number of seconds from %3 to %4.")
                        .arg(o.names().first(), p.value(o), QString::number(lo), QString::number(hi));
        else ms = static_cast<int>(s * 1000 + 0.5);
    };
    // parse() only records what it finds, while process() would print and exit by itself. The
    // parser skips the first entry as the program's name, so an empty list is replaced by one
    // holding just that name.
    if (!p.parse(args.isEmpty() ? QStringList{program} : args)) {
        error = p.errorText();
    } else if (!p.positionalArguments().isEmpty()) {
        error = QStringLiteral("Unexpected argument '%1'.").arg(p.positionalArguments().first());
    } else {
        seconds(connect_timeout, 0.1, 600, out_timeout_ms);
        // The limits are kept in milliseconds; dividing by 1000.0 and not 1000 keeps any fraction
        // of a second.
        seconds(answer_timeout, AnswerTiming::kFixedMinMs / 1000.0, AnswerTiming::kFixedMaxMs / 1000.0, out_answer_ms);
    }
    // Mistakes come before help and version: "--help --connect-timeout 0" ends with the error and
    // the usage on stderr, not with status 0.
    if (!error.isEmpty()) {
        out.exit_status = kUsageExitStatus;
        out.text = QStringLiteral("%1: %2\n\n").arg(program, error) + usage;
        out.text_to_stderr = true;
        return out;
    }
    if (p.isSet(help)) {
        out.exit_status = 0;
        out.text = usage;
        return out;
    }
    if (p.isSet(show_version)) {
        out.exit_status = 0;
        out.text = QStringLiteral("%1 %2\n").arg(program, version);
        return out;
    }
    // Port and history stay unset when not given, which tells apply_start_options() to leave the
    // window's own choice. For a repeated option value() returns the last one.
    if (p.isSet(port)) out.options.port = p.value(port);
    if (p.isSet(db)) out.options.history = p.value(db);
    out.options.connect = p.isSet(connect);
    out.options.reconnect = !p.isSet(no_reconnect);
    out.options.connect_timeout_ms = out_timeout_ms;
    out.options.answer_timeout_ms = out_answer_ms;
    return out;
}

void apply_start_options(TForm1& form, const StartOptions& options) {
    form.core.set_auto_reconnect(options.reconnect);
    form.core.set_connect_timeout_ms(options.connect_timeout_ms);
    form.core.set_answer_timeout_ms(options.answer_timeout_ms);
    if (options.history) form.TabSheet4->set_history_location(*options.history);
    if (options.port) {
        QComboBox* box = form.ComboBox1;
        // findText() matches the whole text and its case by default, so "com3" does not select a
        // listed "COM3" but goes into the edit field as typed.
        const int listed = box->findText(*options.port);
        if (listed >= 0) {
            box->setCurrentIndex(listed);
        } else {
            box->setEditText(*options.port);
        }
        // As if the user had chosen it: the port's name follows the box.
        form.ComboBox1Change();
    }
    if (options.connect) {
        TForm1* f = &form;
        // The form is the timer's context object: if it is destroyed before the event loop gets
        // here, the click is dropped and the pointer is not used.
        QTimer::singleShot(0, f, [f] { f->BitBtn1Click(); });
    }
}
