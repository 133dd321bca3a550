// Programs that a test starts (the simulator, ser2net, loopctl) end with the
// test program, however it ends, and hold none of the test runner's
// descriptors: a child that kept ctest's output pipe open would make ctest
// wait out its whole time-out for a test that had long finished.
//
// On Linux a QProcess child gets SIGKILL when the test program dies, and
// every descriptor above 2 is closed when it executes its program.
//
// Under Wine (the Windows build of the tests) the helpers are still Linux
// programs, which Wine starts in a session of their own, without our pipes
// and without a process handle, so they have no parent to outlive. A shell
// started through Wine runs them: it lets go of every descriptor it
// inherited from Wine (and so from ctest), writes the program's output, its
// process id and its end into files, and kills the program once nobody
// holds the test program's lease open any more. The lease is a file the
// test program opens once and never closes: Wine's server holds it open for
// exactly as long as the process lives, however the process ends. (Wine's
// /proc/self names its server, not the process, so the test program cannot
// simply hand over its own process id.)
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <utility>

#ifdef __linux__
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#ifdef __linux__
// Run in the child between fork and exec: async-signal-safe calls only.
inline void child_keeps_no_descriptors() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Marked close-on-exec rather than closed: QProcess's own pipe, which
    // reports a failed exec to the parent, must live until the exec.
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
    const long max_fd = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max_fd > 0 ? max_fd : 1024); ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

inline void own_child(QProcess& p) { p.setChildProcessModifier(child_keeps_no_descriptors); }
#else
inline void own_child(QProcess&) {}
#endif

#ifdef _WIN32
// A Linux program run by a shell through Wine, its files in `dir` (a path
// on drive Z:) named after `name`: <name>_out, <name>_pid, <name>_done.
class WineLinuxChild {
public:
    WineLinuxChild(QString dir, QString name) : dir_(std::move(dir)), name_(std::move(name)) {}
    WineLinuxChild(const WineLinuxChild&) = delete;
    WineLinuxChild& operator=(const WineLinuxChild&) = delete;
    ~WineLinuxChild() { kill_now(); }

    // The start of every shell script run through Wine: none of the test
    // program's descriptors (and so none of ctest's) stays open in it.
    static constexpr const char* kLetGo =
        "exec </dev/null >/dev/null 2>&1\n"
        "for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; done\n";

    static QString linux_path(const QString& p) { return p.startsWith("Z:", Qt::CaseInsensitive) ? p.mid(2) : p; }

    // Starts it; false when the shell did not report its process id within
    // 10 s.
    bool start(const QString& program, const QStringList& args) {
        for (const char* f : {"_out", "_pid", "_done"}) QFile::remove(file(f));
        // bash, not sh: dash cannot name descriptors above 9. The pid file
        // is written whole and then renamed, so that it is never read empty.
        static const QString script = QString(kLetGo) + QStringLiteral(
            "d=$0; n=$1; owner=$2; shift 2\n"
            "\"$@\" >\"$d/${n}_out\" 2>&1 &\n"
            "p=$!\n"
            "echo $p >\"$d/${n}_pid.new\" && mv \"$d/${n}_pid.new\" \"$d/${n}_pid\"\n"
            "if [ -n \"$owner\" ]; then\n"
            "  ( while kill -0 $p && find /proc/[0-9]*/fd -lname \"$owner\" 2>/dev/null | grep -q .; do\n"
            "      sleep 1; done; kill -KILL $p ) 2>/dev/null &\n"
            "fi\n"
            "wait $p\n"
            "echo >\"$d/${n}_done\"\n");
        QStringList argv{"-c", script, linux_path(dir_), name_, lease(), linux_path(program)};
        for (const QString& a : args) argv << a;
        QProcess::startDetached(QStringLiteral("Z:/bin/bash"), argv);
        if (!wait_for_file("_pid", 10000)) return false;
        pid_ = read("_pid").trimmed();
        return !pid_.isEmpty();
    }

    QString pid() const { return pid_; }
    bool running() const { return !pid_.isEmpty() && !QFile::exists(file("_done")); }
    QString output() const { return QString::fromLatin1(read("_out")); }
    QString file(const char* suffix) const { return dir_ + '/' + name_ + QString::fromLatin1(suffix); }

    // Sends a signal and waits up to `timeout_ms` for the end; true when it
    // has ended.
    bool signal(const char* sig, int timeout_ms) {
        if (pid_.isEmpty()) return true;
        run_linux(dir_, "/bin/kill", {QStringLiteral("-%1").arg(QLatin1String(sig)), pid_});
        return wait_for_file("_done", timeout_ms);
    }
    // SIGTERM, then SIGKILL when it does not end within `timeout_ms`.
    void stop(int timeout_ms = 5000) {
        if (!signal("TERM", timeout_ms)) kill_now();
        pid_.clear();
    }
    void kill_now() {
        if (pid_.isEmpty()) return;
        signal("KILL", 5000);
        pid_.clear();
    }

    bool wait_for_file(const char* suffix, int timeout_ms) const {
        const QDeadlineTimer deadline(timeout_ms);
        while (!QFile::exists(file(suffix))) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(10);
        }
        return true;
    }

    // Runs a Linux program to its end and gives its exit code (-1 when it
    // did not end within 10 s), which a shell writes to a file in `dir`.
    static int run_linux(const QString& dir, const char* program, const QStringList& args) {
        static int serial = 0;
        const QString code = dir + QStringLiteral("/exit_code_%1").arg(++serial);
        QFile::remove(code);
        QProcess::startDetached(QStringLiteral("Z:/bin/bash"),
                                QStringList{"-c",
                                            QString(kLetGo) + "f=$0; \"$@\"; echo $? >\"$f.new\"; mv \"$f.new\" \"$f\"",
                                            linux_path(code), QString::fromLatin1(program)} +
                                    args);
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(code)) {
            if (deadline.hasExpired()) return -1;
            QThread::msleep(10);
        }
        QFile f(code);
        const int rc = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : -1;
        f.close();
        QFile::remove(code);
        return rc;
    }

    // The Linux path of this test program's lease, held open until the
    // process ends; empty when it could not be made (then a child ends only
    // when it is stopped).
    static QString lease() {
        static QTemporaryFile* file = [] {
            auto* f = new QTemporaryFile(QStringLiteral("Z:/tmp/loop-test-lease-XXXXXX"));
            if (!f->open()) {
                delete f;
                return static_cast<QTemporaryFile*>(nullptr);
            }
            return f;  // never closed: it lives as long as the process
        }();
        return file ? linux_path(file->fileName()) : QString();
    }

private:
    QString dir_, name_, pid_;

    QByteArray read(const char* suffix) const {
        QFile f(file(suffix));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
#endif
