// loopctl run as a forked child whose peak memory the test reads (its own
// ru_maxrss, from wait4): for the tests that show a hostile input holds
// nothing. POSIX only.
#pragma once
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace forked {

struct Exited {
    int code = -1;
    std::string out, err;
    long max_rss_kib = 0;
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// loopctl with `args`, its stdout and stderr in the files "out" and "err"
// of `dir`. `while_running` gets the file its stdout goes to while the
// program runs. A program that has not ended by `give_up` is killed and
// the test fails: it hung. `in_child` runs in the child before loopctl
// starts (a limit of its own, say).
inline Exited loopctl(const std::vector<std::string>& args, const std::string& dir, std::chrono::seconds give_up,
                      const std::function<void(const std::string& out_file)>& while_running = {},
                      const std::function<void()>& in_child = {}) {
    const std::string out = dir + "/out", err = dir + "/err";
    // Emptied before the child exists: `while_running` must never read what
    // an earlier run left in the file (a terminal that is gone by now).
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (in_child) in_child();
        std::vector<char*> argv{const_cast<char*>(LOOPCTL_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(LOOPCTL_PATH, argv.data());
        _exit(127);
    }
    close(o);
    close(e);
    Exited r;
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return r;
    }
    if (while_running) while_running(out);
    int status = 0;
    rusage ru{};
    const auto deadline = std::chrono::steady_clock::now() + give_up;
    while (wait4(pid, &status, WNOHANG, &ru) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &ru);
            ADD_FAILURE() << "loopctl did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.max_rss_kib = ru.ru_maxrss;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace forked
#endif
