// The files loopctl reads, named by mistake or of any size: a FIFO, a
// device that never ends, a file far larger than it should be. Small inputs
// (parameter files, port lists) are refused unless they are regular files
// of at most 1 MiB; waveform files and recordings are streamed. The child's
// peak memory (its own ru_maxrss, from wait4) shows that nothing is held.
// POSIX only: FIFOs, /dev/zero and wait4.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/forked_loopctl.h"

namespace {

using forked::Exited;
using forked::slurp;

// A program that has not ended after a minute hung (on a FIFO it should
// never have opened, for one).
Exited loopctl(const std::vector<std::string>& args, const std::string& dir,
               const std::function<void(const std::string& out_file)>& while_running = {}) {
    return forked::loopctl(args, dir, std::chrono::minutes(1), while_running);
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& a : v) s += a + " ";
    return s;
}

// `head`, then whole copies of `unit` until they make at least `bytes`,
// then `tail`.
void write_repeated(const std::string& path, const std::string& head, const std::string& unit, long long bytes,
                    const std::string& tail) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << head;
    std::string block;
    while (block.size() < 64 * 1024) block += unit;
    const auto size = static_cast<long long>(block.size());
    long long n = 0;
    for (; n + size <= bytes; n += size) f << block;
    for (; n < bytes; n += static_cast<long long>(unit.size())) f << unit;
    f << tail;
}

constexpr long long kMiB = 1024 * 1024;

// ---- small inputs --------------------------------------------------------------------------

TEST(LoopctlFiles, SmallInputsMustBeRegularFilesOfAtMostOneMiB) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir + "/big";
    write_repeated(big, "# ", "#", kMiB, "\n");  // one byte over once the head is counted
    const std::string port = "/dev/loopctl-no-such-port";
    struct Input {
        std::string path;
        const char* why;
    };
    const Input inputs[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {big, "larger than 1 MiB"},
    };
    for (const Input& in : inputs) {
        const std::vector<std::string> commands[] = {
            {"--port", port, "params", "set", in.path},
            {"--port", port, "params", "set", "--dry-run", in.path},
            {"--ports", in.path, "version"},
            {"--port", port, "--ports", in.path, "frequency"},
        };
        for (const auto& args : commands) {
            const Exited r = loopctl(args, dir);
            EXPECT_EQ(r.code, 7) << join(args) << r.err;
            EXPECT_EQ(r.err, "loopctl: cannot read " + in.path + ": " + in.why + "\n") << join(args);
            EXPECT_TRUE(r.out.empty()) << join(args) << r.out;
        }
    }
    // 1 MiB itself is read: this one is all comments, so it names no port.
    const std::string full = dir + "/full";
    write_repeated(full, "", "#", kMiB - 1, "\n");
    ASSERT_EQ(slurp(full).size(), static_cast<std::size_t>(kMiB));
    const Exited r = loopctl({"--ports", full, "version"}, dir);
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.err, "loopctl: " + full + ": names no port\n");
}

// ---- streamed files ---------------------------------------------------------------------------

TEST(LoopctlFiles, ViewAndReplayRefuseWhatIsNotARegularFile) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        const std::vector<std::string> commands[] = {{"view", path, "--out", dir + "/p.png"}, {"replay", path}};
        for (const auto& args : commands) {
            const Exited r = loopctl(args, dir);
            EXPECT_EQ(r.code, 7) << join(args) << r.err;
            EXPECT_EQ(r.err, "loopctl: cannot read " + path + ": not a regular file\n") << join(args);
        }
    }
}

// A large file costs no more memory than a small one with the same fault,
// found at its very end after everything before it was read.
TEST(LoopctlFiles, ViewAndReplayReadLargeFilesWithFlatMemory) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    constexpr long long kLarge = 64 * kMiB;
    // Bounds the growth well below the file: holding it, or its records,
    // would take more than the file's size.
    constexpr long kMaxGrowthKib = 16 * 1024;
    const std::string record = "1&100&200&0&0&0&0&0&0 ";
    const std::string piece = "0 " + std::string(8000, 'a') + "\n";
    struct Case {
        const char* name;
        std::string head, unit, tail;
        std::vector<std::string> args;  // the file is added after the first
        std::string err;
    };
    const Case cases[] = {
        {"view", "", record, "1&2&3&4&5&6&7&8&9 ", {"view", "--out", dir + "/p.png"}, "cut short, no CR LF at its end"},
        {"replay", "# loopctl record 1\n", piece, "5 00\n0 00\n", {"replay"}, "the time goes backwards"},
    };
    for (const Case& c : cases) {
        long rss[2] = {0, 0};
        for (int large = 0; large < 2; ++large) {
            const std::string file = dir + "/" + c.name + (large ? "-large" : "-small");
            write_repeated(file, c.head, c.unit, large ? kLarge : 1, c.tail);
            std::vector<std::string> args = c.args;
            args.insert(args.begin() + 1, file);
            const Exited r = loopctl(args, dir);
            EXPECT_EQ(r.code, 7) << c.name << r.err;
            EXPECT_NE(r.err.find(file + ": line "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            rss[large] = r.max_rss_kib;
            std::remove(file.c_str());
        }
        EXPECT_LT(rss[1] - rss[0], kMaxGrowthKib) << c.name << ": " << rss[0] << " KiB, then " << rss[1] << " KiB";
    }
}

// A large recording played to a client that reads it all.
TEST(LoopctlFiles, ReplayPlaysALargeRecordingWithFlatMemory) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string piece_bytes(4000, '\x5a');
    std::string piece = "0 ";
    for (std::size_t i = 0; i < piece_bytes.size(); ++i) piece += "5a";
    piece += "\n";
    const auto play = [&](long long file_bytes) {
        const std::string file = dir + "/rec";
        write_repeated(file, "# loopctl record 1\n", piece, file_bytes, "");
        long long expected = 0;
        {
            std::ifstream f(file);
            std::string line;
            while (std::getline(f, line))
                if (!line.empty() && line[0] != '#') expected += static_cast<long long>(line.size() - 2) / 2;
        }
        long long got = 0;
        bool same = true;
        const Exited r = loopctl({"replay", file}, dir, [&](const std::string& out_file) {
            // The terminal's path is the first line.
            std::string pty;
            for (int i = 0; i < 6000 && pty.find('\n') == std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                pty = slurp(out_file);
            }
            pty = pty.substr(0, pty.find('\n'));
            const int fd = open(pty.c_str(), O_RDONLY | O_NOCTTY);
            if (fd < 0) {
                ADD_FAILURE() << "cannot open " << pty << ": " << std::strerror(errno);
                return;
            }
            char buf[65536];
            pollfd p{fd, POLLIN, 0};
            while (got < expected && poll(&p, 1, 60000) > 0) {
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) break;
                for (ssize_t i = 0; i < n; ++i) same = same && buf[i] == '\x5a';
                got += n;
            }
            close(fd);
        });
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(same);
        std::remove(file.c_str());
        return r.max_rss_kib;
    };
    const long small = play(1);
    const long large = play(32 * kMiB);
    EXPECT_LT(large - small, 16 * 1024) << small << " KiB, then " << large << " KiB";
}

}  // namespace
#endif
