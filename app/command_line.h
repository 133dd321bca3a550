// The client's command line: what it asks for, read before any window or
// display exists, so that --help, --version and mistakes work on a plain
// terminal.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "link/serial_port.h"

class TForm1;

// What the window does at start besides its usual start-up.
struct StartOptions {
    // Put into "Serial Port NO." (the port's name follows it).
    std::optional<QString> port;
    // Connect once the window is up, as a click on " Disconnected" would.
    bool connect = false;
    // Reconnect by itself when a lost port returns.
    bool reconnect = true;
    // How long a network port may take to connect (--connect-timeout).
    int connect_timeout_ms = kDefaultConnectTimeoutMs;
    // How long a request to a detector on the network waits for its answer
    // (--answer-timeout; 0: as the link's measured round trip calls for).
    int answer_timeout_ms = 0;
    // The history of the loop check (--db); none: the survey's default file.
    std::optional<QString> history;
};

struct CommandLine {
    // Set when the program ends at once without a window: 0 after --help or
    // --version, 2 after a mistake on the command line.
    std::optional<int> exit_status;
    // Printed before ending: to stdout for help and version, to stderr for
    // a mistake (a message, then the usage).
    QString text;
    bool text_to_stderr = false;
    StartOptions options;
};

inline constexpr int kUsageExitStatus = 2;

// `args` is the whole command line, program name first. Qt's own window
// system options (-platform, -style, -display, ...) are let through for
// QApplication to take and are not listed in the help.
CommandLine parse_command_line(const QStringList& args, const QString& version);

// Applies the options to a window that has been shown (showing it fills the
// port list, which would otherwise replace the name). The connection is
// made from the event loop, so that the window is on screen before any box
// that the attempt shows.
void apply_start_options(TForm1& form, const StartOptions& options);
