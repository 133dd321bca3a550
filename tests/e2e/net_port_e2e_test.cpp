// The window on a detector behind a real serial device server: Debian's
// ser2net on a loopback port, with the simulator's terminal as its device,
// in telnet (RFC 2217) and raw mode. The window uses the port the program
// makes, which opens the network port for the typed URL.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "e2e/e2e_fixture.h"
#include "link/make_serial_port.h"
#include "link/net_serial_port.h"
#include "session/answer_timing.h"
#include "support/ser2net_process.h"
#include "support/sredird_process.h"
#include "wave/wave_file.h"

namespace {

using Mode = Ser2net::Mode;

const QString kObtained = "Current parameters successfully obtained, please set new parameters!";
const QString kWritten = "Parameter setting successful!";

struct NetSession {
    QTemporaryDir tmp{sim_temp_template()};
    QString old_cwd = QDir::currentPath();
    SimProcess sim;
    std::unique_ptr<Ser2net> server;
    std::unique_ptr<SerialPort> port = make_serial_port();
    DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;

    // `baud` is chosen in the window before connecting; `given` replaces
    // the port the program makes.
    NetSession(Mode mode, const QStringList& sim_args, int baud = 115200, std::unique_ptr<SerialPort> given = {}) {
        if (given) port = std::move(given);
        QDir::setCurrent(tmp.path());
        if (!sim.start(QStringLiteral(DETECTOR_SIM_PATH), file("sim_stats"), file("sim_record"),
                       QStringList{"--line-speed", file("line_speed")} + sim_args))
            ADD_FAILURE() << "detector_sim did not report its port";
        server = std::make_unique<Ser2net>(mode, sim.device, tmp.path());
        if (!server->start()) ADD_FAILURE() << "ser2net did not start";
        form = std::make_unique<TForm1>(port.get(), &dialogs);
        form->show();
        form->ComboBox2->setCurrentText(QString::number(baud));
        form->ComboBox2Change();
        form->ComboBox1->setEditText(server->url);
        form->ComboBox1Change();
        click_connect();
    }
    ~NetSession() {
        if (form && form->core.connected()) form->BitBtn2Click();
        form.reset();
        server.reset();
        sim.stop();
        QDir::setCurrent(old_cwd);
    }

    bool connected() const { return form->core.connected() && port->is_open(); }
    // A network port connects in the background: the click, then its end.
    void click_connect() {
        form->BitBtn1Click();
        if (!::run_until([&] { return !form->core.connecting(); })) ADD_FAILURE() << "the connect never ended";
    }
    bool run_until(const std::function<bool()>& pred) { return ::run_until(pred); }
    bool click_until_message(void (TForm1::*click)(), const QString& message) {
        const qsizetype before = dialogs.messages.size();
        (form.get()->*click)();
        return run_until([&] { return dialogs.messages.size() > before; }) && dialogs.messages.back() == message;
    }
    QString file(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }
    QString read(const char* name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
    }
    // The rate the terminal runs at now.
    QString line_speed() const { return read("line_speed").section('\n', -1); }
    QString log() const { return form->Memo1->text(); }
};

class NetPortE2e : public ::testing::TestWithParam<Mode> {};

TEST_P(NetPortE2e, VersionAndParametersRoundTrip) {
    NetSession s(GetParam(), {"--no-events"});
    ASSERT_TRUE(s.connected()) << s.dialogs.all.join(" | ").toStdString();
    TForm1& w = *s.form;
    w.BitBtn5Click();
    ASSERT_TRUE(s.run_until([&] { return !w.Memo2->toPlainText().isEmpty(); }));
    EXPECT_EQ(w.Memo2->toPlainText(), "Software version: 24.5.13.2.130.162");

    // 255 goes out as a byte 0xFF, which telnet must double.
    ASSERT_TRUE(s.click_until_message(&TForm1::BitBtn7Click, kObtained));
    w.Edit19->setText("255");
    w.Edit4->setText("126");
    ASSERT_TRUE(s.click_until_message(&TForm1::BitBtn8Click, kWritten));
    w.Edit19->setText("1");
    w.Edit4->setText("1");
    ASSERT_TRUE(s.click_until_message(&TForm1::BitBtn7Click, kObtained));
    EXPECT_EQ(w.Edit19->text(), "255");
    EXPECT_EQ(w.Edit4->text(), "126");
    EXPECT_TRUE(s.dialogs.errors.isEmpty()) << s.dialogs.errors.join(" | ").toStdString();

    // Through a device server: every answer was timed (the version; then a
    // version check and a block three times), and a request waits as the
    // network's deadline allows, not the cable's 2 s.
    const LinkFigures f = w.core.link_figures();
    EXPECT_GE(f.connect_ms, 0);
    EXPECT_EQ(f.answers, 7);
    EXPECT_GE(f.rtt_median_ms, 0);
    EXPECT_LE(f.rtt_median_ms, f.rtt_worst_ms);
    EXPECT_GE(w.core.answer_deadline_ms(), RttEstimator::kSerialMs + RttEstimator::kTimers * RttEstimator::kMinRtoMs);
}

TEST_P(NetPortE2e, FullRateStreamArrivesWhole) {
    constexpr int kSamples = 3000;
    NetSession s(GetParam(), {"--no-events", "--max-rate", "--count", QString::number(kSamples)});
    ASSERT_TRUE(s.connected());
    TForm1& w = *s.form;
    // A fixed date: the file must not land in the next day's folder when
    // the run crosses midnight.
    const QDate day(2026, 3, 14);
    w.core.set_wave_clock([day] { return day; });
    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return w.core.store().wave_save_count == kSamples; }))
        << w.core.store().wave_save_count;
    ASSERT_TRUE(s.run_until([&] { return s.sim.stat("sample_frames") == kSamples; }));
    w.BitBtn15Click();

    QFile f(day_folder_path(w.core.base_dir(), day) + QDir::separator() + kSaveNowFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList written = QString::fromLatin1(f.readAll()).chopped(3).split(' ');
    const QStringList sent = s.read("sim_record").split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(sent.size(), kSamples);
    EXPECT_EQ(written, sent);
    EXPECT_EQ(w.core.store().samples_bad, 0u);
    EXPECT_EQ(s.form->core.rx_dropped(), 0u);
    // The stream carried bytes 0xFF (a value's low byte), which telnet doubles.
    bool has_ff = false;
    for (const QString& rec : sent)
        for (const QString& v : rec.split('&').mid(1)) has_ff = has_ff || (v.toInt() & 0xFF) == 0xFF;
    EXPECT_TRUE(has_ff);
}

