// End-to-end harness: the real window on a real serial port (PosixSerialPort;
// WinSerialPort on Windows, under Wine) against the detector simulator on a
// pseudo-terminal.
//
//   E2eSession s({"--no-events"});          // starts detector_sim, shows the
//   ASSERT_TRUE(s.connected());              // window, types the pty path into
//                                            // "Serial Port NO." and connects
//   s.form->BitBtn5Click();                  // drive the window as a user would
//   ASSERT_TRUE(s.run_until([&] { return !s.form->Memo2->toPlainText().isEmpty(); }));
//   EXPECT_EQ(s.stat("commands_received"), 2);
//
// - The window's timers run for real; run_until() pumps the Qt event loop of
//   the test thread (which is the window thread) until a condition holds.
//   Its deadline is generous and only ends a wait that would hang: no test
//   depends on how long anything took. Time-outs are counted in poll ticks
//   (form->core.poll_ticks()).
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
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/tform1.h"
#ifdef _WIN32
#include "link/win_serial_port.h"
using E2ePort = WinSerialPort;
#else
#include "link/posix_serial_port.h"
using E2ePort = PosixSerialPort;
#endif
#include "support/core_probe.h"
#include "support/dialog_recorder.h"
#include "support/sim_process.h"
#include "support/wait.h"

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
#else
    QTemporaryDir tmp;
#endif
    QString old_cwd = QDir::currentPath();
    SimProcess sim;
    QString pty;  // the simulator's port path
    E2ePort port;
    DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;

    // `sim_args` are passed to the simulator on top of the file options.
    // With `connect` false the window is shown but not connected.
    explicit E2eSession(const QStringList& sim_args = {}, bool connect = true) {
        QDir::setCurrent(tmp.path());
        if (!sim.start(QStringLiteral(DETECTOR_SIM_PATH), file("sim_stats"), file("sim_record"),
                       QStringList{"--log-rx", file("sim_rx")} + sim_args))
            ADD_FAILURE() << "detector_sim did not report its port";
        pty = sim.pty;
        form = std::make_unique<TForm1>(&port, &dialogs);
        form->show();
        if (!connect || pty.isEmpty()) return;
        form->ComboBox1->setEditText(pty);
        form->ComboBox1Change();
        form->BitBtn1Click();
    }

    ~E2eSession() {
        if (form && form->core.connected()) form->BitBtn2Click();
        form.reset();
        sim.stop();
        QDir::setCurrent(old_cwd);
    }

    bool connected() const { return form->core.connected() && port.is_open(); }

    // Pumps the event loop until pred() holds; false when the (generous)
    // deadline came first.
    bool run_until(const std::function<bool()>& pred) { return ::run_until(pred); }
    // Pumps the event loop for `n` periods of the poll (100 ms each). The
    // client's own poll sleeps when it has nothing to do, so the periods are
    // counted on a timer of the test's own.
    bool run_ticks(std::uint64_t n) {
        std::uint64_t periods = 0;
        QTimer period;
        QObject::connect(&period, &QTimer::timeout, [&] { ++periods; });
        period.start(100);
        return run_until([&] { return periods >= n; });
    }

    QString file(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }

    std::map<std::string, long long> stats() const { return sim.stats(); }
    long long stat(const std::string& key) const { return sim.stat(key); }
    QStringList records() const { return read_text("sim_record").split('\n', Qt::SkipEmptyParts); }
    QString rx_log() const { return read_text("sim_rx"); }

    void stop_sim() { sim.stop(); }
    void kill_sim() { sim.kill(); }

private:
    QString read_text(const char* name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};
