// A detector behind ser2net whose adapter is unplugged and plugged back:
// ser2net listens on, accepting each connection and closing it while its
// device is missing. The window says so once, backs off, and reconnects
// once the device is back, without a line per attempt and with nothing
// sent again.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QThread>

#include "e2e/e2e_fixture.h"
#include "link/make_serial_port.h"
#include "support/ser2net_process.h"

#ifndef _WIN32
#include <csignal>

namespace {

struct UnpluggedServer {
    QTemporaryDir tmp{sim_temp_template()};
    QString old_cwd = QDir::currentPath();
    // The simulator keeps this link on its terminal while plugged in;
    // ser2net serves the link, so the device comes back under the same name.
    QString link = tmp.filePath("ttyDET");
    SimProcess sim;
    std::unique_ptr<Ser2net> server;
    std::unique_ptr<SerialPort> port = make_serial_port();
    DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;
    std::string outcomes;

    explicit UnpluggedServer(Ser2net::Mode mode) {
        QDir::setCurrent(tmp.path());
        if (!sim.start(QStringLiteral(DETECTOR_SIM_PATH), file("sim_stats"), file("sim_record"),
                       {"--no-events", "--link", link}))
            ADD_FAILURE() << "detector_sim did not report its port";
        server = std::make_unique<Ser2net>(mode, link, tmp.path());
        if (!server->start()) ADD_FAILURE() << "ser2net did not start";
        form = std::make_unique<TForm1>(port.get(), &dialogs);
        form->show();
        form->ComboBox1->setEditText(server->url);
        form->ComboBox1Change();
        QObject::connect(&form->core, &ClientCore::command_ended, [this](const Outcome& o) {
            outcomes += std::string(command_name(o.command)) + ": " + result_name(o.result) + " " + o.detail + "; ";
        });
        form->BitBtn1Click();
        if (!run_until([&] { return !form->core.connecting(); })) ADD_FAILURE() << "the connect never ended";
    }
    ~UnpluggedServer() {
        if (form && form->core.connected()) form->BitBtn2Click();
        form.reset();
        server.reset();
        sim.stop();
        QDir::setCurrent(old_cwd);
    }

    QString file(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }
    void signal(int sig) { ::kill(static_cast<pid_t>(sim.proc.processId()), sig); }
    // The event log's lines about the port.
    QStringList port_lines() const {
        return form->Memo1->text().split('\n').filter(QStringLiteral(" Serial port ") + server->url);
    }
    std::string seen() const {
        return "log:\n" + form->Memo1->text().toStdString() + "\nboxes: " + dialogs.all.join(" | ").toStdString() +
               "\noutcomes: " + outcomes;
    }
};

class NetUnpluggedE2e : public ::testing::TestWithParam<Ser2net::Mode> {};

TEST_P(NetUnpluggedE2e, LossToldOnceAttemptsBackOffAndTheDeviceBackReconnects) {
    UnpluggedServer s(GetParam());
    TForm1& w = *s.form;
    ASSERT_TRUE(w.core.connected()) << s.seen();
    w.BitBtn5Click();  // the version: the line works
    ASSERT_TRUE(run_until([&] { return !w.Memo2->toPlainText().isEmpty(); })) << s.seen();
    int connects = 0;
    QObject::connect(&w.core, &ClientCore::connected_changed, [&](bool on) { connects += on; });

    // Unplugged: ser2net drops the connection and then takes and closes
    // every new one. Several attempts go by.
    s.signal(SIGUSR1);
    ASSERT_TRUE(run_until([&] { return !w.core.connected(); })) << s.seen();
    ASSERT_TRUE(run_until([&] { return w.core.reconnect_policy().failures() >= 3; }))
        << "failures " << w.core.reconnect_policy().failures() << "\n" << s.seen();
    const QStringList lost = s.port_lines();
    EXPECT_LE(lost.size(), 2) << s.seen();
    ASSERT_GE(lost.size(), 1) << s.seen();
    EXPECT_TRUE(lost.front().contains(QStringLiteral("Serial port %1 lost: ").arg(s.server->url))) << s.seen();
    EXPECT_TRUE(s.form->Memo1->text().contains(ClientCore::kServerClosesNote)) << s.seen();
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(w.core.connected());

    // Plugged back: the next attempt is the reconnection. No event is
    // handled until the device is there, so no attempt falls in between.
    const long long commands = s.sim.stat("commands_received");
    const std::int64_t sent = w.core.link().tx_count();
    const int failures = w.core.reconnect_policy().failures();
    s.signal(SIGUSR2);
    const QDeadlineTimer plugged(kWaitDeadlineMs);
    while (!QFileInfo::exists(s.link) && !plugged.hasExpired()) QThread::msleep(5);
    ASSERT_TRUE(QFileInfo::exists(s.link)) << "the simulator did not plug back in";
    ASSERT_TRUE(run_until([&] { return w.core.connected(); })) << s.seen();
    EXPECT_EQ(w.core.reconnect_policy().failures(), failures) << "an attempt failed with the device back";
    EXPECT_EQ(connects, 1);
    const QStringList lines = s.port_lines();
    ASSERT_EQ(lines.size(), lost.size() + 1) << s.seen();
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("Serial port %1 returned: reconnected").arg(s.server->url)))
        << s.seen();
    // Nothing was sent again: the detector heard nothing new.
    EXPECT_EQ(w.core.link().tx_count(), sent);
    EXPECT_EQ(s.sim.stat("commands_received"), commands);
    // And it answers.
    w.Memo2->clear();
    w.BitBtn5Click();
    ASSERT_TRUE(run_until([&] { return !w.Memo2->toPlainText().isEmpty(); })) << s.seen();
    EXPECT_EQ(w.Memo2->toPlainText(), "Software version: 24.5.13.2.130.162");
    EXPECT_TRUE(s.dialogs.all.isEmpty()) << s.seen();
}

INSTANTIATE_TEST_SUITE_P(Modes, NetUnpluggedE2e, ::testing::Values(Ser2net::Mode::rfc2217, Ser2net::Mode::raw),
                         [](const auto& info) { return info.param == Ser2net::Mode::rfc2217 ? "Rfc2217" : "Raw"; });

}  // namespace
#endif
