// End-to-end harness: the real window on a real serial port (QtSerialPort;
// WinSerialPort on Windows) against the detector simulator on a
// pseudo-terminal.
//
//   E2eSession s({"--no-events"});          // starts detector_sim, shows the
//   ASSERT_TRUE(s.connected());              // window, types the pty path into
//                                            // "Serial Port NO." and connects
//   s.form->BitBtn5Click();                  // drive the window as a user would
//   ASSERT_TRUE(s.run_until([&] { return !s.form->Memo2->toPlainText().isEmpty(); }));
//   EXPECT_EQ(s.stat("commands_received"), 2);
//
// - The window's timers run for real; run_until()/run_for() pump the Qt event
//   loop of the test thread (which is the window thread) until a condition
//   holds or the time is up.
// - Boxes are recorded, not shown: s.dialogs.errors / .messages / .all.
// - The simulator writes into a temporary directory, which is also the
//   working directory of the window (so waveform files land there too):
//   stat("sample_frames") and stats() read its counters (rewritten about
//   every 100 ms: bytes_sent, frames_sent, reply_frames, sample_frames,
//   event_frames, noise_bytes, bytes_received, commands_received, tx_full,
//   connects, streaming, client_connected); records() the sample records it
//   sent, as the client should decode them; rx_log() the bytes it received,
//   as hex text with one frame per line ("7E 11 01 00 58 1E 7F").
// - Unsolicited output (--stream, events) starts about 100 ms after the
//   client opens the port. For exact byte counts start the stream with a
//   command (code 80) instead: the answer proves the port is set up.
// - Destruction disconnects, closes the window and stops the simulator.
// - On Windows the tests run under Wine and the simulator is the Linux
//   build's (Wine starts it like any program). Its pseudo-terminal is linked
//   into the Wine prefix as COM7, which `pty` then names; the prefix lists
//   COM7 in the registry (scripts/windows adds it whenever it starts the
//   prefix: Wine rebuilds that part of the registry with every start).
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#ifdef __linux__
#include <signal.h>
#include <sys/prctl.h>
#endif

#include "app/tform1.h"
#include "widget/recorder.h"
#ifdef _WIN32
#include "link/win_serial_port.h"
using E2ePort = WinSerialPort;
#else
#include "link/qt_serial_port.h"
using E2ePort = QtSerialPort;
#endif

#ifndef DETECTOR_SIM_PATH
#error "DETECTOR_SIM_PATH must name the detector_sim executable"
#endif

// A port name that passes the name test but names no device.
#ifdef _WIN32
inline const QString kMissingPort = QStringLiteral("COM99");
#else
inline const QString kMissingPort = QStringLiteral("/dev/no-such-tty");
#endif

struct E2eSession {
#ifdef _WIN32
    // On Wine's drive Z:, the Linux root, so that the simulator finds its
    // files under the same path minus "Z:".
    QTemporaryDir tmp{QStringLiteral("Z:/tmp/loop-e2e-XXXXXX")};
    QString sim_pid;  // the simulator's Linux process id
#else
    QTemporaryDir tmp;
#endif
    QString old_cwd = QDir::currentPath();
    QProcess sim;
    QString pty;  // the simulator's port path
    E2ePort port;
    DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;

    // `sim_args` are passed to the simulator on top of the file options.
    // With `connect` false the window is shown but not connected.
    explicit E2eSession(const QStringList& sim_args = {}, bool connect = true) {
        QDir::setCurrent(tmp.path());
        start_sim(sim_args);
        form = std::make_unique<TForm1>(&port, &dialogs);
        form->show();
        if (!connect || pty.isEmpty()) return;
        form->ComboBox1->setEditText(pty);
        form->ComboBox1Change();
        form->BitBtn1Click();
    }

    ~E2eSession() {
        if (form && form->st.connected) form->BitBtn2Click();
        form.reset();
        stop_sim();
        QDir::setCurrent(old_cwd);
    }

    bool connected() const { return form->st.connected && port.is_open(); }

