// A slow, lossy link between the test and detectors in a network namespace
// of its own (Linux only, as root): slow_link.sh beside this file makes it
// from veth pairs, two bridges, a vde_switch and a wirefilter, which delays
// every frame in both directions by DELAY ± JITTER ms and loses LOSS % of
// them. The detector simulator runs on the far side as a fleet on TCP.
//
//   SlowLink link({500, 150, 3});
//   ASSERT_SLOW_LINK_UP(link);               // skipped or failed, said why
//   SimProcess& fleet = link.start_fleet(20, {"--no-events"});
//   ... loopctl --port fleet.urls[i] ...
//
// Everything it made ends with it: the simulators first, then every process
// in the namespaces and the namespaces themselves. A set left behind by a
// killed test program ends by itself (the script watches its owner), and
// the next set removes any that remain.
#pragma once

#ifdef __linux__

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <iostream>
#include <list>
#include <map>
#include <unistd.h>

#include "support/child_process.h"
#include "support/sim_process.h"

#ifndef SLOW_LINK_SCRIPT
#error "SLOW_LINK_SCRIPT must name tests/support/slow_link.sh"
#endif

// One way: each frame waits delay_ms ± jitter_ms and is lost with
// loss_percent, in both directions (so the round trip is about twice it).
struct LinkProfile {
    int delay_ms = 0;
    int jitter_ms = 0;
    double loss_percent = 0;
};

// What ping measured across the link.
struct LinkPing {
    int sent = 0;
    int received = 0;
    double rtt_avg_ms = -1;
    double rtt_max_ms = -1;
    double rtt_mdev_ms = -1;
};

class SlowLink {
public:
    explicit SlowLink(LinkProfile profile) : profile_(profile) {
        if (::geteuid() != 0) {
            skip_ = "the slow link needs network namespaces, which need root";
            return;
        }
        for (const char* tool : {"ip", "vde_switch", "wirefilter", "ping", "flock", "setsid"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                skip_ += QStringLiteral("no %1 on PATH (Debian vde2, iproute2, iputils-ping); ").arg(tool);
        if (!skip_.isEmpty()) return;
        static int serial = 0;
        tag_ = QStringLiteral("%1x%2").arg(::getpid()).arg(++serial);
        std::map<QString, QString> facts;
        const QString out = script({"up", tag_, QString::number(profile.delay_ms), QString::number(profile.jitter_ms),
                                    QString::number(profile.loss_percent), QString::number(::getpid())},
                                   &error_);
        made_ = true;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) facts[line.section('=', 0, 0)] = line.section('=', 1);
        far_ns_ = facts["ns"];
        host_ = facts["host"];
        far_ = facts["far"];
        if (far_.isEmpty() && error_.isEmpty()) error_ = "the script named no far address: " + out;
    }
    ~SlowLink() {
        // The simulators end before their namespace goes.
        for (Fleet& f : sims_) f.sim.stop();
        sims_.clear();
        if (made_) script({"down", tag_}, nullptr);
    }
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    // Why there is no link and the test is skipped (not root, a tool
    // missing); empty when it could be tried.
    const QString& skip_reason() const { return skip_; }
    // Why the link could not be made; empty when it is up.
    const QString& error() const { return error_; }
    // Says in the test's output which link this is.
    void announce() const {
        std::cout << "[ link     ] " << profile_.delay_ms << " ± " << profile_.jitter_ms << " ms one way, "
                  << profile_.loss_percent << " % loss, " << host_.toStdString() << " to " << far_.toStdString()
                  << " in " << far_ns_.toStdString() << std::endl;
    }

    const QString& far_address() const { return far_; }
    const QString& far_namespace() const { return far_ns_; }

    // A fleet of `detectors` simulated detectors on TCP on the far side
    // (detector_sim --tcp FAR:0), plus `args`; their addresses are its
    // `urls`. It ends with the link, or earlier by its stop().
    SimProcess& start_fleet(int detectors, const QStringList& args) {
        Fleet& f = sims_.emplace_back();
        if (!f.sim.start_tcp(QStringLiteral(DETECTOR_SIM_PATH), f.dir.filePath("stats"), detectors, args, far_,
                             {"ip", "netns", "exec", far_ns_}))
            ADD_FAILURE() << "detector_sim did not report its " << detectors << " addresses in " << far_ns_.toStdString();
        return f.sim;
    }

    // `count` pings across the link, 0.2 s apart; also written to the
    // test's output and its XML record, so that every run says what link
    // it really had.
    LinkPing ping(int count = 10) {
        LinkPing p;
        QString error;
        const QString out = script({"ping", tag_, QString::number(count)}, &error);
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            const QString key = line.section('=', 0, 0);
            const QString value = line.section('=', 1);
            if (key == "sent") p.sent = value.toInt();
            if (key == "received") p.received = value.toInt();
            if (key == "rtt_avg_ms") p.rtt_avg_ms = value.toDouble();
            if (key == "rtt_max_ms") p.rtt_max_ms = value.toDouble();
            if (key == "rtt_mdev_ms") p.rtt_mdev_ms = value.toDouble();
        }
        const QString said = QStringLiteral("round trip %1 ms (mdev %2, max %3), %4 of %5 pings answered")
                                 .arg(p.rtt_avg_ms, 0, 'f', 1)
                                 .arg(p.rtt_mdev_ms, 0, 'f', 1)
                                 .arg(p.rtt_max_ms, 0, 'f', 1)
                                 .arg(p.received)
                                 .arg(p.sent);
        std::cout << "[ link     ] " << said.toStdString() << std::endl;
        ::testing::Test::RecordProperty("link_ping", said.toStdString());
        return p;
    }

private:
    struct Fleet {
        QTemporaryDir dir{sim_temp_template()};
        SimProcess sim;
    };

    LinkProfile profile_;
    QString skip_, error_, tag_, far_ns_, host_, far_;
    bool made_ = false;
    std::list<Fleet> sims_;

    // Runs the script to its end; its output, and in `error` what it said
    // when it failed.
    static QString script(const QStringList& args, QString* error) {
        QProcess p;
        own_child(p);
        p.start(QStringLiteral("bash"), QStringList{QStringLiteral(SLOW_LINK_SCRIPT)} + args);
        const bool ended = p.waitForFinished(120000);
        if (!ended) p.kill(), p.waitForFinished(2000);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (error && (!ended || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0))
            *error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed() + (ended ? "" : " (did not end)");
        return out;
    }
};

// In a test's body: skips it when there can be no link here, fails it
// when the link could not be made.
#define ASSERT_SLOW_LINK_UP(link)                                                     \
    do {                                                                              \
        if (!(link).skip_reason().isEmpty()) GTEST_SKIP() << (link).skip_reason().toStdString(); \
        ASSERT_TRUE((link).error().isEmpty()) << "the slow link could not be made: " \
                                              << (link).error().toStdString();         \
        (link).announce();                                                            \
    } while (0)

#endif
