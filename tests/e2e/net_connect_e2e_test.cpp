// Connecting to detectors on the network happens in the background: many
// sessions connect at once, each ending within its own time limit whatever
// the others do, and the window's event loop keeps turning while a server
// that never answers is waited for.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "link/make_serial_port.h"
#include "support/sim_process.h"
#include "support/stalled_listener.h"

namespace {

// detector_sim serving `n` detectors on consecutive loopback ports.
struct SimFleet {
    QTemporaryDir dir{sim_temp_template()};
    SimProcess sim;
    QStringList urls;

    explicit SimFleet(int n) {
        if (sim.start_tcp(QStringLiteral(DETECTOR_SIM_PATH), dir.filePath(QStringLiteral("stats")), n, {"--no-events"}))
            urls = sim.urls;
    }
    ~SimFleet() { sim.stop(); }
};

// One session of a fleet, with how and when its connect ended.
struct Member {
    std::unique_ptr<SerialPort> port = make_serial_port();
    std::unique_ptr<ClientCore> core = std::make_unique<ClientCore>(port.get());
    std::vector<Outcome> ended;
    qint64 ended_at = -1;
    ~Member() {
        core->disconnect_port();
        core.reset();
    }
};

constexpr int kEach = 20;
constexpr int kTimeoutMs = 1000;

TEST(NetConnectE2e, AFleetConnectsAtOnceAndTheUnreachableEndTogether) {
    SimFleet sims(kEach);
    ASSERT_EQ(sims.urls.size(), kEach);
    std::vector<std::unique_ptr<StalledListener>> dead;
    for (int i = 0; i < kEach; ++i) {
        dead.push_back(std::make_unique<StalledListener>());
        ASSERT_TRUE(dead.back()->ok()) << "the kernel completes connections beyond the accept queue";
    }
    // Good and unreachable ones in turn, all started before any ends.
    std::vector<std::unique_ptr<Member>> fleet;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kEach * 2; ++i) {
        auto m = std::make_unique<Member>();
        Member* raw = m.get();
        QObject::connect(raw->core.get(), &ClientCore::command_ended, raw->core.get(), [raw, &clock](const Outcome& o) {
            raw->ended.push_back(o);
            raw->ended_at = clock.elapsed();
        });
        raw->core->set_connect_timeout_ms(kTimeoutMs);
        raw->core->select_port((i % 2 ? dead[static_cast<std::size_t>(i / 2)]->url() : sims.urls[i / 2]).toStdString());
        raw->core->connect_port();
        EXPECT_TRUE(raw->core->connecting()) << i;
        fleet.push_back(std::move(m));
    }
    const qint64 all_started = clock.elapsed();
    ASSERT_TRUE(run_until([&] {
        for (const auto& m : fleet)
            if (m->ended.empty()) return false;
        return true;
    }));
    const qint64 all_ended = clock.elapsed();

    qint64 first_timeout = -1, last_timeout = -1;
    for (int i = 0; i < kEach * 2; ++i) {
        const Member& m = *fleet[static_cast<std::size_t>(i)];
        ASSERT_EQ(m.ended.size(), 1u) << i;
        const Outcome& o = m.ended.front();
        EXPECT_EQ(o.command, Command::connect);
        if (i % 2 == 0) {
            EXPECT_EQ(o.result, Result::ok) << i;
            EXPECT_TRUE(m.core->connected()) << i;
            continue;
        }
        EXPECT_EQ(o.result, Result::open_failed) << i;
        ASSERT_NE(o.get<OpenError>(), nullptr) << i;
        EXPECT_EQ(*o.get<OpenError>(),
                  OpenError::cannot(QStringLiteral("127.0.0.1:%1").arg(dead[static_cast<std::size_t>(i / 2)]->port).toStdString(),
                                    "Connection timed out"))
            << i;
        first_timeout = first_timeout < 0 ? m.ended_at : std::min(first_timeout, m.ended_at);
        last_timeout = std::max(last_timeout, m.ended_at);
    }
    // One after the other, each time-out would come a whole limit after
    // the one before; side by side they come together.
    EXPECT_LT(last_timeout - first_timeout, kTimeoutMs / 2)
        << "time-outs from " << first_timeout << " to " << last_timeout << " ms";
    std::printf("[ measured ] %d connects (%d unreachable, limit %d ms): started in %lld ms, time-outs %lld..%lld ms, "
                "all ended at %lld ms\n",
                kEach * 2, kEach, kTimeoutMs, static_cast<long long>(all_started),
                static_cast<long long>(first_timeout), static_cast<long long>(last_timeout),
                static_cast<long long>(all_ended));
}

