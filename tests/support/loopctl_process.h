// loopctl and the detector simulator as the end-to-end tests run them: each
// a separate process that ends with the test, judged by its exit status and
// its output.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <functional>

#include "support/child_process.h"
#include "support/sim_process.h"

namespace loopctl_test {

inline bool wait_for(const std::function<bool()>& pred, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QThread::msleep(10);
    }
    return true;
}

inline QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The simulator in a temporary directory, with its counters and the
// samples it sent.
struct Sim {
    QTemporaryDir dir{sim_temp_template()};
    SimProcess proc;
    QString pty;

    explicit Sim(const QStringList& args = {}) {
        if (!proc.start(QStringLiteral(DETECTOR_SIM_PATH), file("stats"), file("sent"), args))
            ADD_FAILURE() << "detector_sim did not report its port";
        pty = proc.pty;
    }
    ~Sim() { stop(); }
    // SIGTERM; the simulator writes its last counters and closes its files.
    void stop() { proc.stop(); }
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // One counter; -1 while the simulator has not written it.
    long long stat(const char* key) const { return proc.stat(key); }
    QStringList sent_records() const {
        return QString::fromLatin1(read_all(file("sent"))).split('\n', Qt::SkipEmptyParts);
    }
};

// One simulated detector on a TCP port of its own (detector_sim --tcp):
// reached as `url` from Linux and from Windows programs under Wine alike.
struct TcpSim {
    QTemporaryDir dir{sim_temp_template()};
    SimProcess proc;
    QString url;

    explicit TcpSim(const QStringList& args = {}) {
        if (!proc.start_tcp(QStringLiteral(DETECTOR_SIM_PATH), dir.filePath("stats"), 1, args))
            ADD_FAILURE() << "detector_sim --tcp did not report its address";
        url = proc.urls.value(0);
    }
    ~TcpSim() { proc.stop(); }
};

// A file of the test's own, whole.
inline void write_file(QFile& f, const QByteArray& bytes) {
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
}

struct Result {
    int code = -1;
    QString out;
    QString err;
    // The same as bytes, as the terminal gets them (CR LF as LF): for
    // checks that what was printed holds no byte it should not.
    QByteArray out_bytes, err_bytes;
};

inline QProcess* start_loopctl(const QStringList& args, const QString& cwd, QObject* parent = nullptr) {
    auto* p = new QProcess(parent);
    own_child(*p);
    p->setWorkingDirectory(cwd);
    p->start(QStringLiteral(LOOPCTL_PATH), args);
    p->waitForStarted(10000);
    return p;
}

// `timeout_ms` only ends a run that would hang.
inline Result finish(QProcess* p, int timeout_ms = 60000) {
    Result r;
    if (!p->waitForFinished(timeout_ms)) {
        p->kill();
        p->waitForFinished(2000);
        ADD_FAILURE() << "loopctl did not end";
    }
    r.code = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    // Lines end in CR LF on Windows, as text written to a console or a file
    // does there; the tests compare the lines.
    r.out_bytes = p->readAllStandardOutput().replace("\r\n", "\n");
    r.err_bytes = p->readAllStandardError().replace("\r\n", "\n");
    r.out = QString::fromUtf8(r.out_bytes);
    r.err = QString::fromUtf8(r.err_bytes);
    delete p;
    return r;
}

inline Result loopctl(const QStringList& args, const QString& cwd = QDir::tempPath()) {
    return finish(start_loopctl(args, cwd));
}

inline QJsonObject json_of(const Result& r) { return QJsonDocument::fromJson(r.out.toUtf8()).object(); }

}  // namespace loopctl_test
