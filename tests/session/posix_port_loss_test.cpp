// The POSIX port on a pseudo-terminal: a hang-up is told after the last
// bytes and lets the device go at once; a reader thread that cannot start
// leaves nothing open.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>
#include <system_error>
#include <vector>

#include "link/posix_serial_port.h"
#include "present/presenter.h"
#include "session/client_core.h"
#include "support/recording_view.h"

namespace {

// The targets of this process's descriptors.
std::vector<std::string> open_files() {
    std::vector<std::string> out;
    // The directory stream's own descriptor appears in the listing too. It is counted on each
    // call, so two sizes can still be compared.
    DIR* d = opendir("/proc/self/fd");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[512];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink writes no terminating zero, so the string is built from the returned length; an
        // entry whose link can't be read is left out.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0) out.emplace_back(target, static_cast<std::size_t>(n));
    }
    closedir(d);
    return out;
}

// Counts descriptors, not files: two opens of the same path give 2, and 0 means that this process
// no longer has it open.
int held(const std::string& path) {
    int n = 0;
    for (const std::string& f : open_files()) n += f == path;
    return n;
}

struct Pty {
    int master = -1;
    std::string path;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        path = ptsname(master);
        // The slave side is opened just long enough to set raw mode. Without it the line
        // discipline could hold bytes back until a newline, or echo them to the master.
        const int s = open(path.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        close(s);
    }
    ~Pty() {
        // A test that closes the master itself must set it to -1, or this would close a descriptor
        // number that may have been reused.
        if (master >= 0) close(master);
    }
};

// Gives up silently after ten seconds, so callers must check the condition again afterwards.
void pump_until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(PosixPortLoss, AHangUpIsToldAfterTheLastBytesAndTheDeviceIsFreeAtOnce) {
    Pty pty;
    const std::size_t files_before = open_files().size();
    PosixSerialPort port;
    port.settings.name = pty.path;
    port.settings.baud = 115200;
    std::vector<std::uint8_t> got;
    std::vector<std::pair<std::size_t, std::string>> lost;
    port.set_receiver([&](const std::uint8_t* d, std::size_t n) { got.insert(got.end(), d, d + n); });
    // Stores how many bytes had arrived when the loss was told; 3000 here shows that none came
    // after it.
    port.set_lost_receiver([&](const std::string& why) { lost.emplace_back(got.size(), why); });
    ASSERT_EQ(open_error_box(port.open()), "");

    const std::vector<std::uint8_t> data(3000, 0x55);
    ASSERT_EQ(write(pty.master, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    pump_until([&] { return got.size() == data.size(); });
    // Closing the master is the hang-up: the slave side sees its line go.
    close(pty.master);
    pty.master = -1;
    pump_until([&] { return !lost.empty(); });

    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].first, data.size());
    EXPECT_FALSE(lost[0].second.empty());
    EXPECT_FALSE(port.is_open());
    EXPECT_FALSE(port.write_byte(0x11));
    EXPECT_EQ(held(pty.path), 0);  // before anyone closes the port
    port.close();
    EXPECT_EQ(open_files().size(), files_before - 1);  // the test's own master is gone too
}

TEST(PosixPortLoss, AReaderThreadThatCannotStartLeavesTheClientDisconnected) {
    Pty pty;
    const std::size_t files_before = open_files().size();
    PosixSerialPort port;
    // Throws what std::thread throws when the system has no thread to give. It must be set before
    // connect_port opens the port.
    port.start_thread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    RecordingView view;
    ClientCore core(&port);
    Presenter presenter(core, view);
    core.set_auto_reconnect(false);
    port.settings.name = pty.path;
    port.settings.baud = 115200;
    core.connect_port();

    EXPECT_EQ(view.calls, QStringList{"error: Unable to create read thread"});
    EXPECT_FALSE(core.connected());
    EXPECT_FALSE(port.is_open());
    // The master is still open here, so the count must match exactly, unlike in the hang-up test.
    EXPECT_EQ(open_files().size(), files_before);
}

}  // namespace
#endif