    // Pumps the event loop until pred() holds; false on time-out.
    bool run_until(const std::function<bool()>& pred, int timeout_ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            QThread::msleep(2);
        }
    }
    void run_for(int ms) {
        run_until([] { return false; }, ms);
    }

    QString file(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }

    std::map<std::string, long long> stats() const {
        std::map<std::string, long long> m;
        QFile f(file("sim_stats"));
        if (!f.open(QIODevice::ReadOnly)) return m;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> kv = line.split(' ');
            if (kv.size() == 2) m[kv[0].toStdString()] = kv[1].toLongLong();
        }
        return m;
    }
    // One counter of the simulator; -1 while it has not written any.
    long long stat(const std::string& key) const {
        const auto m = stats();
        const auto it = m.find(key);
        return it == m.end() ? -1 : it->second;
    }
    QStringList records() const { return read_text("sim_record").split('\n', Qt::SkipEmptyParts); }
    QString rx_log() const { return read_text("sim_rx"); }

    // SIGTERM and wait (the simulator writes its final counters).
    void stop_sim() {
#ifdef _WIN32
        if (sim_pid.isEmpty()) return;
        run_linux("/bin/kill", {"-TERM", sim_pid});
        if (!wait_for_file("sim_done", 5000)) kill_sim();
        sim_pid.clear();
#else
        if (sim.state() == QProcess::NotRunning) return;
        sim.terminate();
        if (!sim.waitForFinished(5000)) sim.kill();
        sim.waitForFinished(2000);
#endif
    }
    // SIGKILL: the detector vanishes without a word.
    void kill_sim() {
#ifdef _WIN32
        if (sim_pid.isEmpty()) return;
        run_linux("/bin/kill", {"-KILL", sim_pid});
        wait_for_file("sim_done", 5000);
#else
        sim.kill();
        sim.waitForFinished(5000);
#endif
    }

private:
    void start_sim(const QStringList& sim_args) {
        const QStringList files{"--stats", sim_file("sim_stats"), "--record", sim_file("sim_record"),
                                "--log-rx", sim_file("sim_rx")};
#ifdef _WIN32
        // Wine gives a Linux program none of our pipes and does not wait
        // for it: a shell runs the simulator with its output in a file, and
        // tells its process id (for the signals) and its end in files too.
        QProcess::startDetached(QStringLiteral("Z:/bin/sh"),
                                QStringList{"-c",
                                            "d=$0; \"$@\" >\"$d/sim_out\" & echo $! >\"$d/sim_pid\"; wait; "
                                            "echo >\"$d/sim_done\"",
                                            tmp.path().mid(2), DETECTOR_SIM_PATH} +
                                    files + sim_args);
        wait_for_file("sim_pid", 10000);
        sim_pid = read_text("sim_pid").trimmed();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!read_text("sim_out").contains('\n') && std::chrono::steady_clock::now() < end) QThread::msleep(20);
        pty = read_text("sim_out").section('\n', 0, 0).trimmed();
        if (pty.isEmpty()) ADD_FAILURE() << "detector_sim did not report its port";
        // The pseudo-terminal becomes COM7 of the prefix.
        const QString prefix = qEnvironmentVariable("WINEPREFIX");
        if (prefix.isEmpty()) ADD_FAILURE() << "WINEPREFIX must name the Wine prefix";
        if (!pty.isEmpty() && run_linux("/bin/ln", {"-sfn", pty, prefix + "/dosdevices/com7"}) != 0)
            ADD_FAILURE() << "cannot link " << pty.toStdString() << " as COM7";
        pty = QStringLiteral("COM7");
#else
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
        // A test binary killed by a time-out must not leave simulators behind.
        sim.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        sim.start(QStringLiteral(DETECTOR_SIM_PATH), files + sim_args);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!sim.canReadLine() && std::chrono::steady_clock::now() < end) sim.waitForReadyRead(100);
        pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        if (pty.isEmpty()) ADD_FAILURE() << "detector_sim did not report its port";
#endif
    }
#ifdef _WIN32
    // Runs a Linux program to its end and gives its exit code (-1 when it
    // did not end within 10 s), which a shell writes to a file for us.
    int run_linux(const char* program, const QStringList& args) {
        QFile::remove(file("exit_code"));
        QProcess::startDetached(QStringLiteral("Z:/bin/sh"),
                                QStringList{"-c", "f=$0; \"$@\"; echo $? >\"$f.new\"; mv \"$f.new\" \"$f\"",
                                            sim_file("exit_code"), QString::fromLatin1(program)} +
                                    args);
        if (!wait_for_file("exit_code", 10000)) return -1;
        return read_text("exit_code").trimmed().toInt();
    }
    bool wait_for_file(const char* name, int timeout_ms) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!QFile::exists(file(name))) {
            if (std::chrono::steady_clock::now() >= end) return false;
            QThread::msleep(10);
        }
        return true;
    }
#endif
    // A file of the temporary directory as the simulator names it.
    QString sim_file(const char* name) const {
#ifdef _WIN32
        return file(name).mid(2);  // drop "Z:"
#else
        return file(name);
#endif
    }
    QString read_text(const char* name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};
