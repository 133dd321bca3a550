// Connecting, disconnecting, changing port or rate, refreshing the list and
// the byte counters, with the in-memory port.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <functional>

#include "support/form_fixture.h"

namespace {

struct Link : FormFixture {
    // Types a port name as the user would and clicks " Disconnected".
    void connect_to(const QString& name) {
        form->ComboBox1->setEditText(name);
        form->ComboBox1Change();
        form->BitBtn1Click();
    }
    void expect_disconnected() const {
        EXPECT_FALSE(form->core.connected());
        EXPECT_FALSE(form->BitBtn1->isHidden());
        EXPECT_TRUE(form->BitBtn2->isHidden());
    }
    void expect_connected() const {
        EXPECT_TRUE(form->core.connected());
        EXPECT_TRUE(form->BitBtn1->isHidden());
        EXPECT_FALSE(form->BitBtn2->isHidden());
        EXPECT_TRUE(port.is_open());
    }
};

}  // namespace

TEST(LinkConnect, RefusedNamesNeverReachThePort) {
    for (const char* name : {"", "COM", "com", "ABC"}) {
        Link f;
        f.connect_to(name);
        EXPECT_EQ(f.dialogs.all, QStringList{"error: Please select the correct serial port!"}) << name;
        EXPECT_EQ(f.port.open_calls, 0) << name;
        f.expect_disconnected();
    }
}

TEST(LinkConnect, MissingPortReportsTheOpenErrorAndStaysDisconnected) {
    Link f;
    f.port.existing = {"COM3"};
    f.connect_to("com7");
    EXPECT_EQ(f.port.open_calls, 1);
    EXPECT_EQ(f.port.opened_with.size(), 0u);
    EXPECT_EQ(f.dialogs.all, QStringList{"error: Error opening serial port"});
    f.expect_disconnected();
}

TEST(LinkConnect, OpenUsesTheChosenNameAndRateAndResetsOnlyTheStreamAssembler) {
    Link f;
    f.form->ComboBox2->setCurrentText("19200");
    f.form->ComboBox2Change();
    // Both assemblers in the middle of a frame.
    f.port.open();
    f.port.inject({0x7E, 0x11, 0x06});
    f.port.close();
    ASSERT_TRUE(f.form->core.link().stream_frame().in_frame);
    ASSERT_TRUE(f.form->core.link().command_frame().in_frame);

    f.connect_to("COM4");
    f.expect_connected();
    ASSERT_EQ(f.port.opened_with.size(), 2u);
    EXPECT_EQ(f.port.opened_with.back().name, "COM4");
    EXPECT_EQ(f.port.opened_with.back().baud, 19200);
    EXPECT_FALSE(f.form->core.link().stream_frame().in_frame);
    EXPECT_TRUE(f.form->core.link().command_frame().in_frame);
    EXPECT_TRUE(f.dialogs.all.isEmpty());
}

// Disconnect, port change, rate change and refresh all end disconnected and
// close the port only when it was connected.
TEST(LinkConnect, EveryWayOutEndsDisconnected) {
    const std::pair<const char*, std::function<void(TForm1&)>> handlers[] = {
        {"BitBtn2Click", [](TForm1& w) { w.BitBtn2Click(); }},
        {"ComboBox1Change", [](TForm1& w) { w.ComboBox1Change(); }},
        {"ComboBox2Change", [](TForm1& w) { w.ComboBox2Change(); }},
        {"Label1Click", [](TForm1& w) { w.Label1Click(); }},
    };
    for (const auto& [name, run] : handlers) {
        for (const bool was_connected : {true, false}) {
            Link f;
            if (was_connected) {
                f.connect_to("COM5");
                f.expect_connected();
            }
            run(*f.form);
            f.expect_disconnected();
            EXPECT_FALSE(f.port.is_open()) << name;
            EXPECT_EQ(f.port.close_calls, was_connected ? 1 : 0) << name << " connected=" << was_connected;
            EXPECT_TRUE(f.dialogs.all.isEmpty()) << name;
        }
    }
}

TEST(LinkConnect, RateChangeWhileConnectedTakesEffectAtTheNextConnect) {
    Link f;
    f.connect_to("COM5");
    f.form->ComboBox2->setCurrentText("4800");
    f.form->ComboBox2Change();
    f.expect_disconnected();
    EXPECT_EQ(f.port.settings.baud, 4800);
    f.form->BitBtn1Click();
    f.expect_connected();
    EXPECT_EQ(f.port.opened_with.back().baud, 4800);
    EXPECT_EQ(f.port.opened_with.back().name, "COM5");
}

