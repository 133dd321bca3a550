// Debian's ser2net as a child process: a serial device server on a free
// loopback port with the simulator's terminal as its device, in telnet
// (RFC 2217) or raw mode. Under Wine it is the Linux program, started
// through a shell like the simulator (see child_process.h).
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

#include "child_process.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

// A TCP socket and the loopback address of `port`, the same on both systems.
#ifdef _WIN32
using TestSocket = SOCKET;
#else
using TestSocket = int;
#endif

inline TestSocket tcp_socket() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
    return socket(AF_INET, SOCK_STREAM, 0);
#endif
}

inline void close_socket(TestSocket s) {
#ifdef _WIN32
    closesocket(s);
#else
    close(s);
#endif
}

inline sockaddr_in loopback_address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(port));
    return a;
}

// A socket listening on a loopback port of the system's pick, which goes
// to `port`; an invalid socket and port 0 when the system refuses.
inline TestSocket listen_loopback(int& port, int backlog = 1) {
    port = 0;
    const TestSocket s = tcp_socket();
    sockaddr_in a = loopback_address(0);
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, backlog) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close_socket(s);
        return static_cast<TestSocket>(-1);
    }
    port = ntohs(a.sin_port);
    return s;
}

// A loopback TCP port nobody listens on right now (the system's pick).
inline int free_loopback_port() {
    const TestSocket s = tcp_socket();
    sockaddr_in a = loopback_address(0);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close_socket(s);
    return port;
}

// Whether something takes connections on the loopback `port` now.
inline bool loopback_listening(int port) {
    const TestSocket s = tcp_socket();
    const sockaddr_in a = loopback_address(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close_socket(s);
    return ok;
}

// Waits up to 10 s for a server that was just started to take connections.
inline bool wait_loopback_listening(int port) {
    const QDeadlineTimer deadline(10000);
    while (!loopback_listening(port)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

// A Linux server program a test starts and ends: a child process, or under
// Wine one a shell starts (child_process.h). What it prints goes to
// `<dir>/<name>_out`.
class LinuxServer {
public:
    LinuxServer(QString dir, QString name) : dir_(std::move(dir)), name_(std::move(name)) {}
    ~LinuxServer() { kill(); }

    // `program` is its absolute Linux path.
    bool start(const QString& program, const QStringList& args) {
#ifdef _WIN32
        child_ = std::make_unique<WineLinuxChild>(dir_, name_);
        return child_->start(program, args);
#else
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.setStandardOutputFile(output_file());
        own_child(proc_);
        proc_.start(program, args);
        return proc_.waitForStarted(10000);
#endif
    }
    bool running() const {
#ifdef _WIN32
        return child_ && child_->running();
#else
        return proc_.state() != QProcess::NotRunning;
#endif
    }
    // Ends it at once (SIGKILL).
    void kill() {
        if (!running()) return;
#ifdef _WIN32
        child_->kill_now();
#else
        proc_.kill();
        proc_.waitForFinished(5000);
#endif
    }
    QString output_file() const { return dir_ + '/' + name_ + QStringLiteral("_out"); }
    QByteArray output() const {
        QFile f(output_file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
#ifndef _WIN32
    qint64 pid() const { return proc_.processId(); }
#endif

private:
    QString dir_, name_;
#ifdef _WIN32
    std::unique_ptr<WineLinuxChild> child_;
#else
    QProcess proc_;
#endif
};

struct Ser2net {
    enum class Mode { rfc2217, raw };
    int port = 0;
    QString url;
    // Telnet without the COM-PORT-OPTION: a server that keeps its line settings.
    bool plain_telnet = false;  // the client's name of the detector behind it
    // A new client takes the port from the one connected (ser2net's
    // kickolduser); without it the new one is refused while the port is taken.
    bool kick_old_user = true;

    // Serves `device` (a Linux terminal path) on a new free port; `dir` is
    // a directory for its files (on Wine's drive Z: under Wine).
    Ser2net(Mode mode, const QString& device, const QString& dir)
        : mode_(mode), device_(device), proc_(dir, QStringLiteral("ser2net")) {
        port = free_loopback_port();
        url = QStringLiteral("%1://127.0.0.1:%2").arg(mode == Mode::rfc2217 ? "rfc2217" : "tcp").arg(port);
    }
    ~Ser2net() { stop(); }

    // Starts it; true once it takes connections.
    bool start() {
        const QString accepter = mode_ == Mode::raw  ? QStringLiteral("tcp")
                                 : plain_telnet ? QStringLiteral("telnet,tcp")
                                                : QStringLiteral("telnet(rfc2217),tcp");
        // The device's own rate is 115200 until a client sets another.
        const QString yaml = QStringLiteral(
                                 "connection: &det#  accepter: %1,127.0.0.1,%2#  connector: serialdev,%3,115200n81,local#"
                                 "  options:#    kickolduser: %4")
                                 .arg(accepter)
                                 .arg(port)
                                 .arg(device_)
                                 .arg(kick_old_user ? "true" : "false");
        // -n: in the foreground; -u: no lock files for the device. (Its
        // complaints about mDNS, which it cannot start here, are no news.)
        const QStringList args{"-n", "-u", "-Y", yaml};
        return proc_.start(QStringLiteral("/usr/sbin/ser2net"), args) && wait_loopback_listening(port);
    }

    // Ends it at once: the client's connection is cut.
    void stop() {
        if (!proc_.running()) return;
        proc_.kill();
#ifdef _WIN32
        // It has let the port go once a connection is refused.
        const QDeadlineTimer deadline(10000);
        while (loopback_listening(port) && !deadline.hasExpired()) QThread::msleep(20);
#endif
    }

#ifndef _WIN32
    qint64 pid() const { return proc_.pid(); }
#endif

private:
    Mode mode_;
    QString device_;
    LinuxServer proc_;
};
