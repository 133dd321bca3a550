// Plays a recorded session onto a new pseudo-terminal: whoever opens the
// printed path (the window, loopctl) receives the recorded bytes with their
// recorded spacing, as if from the detector. What the client sends is read
// and dropped.
//
// The recording is streamed, never held: it is checked whole first (a
// damaged recording is refused before anyone connects), then read again
// piece by piece as it plays. A week of a busy line is gigabytes.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <thread>

#include "tools/loopctl/input_file.h"
#include "tools/loopctl/loopctl.h"
#include "tools/loopctl/rx_record.h"
#include "tools/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

// A client's own open purges the line; the first bytes wait this long after
// it appears so that they are not thrown away with the purge.
constexpr auto kSettle = std::chrono::milliseconds(250);
constexpr double kMaxDelayUs = 1e15;

void drain_input(int master) {
    char junk[512];
    while (read(master, junk, sizeof junk) > 0) {
    }
}

// Polls the master side for `ms` milliseconds; returns its revents.
short poll_master(int master, short events, int ms) {
    pollfd p{master, events, 0};
    const timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    if (ppoll(&p, 1, &ts, nullptr) < 0) return 0;
    return p.revents;
}

}  // namespace

int replay_main(const QString& path, double speed) {
    if (const std::string e = not_regular_file(path.toLocal8Bit().toStdString()); !e.empty())
        return fail(exit_file, e);
    std::int64_t total = 0, count = 0, t0 = 0;
    {
        RxRecordReader check(path);
        if (!check.open()) return fail(exit_file, check.error());
        RxPiece p;
        while (check.next(p)) {
            if (count++ == 0) t0 = p.t_us;
            total += static_cast<std::int64_t>(p.bytes.size());
        }
        if (!check.error().empty()) return fail(exit_file, check.error());
    }
    RxRecordReader pieces(path);
    if (!pieces.open()) return fail(exit_file, pieces.error());

    std::string slave, pty_error;
    const int master = open_raw_pty(slave, pty_error);
    if (master < 0) return fail(exit_port, pty_error);
    std::printf("%s\n", slave.c_str());
    std::fflush(stdout);

    std::fprintf(stderr, "replay: %lld pieces, %lld bytes, waiting for a client on %s\n",
                 static_cast<long long>(count), static_cast<long long>(total), slave.c_str());

    // Wait for the client.
    while (!g_stop) {
        if (!(poll_master(master, POLLIN, 20) & POLLHUP)) break;
        drain_input(master);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(kSettle);

    const auto start = Clock::now();
    std::int64_t played = 0;
    bool client_left = false;
    RxPiece p;
    while (!g_stop && !client_left && pieces.next(p)) {
        // In double first: a recording's times divided by a small speed can
        // leave 64 bits; capped at some thirty years, which still fits the
        // clock's nanoseconds.
        const double after_us = std::min(static_cast<double>(p.t_us - t0) / speed, kMaxDelayUs);
        const auto due = start + std::chrono::microseconds(static_cast<std::int64_t>(after_us));
        for (;;) {
            const auto now = Clock::now();
            const int wait_ms = due > now
                ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1
                : 0;
            const short ev = poll_master(master, POLLIN, std::min(wait_ms, 20));
            if (ev & POLLHUP) {
                client_left = true;
                break;
            }
            if (ev & POLLIN) drain_input(master);
            if (g_stop || Clock::now() >= due) break;
        }
        std::size_t off = 0;
        while (!client_left && !g_stop && off < p.bytes.size()) {
            const ssize_t w = write(master, p.bytes.data() + off, p.bytes.size() - off);
            if (w > 0) {
                off += static_cast<std::size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) {
                client_left = true;
                break;
            }
            // The client is not reading: wait for room.
            const short ev = poll_master(master, POLLOUT | POLLIN, 20);
            if (ev & POLLHUP) client_left = true;
            if (ev & POLLIN) drain_input(master);
        }
        played += static_cast<std::int64_t>(off);
    }

    if (!pieces.error().empty()) {
        // Changed under the replay since it was checked.
        close(master);
        return fail(exit_file, pieces.error());
    }
    if (client_left) {
        std::fprintf(stderr, "replay: the client closed the port after %lld of %lld bytes\n",
                     static_cast<long long>(played), static_cast<long long>(total));
    } else {
        std::fprintf(stderr, "replay: done, %lld bytes played; close the port or press Ctrl-C to end\n",
                     static_cast<long long>(played));
        // Stay until the client goes, so that it can read everything.
        while (!g_stop && !(poll_master(master, POLLIN, 50) & POLLHUP)) drain_input(master);
    }
    close(master);
    return exit_ok;
}
