#include "link/posix_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {

bool baud_constant(int baud, speed_t& out) {
    switch (baud) {
    case 1200: out = B1200; return true;
    case 2400: out = B2400; return true;
    case 4800: out = B4800; return true;
    case 9600: out = B9600; return true;
    case 19200: out = B19200; return true;
    case 38400: out = B38400; return true;
    case 57600: out = B57600; return true;
    case 115200: out = B115200; return true;
    case 230400: out = B230400; return true;
    case 460800: out = B460800; return true;
    case 921600: out = B921600; return true;
    default: return false;
    }
}

}  // namespace

PosixSerialPort::PosixSerialPort() = default;

PosixSerialPort::~PosixSerialPort() { close(); }

OpenError PosixSerialPort::open_device() {
    const std::string& name = settings.name;
    speed_t speed = 0;
    if (!baud_constant(settings.baud, speed)) return OpenError::cannot(name, "unsupported baud rate");

    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // EBUSY: another program opened it exclusively (TIOCEXCL).
    if (fd < 0) return errno == EBUSY ? OpenError::held(name, std::strerror(errno))
                                      : OpenError::cannot(name, std::strerror(errno));
    auto fail = [&](const char* reason) {
        ::close(fd);
        return OpenError::cannot(name, reason);
    };
    // One client per port: a second one (this or another program) is refused.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return OpenError::held(name, "in use by another program");
    }
    if (!isatty(fd)) return fail("not a serial port");
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return fail(std::strerror(errno));
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= (settings.data_bits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    if (settings.parity) tio.c_cflag |= PARENB;
    if (settings.stop_bits == 2) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail(std::strerror(errno));
    // Both modem lines held inactive. A pseudo-terminal has none; its
    // refusal is harmless.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);
    tcflush(fd, TCIOFLUSH);

    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(std::strerror(errno));
    fd_ = fd;
    return {};
}

void PosixSerialPort::prepare_reader() {
    tx_out_.clear();
    tx_done_ = 0;
    stop_.store(false);
}

OpenError PosixSerialPort::start_reader() {
    try {
        reader_ = start_thread([this] { reader_loop(); });
    } catch (const std::system_error&) {
        return OpenError::of(OpenError::Kind::no_read_thread);
    }
    return {};
}

void PosixSerialPort::release_device() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    for (int& w : wake_) {
        if (w >= 0) ::close(w);
        w = -1;
    }
}

void PosixSerialPort::stop_reader() {
    stop_window_stream();
    if (!reader_.joinable()) return;
    stop_.store(true);
    wake_reader();
    reader_.join();
}

void PosixSerialPort::wake_reader() {
    if (wake_[1] < 0) return;
    const char c = 1;
    // A full pipe already holds a wake-up.
    (void)!::write(wake_[1], &c, 1);
}

void PosixSerialPort::let_go_on_loss() {
    // Let the device go now, not when the user disconnects: a re-plugged
    // adapter gets its old name back only once nothing holds it. Under the
    // read lock: the window thread may be about to read it.
    std::lock_guard<std::mutex> lock(read_mutex_);
    end_window_stream();
    ::close(fd_);
    fd_ = -1;
}

int PosixSerialPort::flush_tx() {
    if (tx_done_ == tx_out_.size()) {
        tx_out_.clear();
        tx_done_ = 0;
        take_tx(tx_out_);
    }
    while (tx_done_ < tx_out_.size()) {
        const ssize_t n = ::write(fd_, tx_out_.data() + tx_done_, tx_out_.size() - tx_done_);
        if (n > 0) {
            tx_done_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The device takes no more for now: poll tells when it does.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return n < 0 ? errno : EIO;
    }
    return 0;
}

int PosixSerialPort::read_device(bool& got, bool to_the_end) {
    std::uint8_t buf[4096];
    // Let go by the reader on a loss, which it tells.
    if (fd_ < 0) return EBADF;
    // Take everything there is, also after a hang-up: what was read before
    // the failure reaches the window like any other data.
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            handover().append(buf, static_cast<std::size_t>(n));
            got = true;
            // A terminal hands over all it holds, up to the buffer's size:
            // a short read emptied it (what comes meanwhile waits for the
            // next look).
            if (!to_the_end && static_cast<std::size_t>(n) < sizeof buf) return 0;
            continue;
        }
        // A terminal with nothing to read returns 0 (no minimum count is
        // set), or EAGAIN.
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        // EIO, ENXIO and the like: the device or the other end of the pty
        // is gone.
        return errno;
    }
}

void PosixSerialPort::reader_loop() {
    for (;;) {
        const bool tx_waiting = tx_done_ < tx_out_.size() || tx_queued();
        const bool window = window_reads_stream();
        pollfd fds[2] = {{fd_, 0, 0}, {wake_[0], POLLIN, 0}};
        fds[0].events = static_cast<short>((window ? 0 : POLLIN) | (tx_waiting ? POLLOUT : 0));
        const int rc = ::poll(fds, 2, window ? kBackstopMs : -1);
        if (rc < 0 && errno != EINTR) {
            lose(std::strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (stop_.load()) return;
        if (tx_waiting) {
            if (const int err = flush_tx()) {
                lose(std::strerror(err));
                return;
            }
        }
        const short bad = fds[0].revents & (POLLERR | POLLHUP | POLLNVAL);
        const bool failed = bad != 0;
        if (window && !failed) {
            // Woken for a write, or the window read lately: nothing to do.
            if (rc != 0 || std::chrono::steady_clock::now() < backstop_due_at()) continue;
        }

        int lost = 0;
        bool got = false;
        {
            std::lock_guard<std::mutex> lock(read_mutex_);
            lost = read_device(got, failed);
        }
        if (got) {
            ++reader_reads_;
            handover().post();
        }
        if (lost) {
            lose(std::strerror(lost));
            return;
        }
        if (failed && !got) {
            // Nothing more to read and the device says it is gone.
            if (bad & POLLNVAL) lose(std::strerror(EBADF));
            else if (bad & POLLERR) lose(std::strerror(EIO));
            else lose("the device hung up");
            return;
        }
        // A read that follows the one before closely is a stream: the window
        // thread reads it from now on, at its pauses.
        const auto now = std::chrono::steady_clock::now();
        if (got && !window && pause_after_read(now).count() > 0) hand_stream_to_window(now);
    }
}

bool PosixSerialPort::read_stream_on_window() {
    int err = 0;
    bool got = false;
    {
        std::lock_guard<std::mutex> lock(read_mutex_);
        err = read_device(got, false);
        stream_read_at(std::chrono::steady_clock::now());
    }
    if (got) ++window_reads_made_;
    return after_window_read(got, err != 0);
}
