// The detector simulator as a child process on a pseudo-terminal of its own,
// for the end-to-end tests and the soak run.
//
// detector_sim prints the path of its terminal on the first line and keeps
// its counters in a text file ("name value" per line, rewritten about every
// 100 ms).
//
// Under Wine (the Windows build of the tests) the simulator is still the
// Linux program, run as child_process.h describes. Its terminal becomes
// COM7 of the Wine prefix (WINEPREFIX), and `pty` then reads "COM7". Paths
// handed to it must lie on Wine's drive Z: (the Linux root).
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <map>
#include <string>

#include <memory>

#include "child_process.h"

// A template for QTemporaryDir that the simulator can reach: under Wine on
// drive Z:, where its Linux path is the same minus "Z:".
inline QString sim_temp_template() {
#ifdef _WIN32
    return QStringLiteral("Z:/tmp/loop-sim-XXXXXX");
#else
    return QDir::tempPath() + QStringLiteral("/loop-sim-XXXXXX");
#endif
}

struct SimProcess {
    QProcess proc;
    QString pty;         // the terminal the client connects to
    QString device;      // the terminal's Linux path (under Wine pty is COM7)
    QString stats_file;  // where the counters go

    // Starts `program` with its counters in `stats` and the records of the
    // samples it sends in `records`, plus `args`; false when it reported no
    // terminal.
    bool start(const QString& program, const QString& stats, const QString& records, const QStringList& args) {
        stats_file = stats;
#ifdef _WIN32
        QStringList linux_args{"--stats", WineLinuxChild::linux_path(stats), "--record",
                               WineLinuxChild::linux_path(records)};
        for (const QString& a : args) linux_args << WineLinuxChild::linux_path(a);
        work_dir = stats.section('/', 0, -2);
        child = std::make_unique<WineLinuxChild>(work_dir, QStringLiteral("sim"));
        if (!child->start(program, linux_args)) return false;
        const QDeadlineTimer deadline(10000);
        while (!child->output().contains('\n') && !deadline.hasExpired()) QThread::msleep(20);
        const QString tty = child->output().section('\n', 0, 0).trimmed();
        const QString prefix = qEnvironmentVariable("WINEPREFIX");
        if (tty.isEmpty() || prefix.isEmpty()) return false;
        device = tty;
        if (WineLinuxChild::run_linux(work_dir, "/bin/ln", {"-sfn", tty, prefix + "/dosdevices/com7"}) != 0)
            return false;
        pty = QStringLiteral("COM7");
        return true;
#else
        // Its complaints go to a file beside its counters, not to the test
        // runner's pipe.
        proc.setStandardErrorFile(stats + QStringLiteral(".stderr"));
        own_child(proc);
        proc.start(program, QStringList{"--stats", stats, "--record", records} + args);
        const QDeadlineTimer deadline(10000);
        while (!proc.canReadLine() && !deadline.hasExpired()) proc.waitForReadyRead(100);
        pty = QString::fromLocal8Bit(proc.readLine()).trimmed();
        device = pty;
        return !pty.isEmpty();
#endif
    }

    // detector_sim --tcp 127.0.0.1:0 --detectors N, plus `args`: N detectors
    // on consecutive ports of a free range it finds, their addresses
    // ("tcp://127.0.0.1:PORT") in `urls` and the first in `pty`. Reached
    // through the network, so under Wine too without a COM port; false when
    // it did not report every address. On Linux `host` may name another
    // address and `launcher` a command that runs the simulator (`ip netns
    // exec NS`: a detector behind a link in a namespace).
    QStringList urls;
    bool start_tcp(const QString& program, const QString& stats, int detectors, const QStringList& args,
                   const QString& host = QStringLiteral("127.0.0.1"), const QStringList& launcher = {}) {
        stats_file = stats;
        const QStringList common{"--tcp", host + QStringLiteral(":0"), "--detectors", QString::number(detectors)};
        const QDeadlineTimer deadline(20000);
#ifdef _WIN32
        (void)launcher;
        QStringList linux_args = common + QStringList{"--stats", WineLinuxChild::linux_path(stats)};
        for (const QString& a : args) linux_args << WineLinuxChild::linux_path(a);
        work_dir = stats.section('/', 0, -2);
        child = std::make_unique<WineLinuxChild>(work_dir, QStringLiteral("sim"));
        if (!child->start(program, linux_args)) return false;
        while (child->output().count('\n') < detectors && !deadline.hasExpired()) QThread::msleep(20);
        for (const QString& line : child->output().split('\n', Qt::SkipEmptyParts)) urls << line.trimmed();
#else
        proc.setStandardErrorFile(stats + QStringLiteral(".stderr"));
        own_child(proc);
        const QStringList argv = launcher + QStringList{program} + common + QStringList{"--stats", stats} + args;
        proc.start(argv.first(), argv.mid(1));
        while (urls.size() < detectors && !deadline.hasExpired()) {
            if (!proc.canReadLine() && !proc.waitForReadyRead(100)) {
                if (proc.state() == QProcess::NotRunning) break;
                continue;
            }
            urls << QString::fromLatin1(proc.readLine()).trimmed();
        }
#endif
        pty = device = urls.value(0);
        return urls.size() == detectors;
    }

    std::map<std::string, long long> stats() const {
        std::map<std::string, long long> m;
        QFile f(stats_file);
        if (!f.open(QIODevice::ReadOnly)) return m;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> kv = line.trimmed().split(' ');
            if (kv.size() == 2) m[kv[0].toStdString()] = kv[1].toLongLong();
        }
        return m;
    }
    // One counter; -1 while the simulator has not written it.
    long long stat(const std::string& key) const {
        const auto m = stats();
        const auto it = m.find(key);
        return it == m.end() ? -1 : it->second;
    }

    // SIGTERM and wait: the simulator writes its final counters.
    void stop() {
#ifdef _WIN32
        if (child) child->stop();
#else
        if (proc.state() == QProcess::NotRunning) return;
        proc.terminate();
        if (!proc.waitForFinished(5000)) proc.kill();
        proc.waitForFinished(2000);
#endif
    }
    // The simulator's Linux process id; empty when it has not started.
    QString linux_pid() const {
#ifdef _WIN32
        return child ? child->pid() : QString();
#else
        return proc.state() == QProcess::NotRunning ? QString() : QString::number(proc.processId());
#endif
    }

    // SIGKILL: the detector vanishes without a word.
    void kill() {
#ifdef _WIN32
        if (child) child->kill_now();
#else
        proc.kill();
        proc.waitForFinished(5000);
#endif
    }

#ifdef _WIN32
    // Removes the COM7 link of the prefix: the port is missing for Windows
    // programs until a simulator is started again. True when it is gone.
    bool unlink_com7() {
        return WineLinuxChild::run_linux(work_dir, "/bin/rm",
                                         {"-f", qEnvironmentVariable("WINEPREFIX") + "/dosdevices/com7"}) == 0;
    }

private:
    QString work_dir;  // where the shell leaves its files
    std::unique_ptr<WineLinuxChild> child;
#endif
};
