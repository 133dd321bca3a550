// loopctl on Windows: Ctrl-C and the console. There is no pseudo-terminal
// to replay onto, so record and replay are not built.
#include <QCoreApplication>
#include <QMetaObject>
#include <functional>

#include <windows.h>

#include "tools/loopctl/loopctl.h"

const bool kRecordAndReplay = false;

namespace {

// Read and called on the event loop's thread only.
std::function<void()> g_on_stop;

// Windows calls this on a thread of its own: the event loop is told with a
// queued call, which may be posted from any thread.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_stop = 1;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                if (g_on_stop) g_on_stop();
            },
            Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

void on_stop_signal(std::function<void()> f) { g_on_stop = std::move(f); }

void install_stop_signals() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // loopctl writes UTF-8 (the arrows of params set --dry-run); a console
    // left at its ANSI code page would show them as three other letters.
    SetConsoleOutputCP(CP_UTF8);
}

bool stderr_is_terminal() {
    // A console that takes the terminal's control sequences (Windows 10 and
    // later); a pipe, a file or an older console gets one line a second.
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Handles are bounded by memory alone, not by a count the user sets.
std::optional<long long> open_file_limit() { return std::nullopt; }

// Never called (run() refuses replay first), but main.cpp names it.
int replay_main(const QString&, double) { return fail(exit_usage, "replay is for POSIX systems only"); }
