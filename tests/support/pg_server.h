// A PostgreSQL server of the test program's own (pg_server.sh): a cluster
// in a temporary folder, run as an unprivileged user on 127.0.0.1 (with
// TLS) and a Unix socket in that folder, with an owner, a writer, a reader
// and a role that logs in by client certificate. It stops when the object
// goes, or, should the test program be killed, by the script's watchdog.
// One server serves a whole test program: start it once.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <string>

#ifndef PG_SERVER_SCRIPT
#error "PG_SERVER_SCRIPT names tests/support/pg_server.sh"
#endif

struct PgServer {
    QTemporaryDir dir;
    std::map<QString, QString> facts;
    QString error;  // why it did not start

    PgServer() {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(PG_SERVER_SCRIPT), QStringLiteral("start"), dir.path(),
                                         QString::number(QCoreApplication::applicationPid())});
        p.waitForFinished(120000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            const auto eq = line.indexOf('=');
            if (eq > 0) facts[line.left(eq)] = line.mid(eq + 1);
        }
        if (!out.contains(QStringLiteral("\nready"))) error = QString::fromUtf8(p.readAllStandardError()) + out;
    }
    ~PgServer() { script({QStringLiteral("stop")}); }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool ok() const { return error.isEmpty(); }
    QString fact(const char* k) const {
        const auto it = facts.find(QString::fromLatin1(k));
        return it == facts.end() ? QString() : it->second;
    }
    QString port() const { return fact("port"); }

    // One of pg_server.sh's commands on this server (cert, grant, kill,
    // resume); true when it succeeded.
    bool script(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("bash"),
                QStringList{QStringLiteral(PG_SERVER_SCRIPT), args.front(), dir.path()} + args.mid(1));
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // A database through the Unix socket, as `user`.
    QString socket_db(const QString& user, const QString& db = QStringLiteral("loops")) const {
        return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4").arg(fact("socket"), port(), db, user);
    }
    // A database over TCP as `user`, with TLS checked against the CA.
    QString tls_db(const QString& user, const QString& db = QStringLiteral("loops"),
                   const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("postgresql://%1@%2:%3/%4?sslmode=verify-full&sslrootcert=%5")
            .arg(user, host, port(), db, fact("ca"));
    }

    // `sql` run by the owner in `db`; its rows, one a line, fields by '|'.
    QString sql(const QString& db, const QString& sql) const {
        QProcess p;
        p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-v"),
                                         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), fact("socket"),
                                         QStringLiteral("-p"), port(), QStringLiteral("-U"), fact("owner"),
                                         QStringLiteral("-d"), db, QStringLiteral("-c"), sql});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};
