// The Windows port against the simulator linked as COM7 (under Wine): the
// port list from the registry offers it, and a quiet line leaves the
// reader thread asleep.
#include <gtest/gtest.h>

#ifdef _WIN32

#include "e2e/e2e_fixture.h"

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
    s.form->core.uart_send_frame(0x11, zero, 1);
    EXPECT_TRUE(s.run_until([&] { return s.form->st.rx_count == 12; }));
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

TEST(WinPortE2e, QuietLineDoesNotWakeTheReader) {
    E2eSession s({"--no-events"});
    ASSERT_TRUE(s.connected());
    const std::uint8_t zero[] = {0x00};
    s.form->core.uart_send_frame(0x11, zero, 1);
    ASSERT_TRUE(s.run_until([&] { return s.form->st.rx_count == 12; }));
    ASSERT_GT(s.port.wakeups(), 0u);
    // The answer's last hand-over is due within 20 ms; after that the line
    // is silent and so must the reader be, for the next fifteen poll ticks.
    ASSERT_TRUE(s.run_ticks(2));
    const auto before = s.port.wakeups();
    ASSERT_TRUE(s.run_ticks(15));
    EXPECT_EQ(s.port.wakeups(), before);
}

}  // namespace

#endif