TEST(LinkConnect, TypingWhileConnectedClosesAtTheFirstKeystroke) {
    Link f;
    f.connect_to("COM5");
    f.form->ComboBox1->setEditText("COM51");
    f.form->ComboBox1Change();
    EXPECT_EQ(f.port.close_calls, 1);
    f.expect_disconnected();
    EXPECT_EQ(f.port.settings.name, "COM51");
}

TEST(LinkConnect, RefreshRereadsTheListAndSelectsTheFirstPort) {
    const struct {
        QStringList present;
        const char* selected;
    } cases[] = {
        {{"COM3", "COM1", "COM12"}, "COM3"},
        {{"/dev/ttyUSB1", "/dev/ttyS0"}, "/dev/ttyUSB1"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.present.join(",").toStdString());
        Link f;
        f.connect_to("COM9");
        f.form->port_names = [&] { return c.present; };
        f.form->Label1Click();
        f.expect_disconnected();
        QStringList listed;
        for (int i = 0; i < f.form->ComboBox1->count(); ++i) listed << f.form->ComboBox1->itemText(i);
        EXPECT_EQ(listed, c.present);
        EXPECT_EQ(f.form->ComboBox1->currentText(), c.selected);
        EXPECT_EQ(f.port.settings.name, c.selected);
    }
}

TEST(LinkConnect, RefreshAloneSelectsNothingAndLeavesThePortAlone) {
    Link f;
    f.connect_to("COM9");
    f.form->refresh_port_list();
    f.expect_connected();
    EXPECT_EQ(f.form->ComboBox1->currentIndex(), -1);
    EXPECT_EQ(f.form->ComboBox1->currentText(), "");
    EXPECT_EQ(f.port.settings.name, "COM9");
}

TEST(LinkCounters, SurviveReconnectsAndClearAtOnce) {
    Link f;
    f.connect_to("COM5");
    f.port.inject({0x01, 0x02, 0x03});
    const std::uint8_t zero[] = {0x00};
    ClientCoreProbe::send_frame(f.form->core, 0x11, zero, 1);
    f.form->BitBtn2Click();
    f.form->BitBtn1Click();
    f.expect_connected();
    EXPECT_EQ(f.form->core.link().rx_count(), 3);
    EXPECT_EQ(f.form->core.link().tx_count(), 7);
    f.form->Timer1Timer();
    EXPECT_EQ(f.form->Panel2->text(), "Rx: 3");

    f.form->BitBtn3Click();
    EXPECT_EQ(f.form->core.link().rx_count(), 0);
    EXPECT_EQ(f.form->core.link().tx_count(), 0);
    EXPECT_EQ(f.form->Panel2->text(), "Rx: 0");
    EXPECT_EQ(f.form->Panel3->text(), "Tx: 0");
    f.expect_connected();

    f.port.inject({0x55});
    EXPECT_EQ(f.form->Panel2->text(), "Rx: 0");  // the caption follows the poll
    f.form->Timer1Timer();
    EXPECT_EQ(f.form->Panel2->text(), "Rx: 1");
}

TEST(LinkConnect, WriteAfterDisconnectIsReported) {
    Link f;
    f.connect_to("COM5");
    f.form->BitBtn2Click();
    const std::uint8_t zero[] = {0x00};
    ClientCoreProbe::send_frame(f.form->core, 0x11, zero, 1);
    EXPECT_EQ(f.dialogs.errors, QStringList{"Data sending failed!"});
    EXPECT_EQ(f.form->core.link().tx_count(), 0);
}

