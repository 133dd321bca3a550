// Shared pieces of the loopctl subcommands.
#pragma once

#include <QString>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

// Exit statuses, as --help and the README state them.
enum ExitStatus : int {
    exit_ok = 0,
    exit_other = 1,
    exit_usage = 2,
    exit_port = 3,
    exit_timeout = 4,
    exit_incompatible = 5,
    exit_refused = 6,
    exit_file = 7,
    // survey: a detector is at fault, unreachable or incompatible.
    exit_needs_visit = 8,
};

// Set by SIGINT and SIGTERM: a running capture, record or replay ends
// early, the way it ends on its own.
extern volatile std::sig_atomic_t g_stop;

// ---- what differs by platform (posix.cpp, windows.cpp) ----------------------
// Ctrl-C (and SIGTERM where there are signals) set g_stop. Call once the
// QCoreApplication exists.
void install_stop_signals();
// `f` is called on the event loop after each stop signal (null: nothing is).
void on_stop_signal(std::function<void()> f);
// Whether stderr is a terminal that takes "\r" and "erase to the end of the
// line", so that progress lines can overwrite each other.
bool stderr_is_terminal();
// How many files this process may hold open, after raising its soft limit
// to the hard one; nothing where the system sets no such limit (Windows).
std::optional<long long> open_file_limit();
// Whether record and replay are built: replay plays onto a pseudo-terminal,
// which only POSIX systems have, and a recording is only good for a replay.
extern const bool kRecordAndReplay;

// One line on stderr, "loopctl: <text>"; returns `status`.
int fail(int status, const std::string& text);

int replay_main(const QString& path, double speed);
int view_main(const QString& path, const QString& out, const QString& y_scale);
