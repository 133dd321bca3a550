// A long port list costs what its detectors at once cost, not what the
// whole list would: 45,000 network ports that refuse (a ports file just
// under its 1 MiB limit) against 100 of them, each run a forked loopctl
// whose peak memory (its own ru_maxrss, from wait4) the test reads. And
// --jobs is held to what the open-file limit allows.
// POSIX only: fork, wait4, rlimits, plain sockets.
#ifndef _WIN32
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/forked_loopctl.h"

namespace {

using forked::Exited;

// Loopback ports of the test's own that refuse every connection: each is
// bound and never listened on, so no other program gets it meanwhile.
struct RefusingPorts {
    std::vector<int> fds;
    std::vector<int> ports;
    explicit RefusingPorts(int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
                getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
                ADD_FAILURE() << "cannot bind a loopback port";
                if (fd >= 0) close(fd);
                continue;
            }
            fds.push_back(fd);
            ports.push_back(ntohs(a.sin_port));
        }
    }
    ~RefusingPorts() {
        for (const int fd : fds) close(fd);
    }
};

// `count` distinct port names on those ports, the shortest hosts of
// 127.0.0.0/8 first (the bound port is 127.0.0.1's; on any other host of
// the range nothing listens on it either), one a line.
std::string port_list(const RefusingPorts& p, int count) {
    std::string text;
    int n = 0;
    for (int digits = 3; n < count; ++digits)
        for (int a = 0; a < 256 && n < count; ++a)
            for (int b = 0; b < 256 && n < count; ++b)
                for (int c = 1; c < 255 && n < count; ++c) {
                    if (std::to_string(a).size() + std::to_string(b).size() + std::to_string(c).size() !=
                        static_cast<std::size_t>(digits))
                        continue;
                    for (std::size_t k = 0; k < p.ports.size() && n < count; ++k, ++n)
                        text += "tcp://127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) +
                                ":" + std::to_string(p.ports[k]) + "\n";
                }
    return text;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The allocator under the sanitizers keeps what is freed for a while, which
// in a run that makes and frees 45,000 sessions would look like a list's
// cost; elsewhere the setting means nothing.
void keep_nothing_freed() {
    const char* was = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(was ? was : "") + (was && *was ? ":" : "") + "quarantine_size_mb=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
}

// `version` on every port of `file`: each refuses, is told as such, and the
// summary counts them all.
Exited version_on(const std::string& file, int ports, const std::string& dir, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--ports", file, "version"});
    const Exited r = forked::loopctl(options, dir, std::chrono::seconds(600), {}, keep_nothing_freed);
    EXPECT_EQ(r.code, 3) << r.err.substr(0, 2000);
    EXPECT_EQ(r.out, "0 of " + std::to_string(ports) + " detectors: ok\n");
    EXPECT_EQ(count_of(r.err, ": cannot open: Connection refused\n"), static_cast<std::size_t>(ports))
        << r.err.substr(0, 2000);
    return r;
}

// Above the short list's, what the long list itself may cost: its text,
// the ports and the little each detector's line needs until it is told
// (about 130 bytes a line); and what one more detector at once may cost
// (its port and session: about 40 KiB). AddressSanitizer's allocator gives
// each block a header and a red zone: about three times the list's small
// blocks, and 56 KiB a detector.
#if defined(__SANITIZE_ADDRESS__)
#define LOOP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOOP_TEST_ASAN 1
#endif
#endif
#ifdef LOOP_TEST_ASAN
constexpr long kListKib = 36 * 1024;
constexpr long kDetectorKib = 96;
#else
constexpr long kListKib = 12 * 1024;
constexpr long kDetectorKib = 64;
#endif

TEST(LoopctlLongList, PeakMemoryIsFlatInTheListsLength) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const RefusingPorts refusing(8);
    ASSERT_EQ(refusing.ports.size(), 8u);
    constexpr int kShort = 100, kLong = 45000;
    const std::string short_file = dir + "/short.txt", long_file = dir + "/long.txt";
    std::ofstream(short_file) << port_list(refusing, kShort);
    const std::string long_text = port_list(refusing, kLong);
    ASSERT_LE(long_text.size(), 1024u * 1024u);  // a ports file loopctl takes
    std::ofstream(long_file) << long_text;

    // The same number at once: what is left is the length of the list.
    const long short_kib = version_on(short_file, kShort, dir).max_rss_kib;
    const long long_kib = version_on(long_file, kLong, dir, {"--jobs", std::to_string(kShort)}).max_rss_kib;
    EXPECT_LE(long_kib, short_kib + kListKib) << kShort << " ports: " << short_kib << " KiB, " << kLong
                                              << " ports: " << long_kib << " KiB";
    // By default no more are under way at once than the default number
    // (fewer where the open-file limit allows fewer).
    const long default_kib = version_on(long_file, kLong, dir).max_rss_kib;
    EXPECT_LE(default_kib, long_kib + (1024 - kShort) * kDetectorKib)
        << "--jobs " << kShort << ": " << long_kib << " KiB, by default: " << default_kib << " KiB";
    RecordProperty("short_list_kib", std::to_string(short_kib));
    RecordProperty("long_list_kib", std::to_string(long_kib));
    RecordProperty("long_list_default_kib", std::to_string(default_kib));
}

// With 256 open files (2 a detector, 64 kept for the rest) 96 may run at
// once: --jobs 96 runs, --jobs 97 is refused before any port is opened, and
// by default a list of 300 runs 96 at a time, every port refused for what
// it is and none for want of a file.
TEST(LoopctlLongList, JobsStopAtWhatTheOpenFileLimitAllows) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const RefusingPorts refusing(2);
    const std::string file = dir + "/ports.txt";
    std::ofstream(file) << port_list(refusing, 300);
    const auto low_limit = [] {
        const rlimit l{256, 256};
        setrlimit(RLIMIT_NOFILE, &l);
    };
    const Exited above =
        forked::loopctl({"--jobs", "97", "--ports", file, "version"}, dir, std::chrono::seconds(60), {}, low_limit);
    EXPECT_EQ(above.code, 2);
    EXPECT_EQ(above.err.substr(0, above.err.find('\n') + 1),
              "loopctl: --jobs 97 is more than the open-file limit allows: at most 96 detectors at once "
              "(256 open files, 2 for each detector)\n");
    EXPECT_EQ(count_of(above.err, "Connection refused"), 0u);
    for (const auto& jobs : {std::vector<std::string>{"--jobs", "96"}, std::vector<std::string>{}}) {
        std::vector<std::string> args = jobs;
        args.insert(args.end(), {"--ports", file, "version"});
        const Exited r = forked::loopctl(args, dir, std::chrono::seconds(60), {}, low_limit);
        EXPECT_EQ(r.code, 3) << r.err.substr(0, 2000);
        EXPECT_EQ(r.out, "0 of 300 detectors: ok\n");
        EXPECT_EQ(count_of(r.err, ": cannot open: Connection refused\n"), 300u) << r.err.substr(0, 2000);
    }
}

}  // namespace
#endif
