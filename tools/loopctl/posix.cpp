// loopctl on POSIX systems: signals and the terminal.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

#include "tools/loopctl/loopctl.h"

const bool kRecordAndReplay = true;

namespace {

// The handler only sets the flag and writes a byte to this pipe, which the
// event loop watches: the one safe way out of a signal handler.
int g_pipe[2] = {-1, -1};
std::function<void()> g_on_stop;

void stop_handler(int) {
    g_stop = 1;
    if (g_pipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = write(g_pipe[1], &c, 1);
    }
}

}  // namespace

void on_stop_signal(std::function<void()> f) { g_on_stop = std::move(f); }

void install_stop_signals() {
    if (pipe(g_pipe) == 0) {
        for (const int fd : g_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        auto* n = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(n, &QSocketNotifier::activated, n, [] {
            char buf[64];
            while (read(g_pipe[0], buf, sizeof buf) > 0) {
            }
            if (g_on_stop) g_on_stop();
        });
    }
    struct sigaction sa{};
    sa.sa_handler = stop_handler;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::optional<long long> open_file_limit() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return 1024;  // the usual soft limit
    if (l.rlim_cur != l.rlim_max) {
        rlimit raised = l;
        raised.rlim_cur = l.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) l = raised;
    }
    if (l.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<long long>(l.rlim_cur);
}