// The window on a server that never answers.
struct SilentServerWindow {
    StalledListener dead;
    std::unique_ptr<SerialPort> port = make_serial_port();
    DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;

    SilentServerWindow() {
        form = std::make_unique<TForm1>(port.get(), &dialogs);
        form->show();
        form->core.set_connect_timeout_ms(kTimeoutMs);
        form->ComboBox1->setEditText(dead.url());
        form->ComboBox1Change();
    }
};

TEST(NetConnectE2e, TheWindowKeepsTurningWhileAServerDoesNotAnswer) {
    SilentServerWindow w;
    ASSERT_TRUE(w.dead.ok());
    // The window's first layout and paint come first, and are not what is
    // measured.
    run_until([] { return false; }, 300);
    // The longest time the event loop went without turning, on a 10 ms timer.
    qint64 worst_gap = 0;
    QElapsedTimer since;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        worst_gap = std::max(worst_gap, since.restart());
    });
    beat.start(10);
    since.start();
    QTimer::singleShot(50, w.form.get(), [&] { w.form->BitBtn1Click(); });
    ASSERT_TRUE(run_until([&] { return !w.dialogs.all.isEmpty(); }));
    beat.stop();
    EXPECT_FALSE(w.form->core.connected());
    EXPECT_EQ(w.dialogs.errors, QStringList{QStringLiteral("Error opening serial port\r\n\r\n127.0.0.1:%1: Connection timed out")
                                                .arg(w.dead.port)});
    EXPECT_LT(worst_gap, 100) << "the event loop stood still for " << worst_gap << " ms";
    std::printf("[ measured ] longest stall of the event loop while connecting: %lld ms\n",
                static_cast<long long>(worst_gap));
}

TEST(NetConnectE2e, AClickOrAPortChangeGivesUpAConnectWithoutABox) {
    SilentServerWindow w;
    ASSERT_TRUE(w.dead.ok());
    std::vector<Outcome> ended;
    QObject::connect(&w.form->core, &ClientCore::command_ended, [&](const Outcome& o) { ended.push_back(o); });
    struct Case {
        const char* what;
        std::function<void(TForm1&)> act;
    };
    const std::vector<Case> cases = {
        {"second click", [](TForm1& f) { f.BitBtn1Click(); }},
        {"port change", [](TForm1& f) { f.ComboBox1Change(); }},
        {"baud change", [](TForm1& f) { f.ComboBox2Change(); }},
    };
    for (const Case& c : cases) {
        ended.clear();
        w.form->BitBtn1Click();
        ASSERT_TRUE(w.form->core.connecting()) << c.what;
        run_until([] { return false; }, 100);
        c.act(*w.form);
        EXPECT_FALSE(w.form->core.connecting()) << c.what;
        ASSERT_EQ(ended.size(), 1u) << c.what;
        EXPECT_EQ(ended.front().result, Result::cancelled) << c.what;
        // Its time-out passes unseen.
        run_until([] { return false; }, kTimeoutMs + 300);
        EXPECT_EQ(ended.size(), 1u) << c.what;
        EXPECT_TRUE(w.dialogs.all.isEmpty()) << c.what << ": " << w.dialogs.all.join(" | ").toStdString();
        EXPECT_FALSE(w.form->core.connected()) << c.what;
    }
}

}  // namespace

#endif
