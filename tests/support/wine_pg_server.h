// The tests' PostgreSQL server (pg_server.sh) for a Windows test program
// under Wine. The script and the server are Linux programs: they run as
// child_process.h's WineLinuxChild runs a helper, in a folder on drive Z:,
// and the Windows programs under test reach the server on 127.0.0.1 like
// any other server on the network.
//
// pg_server.sh stops the server once a process it is given has ended. Here
// that process is a shell which, once the server is up, waits for ever:
// WineLinuxChild kills it when the test program ends, however it ends, and
// the server goes with it. stop() ends it at once.
#pragma once

#ifdef _WIN32

#include <QDeadlineTimer>
#include <QDir>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "support/child_process.h"

class WinePgServer {
public:
    // `script`: the Linux path of pg_server.sh.
    explicit WinePgServer(QString script) : script_(std::move(script)) {}
    WinePgServer(const WinePgServer&) = delete;
    WinePgServer& operator=(const WinePgServer&) = delete;
    ~WinePgServer() { stop(); }

    // Makes the cluster and starts the server; false, with the script's
    // output in why(), when it did not report itself ready.
    bool start() {
        if (!work_.isValid() || !QDir(work_.path()).mkdir(QStringLiteral("server"))) {
            why_ = QStringLiteral("no folder for the server under Z:/tmp");
            return false;
        }
        // The server runs as an unprivileged user, who must reach its folder.
        if (WineLinuxChild::run_linux(work_.path(), "/bin/chmod", {"711", WineLinuxChild::linux_path(work_.path())}) != 0) {
            why_ = QStringLiteral("the server's folder cannot be opened to its user");
            return false;
        }
        child_ = std::make_unique<WineLinuxChild>(work_.path(), QStringLiteral("pg"));
        const QStringList args{QStringLiteral("-c"), QStringLiteral("\"$0\" start \"$1\" $$ && exec sleep infinity"),
                               script_, linux_dir()};
        if (!child_->start(QStringLiteral("/bin/bash"), args)) {
            why_ = QStringLiteral("the shell that starts pg_server.sh did not start");
            return false;
        }
        // initdb and the first start take a few seconds, more on a loaded
        // machine; the deadline only ends a start that went wrong.
        const QDeadlineTimer deadline(120000);
        while (!ready() && child_->running() && !deadline.hasExpired()) QThread::msleep(50);
        const QString out = child_->output();
        if (!ready()) {
            why_ = QStringLiteral("pg_server.sh start did not report ready: ") + out;
            return false;
        }
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0) facts_.insert(line.left(eq), line.mid(eq + 1).trimmed());
        }
        return true;
    }

    // One of the facts the script printed (port, ca, database, writer,
    // writer_password...), as it printed it.
    QString fact(const char* name) const { return facts_.value(QString::fromLatin1(name)); }
    // A file the script named, as a Windows program reaches it.
    QString windows_path(const char* name) const { return QStringLiteral("Z:") + fact(name); }
    QString why() const { return why_; }

    // pg_server.sh COMMAND DIR ARGS... (cert, grant, kill, resume); its exit
    // status.
    int run(const QString& command, const QStringList& args = {}) {
        return WineLinuxChild::run_linux(work_.path(), "/bin/bash",
                                         QStringList{script_, command, linux_dir()} + args);
    }
    // A Linux program run to its end in the server's folder (psql on the
    // server's socket, say); its exit status.
    int run_program(const char* program, const QStringList& args) {
        return WineLinuxChild::run_linux(work_.path(), program, args);
    }

    void stop() {
        if (!child_) return;
        // Also after a start that failed half-way: a server it started
        // before its watchdog would otherwise stay.
        run(QStringLiteral("stop"));
        child_->stop();
        child_.reset();
    }

private:
    QString script_;
    QTemporaryDir work_{QStringLiteral("Z:/tmp/loop-pg-XXXXXX")};
    std::unique_ptr<WineLinuxChild> child_;
    QMap<QString, QString> facts_;
    QString why_;

    QString linux_dir() const { return WineLinuxChild::linux_path(work_.path()) + QStringLiteral("/server"); }
    bool ready() const { return child_ && child_->output().contains(QStringLiteral("\nready")); }
};

#endif
