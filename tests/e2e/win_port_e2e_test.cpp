// The Windows port against the simulator linked as COM7 (under Wine): the
// port list from the registry offers it, a quiet line wakes the reader
// thread only for its line check, and a port that goes away is told as a
// loss and opens again once it is back.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

#include <QDir>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "link/frame_codec.h"
#include "link/win_error.h"

namespace {

TEST(WinPortE2e, RegistryListOffersThePortAndItConnects) {
    E2eSession s({"--no-events"}, false);
    QStringList listed;
    for (int i = 0; i < s.form->ComboBox1->count(); ++i) listed << s.form->ComboBox1->itemText(i);
    const int com7 = listed.indexOf("COM7");
    ASSERT_GE(com7, 0) << listed.join(' ').toStdString();

    s.form->ComboBox1->setCurrentIndex(com7);
    s.form->ComboBox1Change();
    s.form->BitBtn1Click();
    ASSERT_TRUE(s.connected());
    const std::uint8_t zero[] = {0x00};
    ClientCoreProbe::send_frame(s.form->core, 0x11, zero, 1);
    EXPECT_TRUE(s.run_until([&] { return s.form->core.link().rx_count() == 12; }));
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

// Drivers that report nothing when an adapter is pulled out are caught by a
// check about once a second; an idle line wakes the reader for nothing else.
TEST(WinPortE2e, QuietLineWakesTheReaderOnlyForItsLineCheck) {
    E2eSession s({"--no-events"});
    ASSERT_TRUE(s.connected());
    const std::uint8_t zero[] = {0x00};
    ClientCoreProbe::send_frame(s.form->core, 0x11, zero, 1);
    ASSERT_TRUE(s.run_until([&] { return s.form->core.link().rx_count() == 12; }));
    ASSERT_GT(s.port.wakeups(), 0u);
    // Counted right after a check, the two counters agree: the next wake-up
    // is a second away.
    const auto after_check = [&](std::uint64_t checks) {
        EXPECT_TRUE(s.run_until([&] { return s.port.line_checks() >= checks; }));
        return std::make_pair(s.port.wakeups(), s.port.line_checks());
    };
    const auto [wakes0, checks0] = after_check(s.port.line_checks() + 1);
    const auto [wakes1, checks1] = after_check(checks0 + 3);
    EXPECT_EQ(wakes1 - wakes0, checks1 - checks0);
    EXPECT_TRUE(s.port.is_open());
}

// The port alone, with a small receiver in place of the session: the bytes
// received, and each loss with how many bytes had arrived before it.
struct ObservedPort {
    WinSerialPort port;
    std::vector<std::uint8_t> got;
    std::vector<std::pair<std::size_t, std::string>> lost;

    ObservedPort() {
        port.settings.name = "COM7";
        port.settings.baud = 115200;
        port.set_receiver([this](const std::uint8_t* d, std::size_t n) { got.insert(got.end(), d, d + n); });
        port.set_lost_receiver([this](const std::string& why) { lost.emplace_back(got.size(), why); });
    }
    // The version query; true when every byte was taken.
    bool query_version() {
        const std::uint8_t zero[] = {0x00};
        std::uint8_t wire[kMaxWireFrame];
        const std::size_t n = build_command_frame(0x11, zero, 1, wire);
        for (std::size_t i = 0; i < n; ++i)
            if (!port.write_byte(wire[i])) return false;
        return true;
    }
};

// Simulators are ended whatever the test's outcome.
struct Simulators {
    SimProcess first, second;
    ~Simulators() {
        first.stop();
        second.stop();
    }
};

// The detector's end goes away and COM7 with it (the simulator killed, its
// link removed), then comes back as a new simulator under the same name.
TEST(WinPortE2e, LostPortIsToldWithItsReasonAndOpensAgainOnceBack) {
    QTemporaryDir tmp{QStringLiteral("Z:/tmp/loop-e2e-XXXXXX")};
    ASSERT_TRUE(QDir(tmp.path()).mkdir("second"));
    Simulators sims;
    ASSERT_TRUE(sims.first.start(QStringLiteral(DETECTOR_SIM_PATH), tmp.filePath("sim_stats"),
                                 tmp.filePath("sim_record"), {"--no-events"}));
    ObservedPort p;
    ASSERT_EQ(open_error_box(p.port.open()), "");
    ASSERT_TRUE(p.query_version());
    ASSERT_TRUE(run_until([&] { return p.got.size() == 12; }));

    sims.first.kill();
    ASSERT_TRUE(sims.first.unlink_com7());
    ASSERT_TRUE(run_until([&] { return !p.lost.empty(); }));
    // After everything received, with the system's word on it.
    EXPECT_EQ(p.lost[0].first, 12u);
    EXPECT_FALSE(p.lost[0].second.empty());
    EXPECT_FALSE(p.port.is_open());
    EXPECT_FALSE(p.port.write_byte(0x7E)) << "a byte was taken for a port that is gone";

    // Missing now: the open error says so.
    EXPECT_EQ(p.port.open(), win_open_error("COM7", ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(p.port.is_open());

    // Back: it opens and answers, and the loss was told only once.
    ASSERT_TRUE(sims.second.start(QStringLiteral(DETECTOR_SIM_PATH), tmp.filePath("second/sim_stats"),
                                  tmp.filePath("second/sim_record"), {"--no-events"}));
    ASSERT_EQ(open_error_box(p.port.open()), "");
    p.got.clear();
    ASSERT_TRUE(p.query_version());
    EXPECT_TRUE(run_until([&] { return p.got.size() == 12; }));
    EXPECT_EQ(p.lost.size(), 1u);
    p.port.close();
}

}  // namespace

#endif