TEST_P(NetPortE2e, ServerStoppedMidStreamIsALostPortUntilItReturns) {
    NetSession s(GetParam(), {"--no-events"});
    ASSERT_TRUE(s.connected());
    TForm1& w = *s.form;
    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return w.core.store().samples_total > 100; }));

    s.server->stop();
    ASSERT_TRUE(s.run_until([&] { return !w.core.connected(); }));
    EXPECT_FALSE(s.port->is_open());
    EXPECT_TRUE(s.log().contains(QStringLiteral("Serial port %1 lost: ").arg(s.server->url))) << s.log().toStdString();
    EXPECT_TRUE(s.dialogs.all.isEmpty()) << s.dialogs.all.join(" | ").toStdString();

    ASSERT_TRUE(s.server->start());
    ASSERT_TRUE(s.run_until([&] { return w.core.connected(); }));
    EXPECT_TRUE(s.log().contains(QStringLiteral("Serial port %1 returned: reconnected").arg(s.server->url)));
    // The detector streamed on behind the server: the stream shows again.
    const auto before = w.core.store().samples_total;
    EXPECT_TRUE(s.run_until([&] { return w.core.store().samples_total > before + 100; }));
}

// While a stream flows the window thread takes the connection's reading
// steps (socket, telnet decoding) in its own wake-ups; the network thread
// reads when the window stalls, and watches the socket again once the
// stream has ended.
TEST_P(NetPortE2e, AStreamIsReadByTheWindowThreadAndTheNetworkThreadCoversAStall) {
    constexpr long kSamples = 4000;  // about 3 s of line time
    auto owned = std::make_unique<NetSerialPort>();
    NetSerialPort& port = *owned;
    NetSession s(GetParam(), {"--no-events", "--count", QString::number(kSamples)}, 115200, std::move(owned));
    ASSERT_TRUE(s.connected());
    TForm1& w = *s.form;
    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return port.window_reads() > 3; })) << "the window thread never read the stream";

    const std::uint64_t loop_before = port.loop_reads();
    QThread::msleep(1000);  // the window thread stalls, the line goes on
    EXPECT_GT(port.loop_reads(), loop_before) << "nobody read the socket while the window stalled";

    ASSERT_TRUE(s.run_until([&] { return s.sim.stat("sample_frames") == kSamples; }));
    EXPECT_TRUE(s.run_until([&] { return w.core.store().wave_save_count == kSamples; }))
        << w.core.store().wave_save_count << " of " << kSamples;
    EXPECT_EQ(w.core.store().samples_bad, 0u);
    EXPECT_EQ(w.core.rx_dropped(), 0u);

    // Stopped and quiet again: an answer is read by the network thread.
    w.BitBtn12Click();
    ASSERT_TRUE(s.run_until([&] { return !w.core.wave_running() && !w.core.wave_active(); }));
    ASSERT_TRUE(s.run_until([&] { return !port.window_reading(); })) << "the stream never ended";
    const std::uint64_t loop_quiet = port.loop_reads();
    const std::uint64_t window_quiet = port.window_reads();
    const auto rx_quiet = w.core.link().rx_count();
    w.BitBtn5Click();
    ASSERT_TRUE(s.run_until([&] { return w.core.link().rx_count() > rx_quiet; }))
        << s.dialogs.all.join(" | ").toStdString();
    EXPECT_GT(port.loop_reads(), loop_quiet);
    EXPECT_EQ(port.window_reads(), window_quiet);
}

