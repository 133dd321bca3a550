// loopctl on POSIX systems: signals and the terminal.
#include <unistd.h>

#include <csignal>

#include "tools/loopctl/loopctl.h"

const bool kRecordAndReplay = true;

namespace {

void on_stop_signal(int) { g_stop = 1; }

}  // namespace

void install_stop_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_stop_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }
