// A simulator that a test starts ends with the test program, even when the
// test program is killed (as a test runner's time-out kills it), and it
// holds none of the test program's descriptors: one that kept the runner's
// output pipe open would keep the runner waiting for a test long gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <iterator>

#include "support/child_process.h"
#include "support/sim_process.h"
#include "support/wait.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// Runs a Linux shell script to its end; its exit status, -1 when it did not
// run. Under Wine through a shell that Wine starts, with its files in `dir`.
int linux_shell(const QString& dir, const QString& script, const QStringList& args) {
#ifdef _WIN32
    return WineLinuxChild::run_linux(dir, "/bin/sh", QStringList{"-c", script} + args);
#else
    (void)dir;
    QProcess p;
    own_child(p);
    p.start(QStringLiteral("/bin/sh"), QStringList{"-c", script} + args);
    if (!p.waitForFinished(30000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
#endif
}

QString linux_path(const QString& p) { return p.startsWith("Z:", Qt::CaseInsensitive) ? p.mid(2) : p; }

// What the descriptors of a Linux process point at, one per line.
// The simulator opens and closes files of its own all the time (its
// statistics, its line rate): a descriptor listed and closed before it is
// read is no failure; a process that is not there is.
const QString kListDescriptors = QStringLiteral(
    "[ -d /proc/$0/fd ] || exit 1; "
    "for f in /proc/$0/fd/*; do readlink \"$f\" || [ ! -e \"$f\" ] || exit 1; done >\"$1\"");

QSet<QString> lines_of(const QString& path) {
    QFile f(path);
    QSet<QString> s;
    if (!f.open(QIODevice::ReadOnly)) return s;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty()) s.insert(QString::fromUtf8(l.trimmed()));
    return s;
}

bool linux_process_alive(const QString& dir, const QString& pid) {
    // A zombie has ended; only its parent has not looked yet.
    return linux_shell(dir,
                       QStringLiteral("s=$(cat /proc/$0/stat 2>/dev/null) || exit 1; "
                                      "case \"$s\" in *') Z '*) exit 1;; esac; exit 0"),
                       {pid}) == 0;
}


}  // namespace

// Run only by the test below, as a program of its own: starts a simulator,
// leaves the lists of its own and the simulator's descriptors, and is
// killed with nothing cleaned up.
TEST(ChildProcess, DISABLED_StartsASimulatorAndIsKilled) {
    const QString dir = qEnvironmentVariable("LOOP_CHILD_TEST_DIR");
    ASSERT_FALSE(dir.isEmpty());
#ifndef _WIN32
    // What this program was started with, before it starts anything. (Under
    // Wine a program cannot name its own Linux process.)
    ASSERT_EQ(linux_shell(dir, kListDescriptors, {QString::number(::getpid()), linux_path(dir) + "/own_fds"}), 0);
#endif
    auto* sim = new SimProcess;  // never deleted: no destructor gets to stop it
    ASSERT_TRUE(sim->start(QStringLiteral(DETECTOR_SIM_PATH), dir + "/sim_stats", dir + "/sim_record",
                           {"--no-events", "--stream"}));
    ASSERT_EQ(linux_shell(dir, kListDescriptors, {sim->linux_pid(), linux_path(dir) + "/sim_fds"}), 0);
    QFile f(dir + "/sim_pid");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(sim->linux_pid().toLatin1());
    f.close();
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 9);
#else
    ::kill(::getpid(), SIGKILL);
#endif
}

TEST(ChildProcess, SimulatorEndsWithTheTestProgramAndHoldsNoneOfItsDescriptors) {
    QTemporaryDir tmp(sim_temp_template());
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path();

    QProcess victim;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOOP_CHILD_TEST_DIR"), dir);
    victim.setProcessEnvironment(env);
#ifndef _WIN32
    // A descriptor the killed program inherits as a test program inherits
    // its runner's log and output pipe: once it is dead, nobody may hold the
    // pipe's writing end.
    int runner_pipe[2];
    ASSERT_EQ(::pipe(runner_pipe), 0);
    victim.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    victim.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=ChildProcess.DISABLED_StartsASimulatorAndIsKilled"});
#ifndef _WIN32
    ::close(runner_pipe[1]);
#endif
    ASSERT_TRUE(victim.waitForFinished(60000));
    EXPECT_NE(victim.exitStatus() == QProcess::NormalExit ? victim.exitCode() : -1, 0)
        << "the killed program ended as if it had passed";

    QFile pid_file(dir + "/sim_pid");
    ASSERT_TRUE(pid_file.open(QIODevice::ReadOnly)) << victim.readAllStandardOutput().toStdString();
    const QString sim_pid = QString::fromLatin1(pid_file.readAll()).trimmed();
    ASSERT_FALSE(sim_pid.isEmpty());

    const QSet<QString> held = lines_of(dir + "/sim_fds");
    EXPECT_FALSE(held.isEmpty());
#ifdef _WIN32
    // Under Wine: nothing but devices and its own files.
    QStringList foreign;
    for (const QString& h : held)
        if (!h.startsWith("/dev/") && !h.startsWith(linux_path(dir) + '/')) foreign << h;
    EXPECT_TRUE(foreign.isEmpty()) << "the simulator holds " << foreign.join(", ").toStdString();
#else
    // Nothing its starter was started with. Devices and the kernel's
    // nameless objects read alike for different objects; pipes, sockets and
    // files name one each.
    QSet<QString> shared = held & lines_of(dir + "/own_fds");
    for (auto it = shared.begin(); it != shared.end();)
        it = it->startsWith("/dev/") || it->startsWith("anon_inode:") ? shared.erase(it) : std::next(it);
    EXPECT_TRUE(shared.isEmpty()) << "the simulator holds its starter's " << shared.values().join(", ").toStdString();
#endif

    EXPECT_TRUE(run_until([&] { return !linux_process_alive(dir, sim_pid); }))
        << "the simulator " << sim_pid.toStdString() << " outlived the test program that started it";

#ifndef _WIN32
    pollfd p{runner_pipe[0], POLLIN, 0};
    char byte = 0;
    const bool ended = ::poll(&p, 1, 30000) == 1 && ::read(runner_pipe[0], &byte, 1) == 0;
    ::close(runner_pipe[0]);
    EXPECT_TRUE(ended) << "something the killed program started still holds its runner's pipe";
#endif
}