INSTANTIATE_TEST_SUITE_P(Modes, NetPortE2e, ::testing::Values(Mode::rfc2217, Mode::raw),
                         [](const auto& info) { return info.param == Mode::rfc2217 ? "Rfc2217" : "Raw"; });

TEST(NetPortE2eLine, BaudRateReachesTheDeviceAndAChangeDisconnects) {
    NetSession s(Mode::rfc2217, {"--no-events"}, 9600);
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.run_until([&] { return s.line_speed() == "9600"; })) << s.line_speed().toStdString();
    s.form->BitBtn5Click();
    ASSERT_TRUE(s.run_until([&] { return !s.form->Memo2->toPlainText().isEmpty(); }));

    s.form->ComboBox2->setCurrentText("19200");
    s.form->ComboBox2Change();
    EXPECT_FALSE(s.connected());
    s.click_connect();
    ASSERT_TRUE(s.connected());
    EXPECT_TRUE(s.run_until([&] { return s.line_speed() == "19200"; }));
}

TEST(NetPortE2eLine, ServerRefusingLineSettingsIsLoggedAndServes) {
    // ser2net's plain telnet accepter refuses the COM-PORT-OPTION.
    NetSession s(Mode::rfc2217, {"--no-events"}, 9600);
    s.form->BitBtn2Click();
    s.server.reset();
    Ser2net plain(Mode::rfc2217, s.sim.device, s.tmp.path());
    plain.plain_telnet = true;
    ASSERT_TRUE(plain.start());
    s.form->ComboBox1->setEditText(plain.url);
    s.form->ComboBox1Change();
    s.click_connect();
    ASSERT_TRUE(s.connected());
    s.form->BitBtn5Click();
    ASSERT_TRUE(s.run_until([&] { return !s.form->Memo2->toPlainText().isEmpty(); }));
    EXPECT_EQ(s.form->Memo2->toPlainText(), "Software version: 24.5.13.2.130.162");
    EXPECT_TRUE(s.log().contains(
        QStringLiteral("Serial port %1: the server refused the line settings; the line keeps the server's settings")
            .arg(plain.url)))
        << s.log().toStdString();
    // The simulator looks at the line's rate every 20 ms, and the answer can
    // come back sooner than that after the server opened the line.
    EXPECT_TRUE(s.run_until([&] { return s.line_speed() == "115200"; })) << s.line_speed().toStdString();
}

// Debian's sredird in front of the same terminal: through rfc2217:// the
// window reads the version; named tcp://, the event log says once which
// name to use.
TEST(NetPortE2eLine, SredirdServesRfc2217AndATcpNameIsToldToUseIt) {
    NetSession s(Mode::rfc2217, {"--no-events"});
    s.form->BitBtn2Click();
    s.server.reset();
    Sredird sredird(s.sim.device, s.tmp.path());
    ASSERT_TRUE(sredird.start());
    const QString note = QStringLiteral("Serial port %1: the server at %2 speaks telnet: use rfc2217://")
                             .arg(sredird.url("tcp"), sredird.where);
    s.form->ComboBox1->setEditText(sredird.url("rfc2217"));
    s.form->ComboBox1Change();
    s.click_connect();
    ASSERT_TRUE(s.connected()) << s.dialogs.messages.join('|').toStdString() << s.log().toStdString();
    s.form->BitBtn5Click();
    ASSERT_TRUE(s.run_until([&] { return !s.form->Memo2->toPlainText().isEmpty(); }));
    EXPECT_EQ(s.form->Memo2->toPlainText(), "Software version: 24.5.13.2.130.162");
    s.form->BitBtn2Click();
    // The connection ends on the event loop; its sredird then lets the
    // device go.
    ASSERT_TRUE(s.run_until([&] { return sredird.idle(); }));

    s.form->ComboBox1->setEditText(sredird.url("tcp"));
    s.form->ComboBox1Change();
    s.click_connect();
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.run_until([&] { return s.log().contains(note); })) << s.log().toStdString();
    // The server asks on; the log has said it once.
    ::run_until([] { return false; }, 1000);
    EXPECT_EQ(s.log().count(note), 1) << s.log().toStdString();
    s.form->BitBtn2Click();
    EXPECT_TRUE(s.run_until([&] { return sredird.idle(); }));
}

TEST(NetPortE2eLine, UnreachableServerIsAnOpeningError) {
    NetSession s(Mode::raw, {"--no-events"});
    s.form->BitBtn2Click();
    const int port = s.server->port;
    s.server.reset();
    s.form->ComboBox1->setEditText(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    s.form->ComboBox1Change();
    s.click_connect();
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(s.dialogs.errors,
              QStringList{QStringLiteral("Error opening serial port\r\n\r\n127.0.0.1:%1: Connection refused").arg(port)});
}

}  // namespace
