// A link that dies without a word: the device server sits in a network
// namespace of the test's own, behind a veth pair, and its end of the pair
// goes down. No reset and no close reach the client; only its keepalive
// probes find that nobody answers, and the port is lost as a pulled cable
// is. Linux only, and only as root (network namespaces).
#include <gtest/gtest.h>

#ifdef __linux__

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>
#include <unistd.h>

#include "link/net_serial_port.h"
#include "support/child_process.h"
#include "support/sim_process.h"
#include "support/wait.h"

namespace {

int run(const QStringList& argv) {
    QProcess p;
    own_child(p);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(argv.first(), argv.mid(1));
    if (!p.waitForFinished(30000)) return -1;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << argv.join(' ').toStdString() << ": " << p.readAll().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A namespace with one end of a veth pair in it; the other end stays here.
// Both go when the namespace is deleted.
struct NetNamespace {
    const QString name = QStringLiteral("loopka%1").arg(::getpid());
    const QString here = QStringLiteral("lka%1").arg(::getpid());
    const QString there = QStringLiteral("lkb%1").arg(::getpid());
    const int net = ::getpid() % 250;
    QString our_address() const { return QStringLiteral("10.213.%1.1").arg(net); }
    QString far_address() const { return QStringLiteral("10.213.%1.2").arg(net); }
    bool made = false;

    bool make() {
        made = run({"ip", "netns", "add", name}) == 0;
        return made && run({"ip", "link", "add", here, "type", "veth", "peer", "name", there}) == 0 &&
               run({"ip", "link", "set", there, "netns", name}) == 0 &&
               run({"ip", "addr", "add", our_address() + "/30", "dev", here}) == 0 &&
               run({"ip", "link", "set", here, "up"}) == 0 &&
               in_it({"ip", "addr", "add", far_address() + "/30", "dev", there}) == 0 &&
               in_it({"ip", "link", "set", there, "up"}) == 0 && in_it({"ip", "link", "set", "lo", "up"}) == 0;
    }
    int in_it(const QStringList& argv) { return run(QStringList{"ip", "netns", "exec", name} + argv); }
    ~NetNamespace() {
        if (!made) return;
        run({"ip", "netns", "del", name});
        run({"sh", "-c", "ip link del " + here + " 2>/dev/null; true"});
    }
};

}  // namespace

TEST(NetKeepalive, ALinkThatDiesSilentlyIsLostWithoutAnyTraffic) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (QStandardPaths::findExecutable("ip").isEmpty()) GTEST_SKIP() << "no ip command";

    QTemporaryDir tmp(sim_temp_template());
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral(DETECTOR_SIM_PATH), tmp.filePath("sim_stats"), tmp.filePath("sim_record"),
                          {"--no-events"}));
    NetNamespace ns;
    ASSERT_TRUE(ns.make());

    // ser2net in the namespace, raw TCP, serving the simulator's terminal.
    QProcess server;
    own_child(server);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setStandardOutputFile(QProcess::nullDevice());
    const QString yaml = QStringLiteral("connection: &det#  accepter: tcp,%1,4601#  connector: serialdev,%2,115200n81,local")
                             .arg(ns.far_address(), sim.device);
    server.start("ip", {"netns", "exec", ns.name, "ser2net", "-n", "-u", "-Y", yaml});
    ASSERT_TRUE(server.waitForStarted(10000));

    NetSerialPort port;
    std::string lost;
    port.set_lost_receiver([&](const std::string& reason) { lost = reason; });
    port.settings.name = "tcp://" + ns.far_address().toStdString() + ":4601";
    std::string error = "not tried";
    ASSERT_TRUE(run_until([&] {
        error = open_error_box(port.open());
        return error.empty();
    })) << error;

    // The far end goes down: nothing is sent, nothing comes back.
    ASSERT_EQ(ns.in_it({"ip", "link", "set", ns.there, "down"}), 0);
    EXPECT_TRUE(run_until([&] { return !lost.empty(); }, 90000)) << "the dead link was never found";
    EXPECT_EQ(lost, "Connection timed out");
    EXPECT_FALSE(port.is_open());
    port.close();
    server.kill();
    server.waitForFinished(5000);
    sim.stop();
}

#endif