TEST(LinkLabel, LooksLikeALinkWhileThePointerIsOverIt) {
    Link f;
    f.form->Label1MouseMove();
    EXPECT_EQ(f.form->Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(f.form->Label1->toolTip(), "Refresh serial port");
    f.form->Label1MouseLeave();
    EXPECT_EQ(f.form->Label1->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_TRUE(f.form->Label1->toolTip().isEmpty());
}

// A lost port is said where the user looks, and unsaid once it is back or
// the user has moved on; the selector follows an adapter's new name without
// closing anything.
TEST(LinkLoss, TheLossIsShownUnderTheButtonInTheTitleAndTheTooltipUntilItIsOver) {
    Link f;
    f.form->core.port_watch().lister = [&](const std::string&) {
        std::vector<PortId> out;
        for (const std::string& n : f.port.existing) out.push_back(PortId{n, "SN1", 0, 0});
        return out;
    };
    f.port.existing = {"COM3"};
    f.connect_to("COM3");
    f.port.existing.clear();
    f.port.lose("Input/output error");
    f.expect_disconnected();
    EXPECT_FALSE(f.form->LabelPortNote->isHidden());
    // Whole where the system's font lets it fit (the next test shows it
    // always fits, cut with an ellipsis where it must).
    EXPECT_TRUE(f.form->LabelPortNote->text().startsWith("Port lost: Input/"));
    EXPECT_TRUE(f.form->LabelPortNote->text().contains("\nreconnecting")) << f.form->LabelPortNote->text().toStdString();
    EXPECT_EQ(f.form->windowTitle(), QString("Serial port COM3 lost: Input/output error. Reconnecting when it "
                                             "returns. - ") + kAppTitle);
    EXPECT_EQ(f.form->BitBtn1->toolTip(), "Serial port COM3 lost: Input/output error. Reconnecting when it returns.");
    EXPECT_TRUE(f.dialogs.all.isEmpty());

    f.port.existing = {"COM4"};  // the same adapter, renamed
    f.form->core.port_watch().look();
    f.expect_connected();
    EXPECT_EQ(f.form->ComboBox1->currentText(), "COM4");
    EXPECT_TRUE(f.form->LabelPortNote->isHidden());
    EXPECT_EQ(f.form->windowTitle(), kAppTitle);
    EXPECT_TRUE(f.form->BitBtn1->toolTip().isEmpty());

    // Lost again, then the user picks another rate: the note goes.
    f.port.lose("Input/output error");
    f.form->ComboBox2->setCurrentIndex(0);
    f.form->ComboBox2Change();
    EXPECT_TRUE(f.form->LabelPortNote->isHidden());
    EXPECT_EQ(f.form->windowTitle(), kAppTitle);
}

// However long the reason, what the note label shows fits in it, cut with
// an ellipsis rather than out of sight, and its tooltip holds all of it.
TEST(LinkLoss, ALongReasonFitsTheNoteWithAllOfItInTheTooltip) {
    const QString reasons[] = {
        "Input/output error",
        "the server accepts connections but closes them: is the device behind it unplugged?",
        "the device server refused the port: 'port in use by 10.20.30.40:51234, try again later'",
    };
    for (const bool watching : {true, false}) {
        for (const QString& reason : reasons) {
            Link f;
            const PortNote note{"rfc2217://cabinet-12.example.org:4001", reason, watching};
            f.form->show_port_note(note);
            QLabel* label = f.form->LabelPortNote;
            // The offscreen platform under Wine has no font at all (no
            // family, no size), so nothing there can be fitted: the lines'
            // widths are still checked below.
            if (QFontInfo(label->font()).pixelSize() > 0)
                EXPECT_LE(label->heightForWidth(label->width()), label->height())
                    << label->text().toStdString() << (watching ? " (watching)" : "") << " in "
                    << QFontInfo(label->font()).family().toStdString() << " at "
                    << QFontInfo(label->font()).pixelSize() << " px";
            const QStringList lines = label->text().split('\n');
            EXPECT_LE(lines.size(), 2) << label->text().toStdString();
            for (const QString& line : lines)
                EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(line), label->width() * (lines.size() == 1 ? 2 : 1))
                    << line.toStdString();
            EXPECT_EQ(label->toolTip(), note.text());
            EXPECT_TRUE(label->text().startsWith("Port lost: ")) << label->text().toStdString();
        }
    }
}

// A network port's name is longer than the box: its start shows, and the
// tooltip names it whole.
TEST(LinkConnect, ThePortBoxShowsTheStartOfALongName) {
    Link f;
    f.form->show_port_name("tcp://127.0.0.1:4601");
    EXPECT_EQ(f.form->ComboBox1->lineEdit()->cursorPosition(), 0);
    EXPECT_EQ(f.form->ComboBox1->toolTip(), "tcp://127.0.0.1:4601");
}

TEST(LinkConnect, NetworkPortsConnectedToStayInTheListForTheRun) {
    Link f;
    f.form->port_names = [] { return QStringList{"COM1"}; };
    f.connect_to("tcp://10.0.0.7:4001");
    f.expect_connected();
    f.form->BitBtn2Click();
    // A second connection adds nothing twice; a failed or local one nothing at all.
    f.connect_to("tcp://10.0.0.7:4001");
    f.form->BitBtn2Click();
    f.connect_to("COM5");
    f.form->BitBtn2Click();
    f.connect_to("tcp://cabinet:");  // refused: not a network port, not a device name
    f.form->Label1Click();
    QStringList listed;
    for (int i = 0; i < f.form->ComboBox1->count(); ++i) listed << f.form->ComboBox1->itemText(i);
    EXPECT_EQ(listed, (QStringList{"COM1", "tcp://10.0.0.7:4001"}));
    // The refresh still selects the first port present.
    EXPECT_EQ(f.form->ComboBox1->currentText(), "COM1");
}
