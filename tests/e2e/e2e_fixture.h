// End-to-end harness: the real window on a real serial port (PosixSerialPort)
// against the detector simulator on a pseudo-terminal.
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
#include "link/posix_serial_port.h"
#include "widget/recorder.h"

#ifndef DETECTOR_SIM_PATH
#error "DETECTOR_SIM_PATH must name the detector_sim executable"
#endif

struct E2eSession {
    QTemporaryDir tmp;
    QString old_cwd = QDir::currentPath();
    QProcess sim;
    QString pty;  // the simulator's port path
    PosixSerialPort port;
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
        if (sim.state() == QProcess::NotRunning) return;
        sim.terminate();
        if (!sim.waitForFinished(5000)) sim.kill();
        sim.waitForFinished(2000);
    }
    // SIGKILL: the detector vanishes without a word.
    void kill_sim() {
        sim.kill();
        sim.waitForFinished(5000);
    }

private:
    void start_sim(const QStringList& sim_args) {
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
        // A test binary killed by a time-out must not leave simulators behind.
        sim.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        sim.start(QStringLiteral(DETECTOR_SIM_PATH),
                  QStringList{"--stats", file("sim_stats"), "--record", file("sim_record"), "--log-rx", file("sim_rx")} +
                      sim_args);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!sim.canReadLine() && std::chrono::steady_clock::now() < end) sim.waitForReadyRead(100);
        pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        if (pty.isEmpty()) ADD_FAILURE() << "detector_sim did not report its port";
    }
    QString read_text(const char* name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};
