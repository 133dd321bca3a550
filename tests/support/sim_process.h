// The detector simulator as a child process on a pseudo-terminal of its own,
// for the end-to-end tests and the soak run.
//
// detector_sim prints the path of its terminal on the first line and keeps
// its counters in a text file ("name value" per line, rewritten about every
// 100 ms).
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

#ifdef __linux__
#include <signal.h>
#include <sys/prctl.h>
#endif

struct SimProcess {
    QProcess proc;
    QString pty;         // the terminal the client connects to
    QString stats_file;  // where the counters go

    // Starts `program` with its counters in `stats` and the records of the
    // samples it sends in `records`, plus `args`; false when it reported no
    // terminal.
    bool start(const QString& program, const QString& stats, const QString& records, const QStringList& args) {
        stats_file = stats;
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
        // A test or runner that dies must not leave simulators behind.
        proc.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        proc.start(program, QStringList{"--stats", stats, "--record", records} + args);
        const QDeadlineTimer deadline(10000);
        while (!proc.canReadLine() && !deadline.hasExpired()) proc.waitForReadyRead(100);
        pty = QString::fromLocal8Bit(proc.readLine()).trimmed();
        return !pty.isEmpty();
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
        if (proc.state() == QProcess::NotRunning) return;
        proc.terminate();
        if (!proc.waitForFinished(5000)) proc.kill();
        proc.waitForFinished(2000);
    }
    // SIGKILL: the detector vanishes without a word.
    void kill() {
        proc.kill();
        proc.waitForFinished(5000);
    }
};
