// The detector simulator as a child process on a pseudo-terminal of its own,
// for the end-to-end tests and the soak run.
//
// detector_sim prints the path of its terminal on the first line and keeps
// its counters in a text file ("name value" per line, rewritten about every
// 100 ms).
//
// Under Wine (the Windows build of the tests) the simulator is still the
// Linux program: a shell started through Wine runs it, with its output, its
// process id and its end in files, since Wine gives a Linux program none of
// our pipes and does not wait for it. Its terminal becomes COM7 of the Wine
// prefix (WINEPREFIX), and `pty` then reads "COM7". Paths handed to it must
// lie on Wine's drive Z: (the Linux root).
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

#ifdef __linux__
#include <signal.h>
#include <sys/prctl.h>
#endif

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
        QStringList linux_args{linux_path(program), "--stats", linux_path(stats), "--record", linux_path(records)};
        for (const QString& a : args) linux_args << linux_path(a);
        work_dir = stats.section('/', 0, -2);
        QProcess::startDetached(QStringLiteral("Z:/bin/sh"),
                                QStringList{"-c",
                                            "d=$0; \"$@\" >\"$d/sim_out\" & echo $! >\"$d/sim_pid\"; wait; "
                                            "echo >\"$d/sim_done\"",
                                            linux_path(work_dir)} +
                                    linux_args);
        if (!wait_for_file("sim_pid", 10000)) return false;
        sim_pid = read_text("sim_pid").trimmed();
        const QDeadlineTimer deadline(10000);
        while (!read_text("sim_out").contains('\n') && !deadline.hasExpired()) QThread::msleep(20);
        const QString tty = read_text("sim_out").section('\n', 0, 0).trimmed();
        const QString prefix = qEnvironmentVariable("WINEPREFIX");
        if (tty.isEmpty() || prefix.isEmpty()) return false;
        device = tty;
        if (run_linux("/bin/ln", {"-sfn", tty, prefix + "/dosdevices/com7"}) != 0) return false;
        pty = QStringLiteral("COM7");
        return true;
#else
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
        // A test or runner that dies must not leave simulators behind.
        proc.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        proc.start(program, QStringList{"--stats", stats, "--record", records} + args);
        const QDeadlineTimer deadline(10000);
        while (!proc.canReadLine() && !deadline.hasExpired()) proc.waitForReadyRead(100);
        pty = QString::fromLocal8Bit(proc.readLine()).trimmed();
        device = pty;
        return !pty.isEmpty();
#endif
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
        if (sim_pid.isEmpty()) return;
        run_linux("/bin/kill", {"-TERM", sim_pid});
        if (!wait_for_file("sim_done", 5000)) kill();
        sim_pid.clear();
#else
        if (proc.state() == QProcess::NotRunning) return;
        proc.terminate();
        if (!proc.waitForFinished(5000)) proc.kill();
        proc.waitForFinished(2000);
#endif
    }
    // SIGKILL: the detector vanishes without a word.
    void kill() {
#ifdef _WIN32
        if (sim_pid.isEmpty()) return;
        run_linux("/bin/kill", {"-KILL", sim_pid});
        wait_for_file("sim_done", 5000);
#else
        proc.kill();
        proc.waitForFinished(5000);
#endif
    }

#ifdef _WIN32
    // Removes the COM7 link of the prefix: the port is missing for Windows
    // programs until a simulator is started again. True when it is gone.
    bool unlink_com7() {
        return run_linux("/bin/rm", {"-f", qEnvironmentVariable("WINEPREFIX") + "/dosdevices/com7"}) == 0;
    }

private:
    QString sim_pid;   // the simulator's Linux process id
    QString work_dir;  // where the shell leaves its files

    static QString linux_path(const QString& p) { return p.startsWith("Z:", Qt::CaseInsensitive) ? p.mid(2) : p; }
    QString file(const char* name) const { return work_dir + '/' + QString::fromLatin1(name); }
    QString read_text(const char* name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    bool wait_for_file(const char* name, int timeout_ms) const {
        const QDeadlineTimer deadline(timeout_ms);
        while (!QFile::exists(file(name))) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(10);
        }
        return true;
    }
    // Runs a Linux program to its end and gives its exit code (-1 when it
    // did not end within 10 s), which a shell writes to a file for us.
    int run_linux(const char* program, const QStringList& args) {
        QFile::remove(file("exit_code"));
        QProcess::startDetached(QStringLiteral("Z:/bin/sh"),
                                QStringList{"-c", "f=$0; \"$@\"; echo $? >\"$f.new\"; mv \"$f.new\" \"$f\"",
                                            linux_path(file("exit_code")), QString::fromLatin1(program)} +
                                    args);
        if (!wait_for_file("exit_code", 10000)) return -1;
        return read_text("exit_code").trimmed().toInt();
    }
#endif
};
