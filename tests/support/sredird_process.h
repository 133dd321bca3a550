// Debian's sredird, a second RFC 2217 server beside ser2net: an inetd-style
// program that talks telnet on its standard input and output. socat stands
// in for inetd: it listens on a free loopback port and starts one sredird
// per connection, with the simulator's terminal as its device. Under Wine
// both are the Linux programs, started through a shell (child_process.h).
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include "child_process.h"
#include "ser2net_process.h"

struct Sredird {
    int port = 0;
    QString where;  // "127.0.0.1:PORT"

    // Serves `device` (a Linux terminal path); `dir` holds its lock file
    // (on Wine's drive Z: under Wine).
    Sredird(const QString& device, const QString& dir)
        : device_(device), dir_(dir), socat_(dir, QStringLiteral("socat")) {
        port = free_loopback_port();
        where = QStringLiteral("127.0.0.1:%1").arg(port);
    }
    ~Sredird() { stop(); }

    QString url(const char* scheme) const { return QLatin1String(scheme) + QStringLiteral("://") + where; }

    // Starts socat; true once it takes connections.
    bool start() {
        // socat splits the command at blanks: the paths have none. -d -d
        // has it say when it listens: a test connection would start a
        // sredird of its own, which holds the device for a moment.
        const QStringList args{QStringLiteral("-d"), QStringLiteral("-d"),
            QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
            QStringLiteral("EXEC:/usr/sbin/sredird 0 %1 %2").arg(device_, lock_file(false))};
        if (!socat_.start(QStringLiteral("/usr/bin/socat"), args)) return false;
        const QDeadlineTimer deadline(10000);
        while (!socat_.output().contains("listening on")) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(20);
        }
        return true;
    }

    // Waits until the sredird of the last connection has let the device
    // go (it removes its lock file as it ends): the next connection's
    // sredird would otherwise find the device taken.
    bool idle() const { return !QFile::exists(lock_file(true)); }
    bool wait_idle() const {
        const QDeadlineTimer deadline(10000);
        while (!idle()) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(20);
        }
        return true;
    }

    void stop() {
        if (!socat_.running()) return;
        socat_.kill();
        // A sredird still serving ends with its connection.
        wait_idle();
    }

private:
    QString device_, dir_;
    LinuxServer socat_;

    // The lock file's path as this program (`here`) or Linux names it.
    QString lock_file(bool here) const {
        const QString p = dir_ + QStringLiteral("/sredird.lock");
#ifdef _WIN32
        if (!here) return WineLinuxChild::linux_path(p);
#else
        (void)here;
#endif
        return p;
    }
};
