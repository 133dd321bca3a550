// Every control of the window reaches what it drives when the user works
// it: a real mouse click or key press on the widget (never a call of the
// handler), seen by its effect on the in-memory port, the boxes, the
// captions or the session. A control that lost its connection, or a value
// read from the wrong control, fails here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <vector>

#include "app/plot_view.h"
#include "support/device_fixture.h"
#include "wave/sample_store.h"

namespace {

// The tab page a control lies on, made current by a click on its tab.
void show_page_of(TForm1& w, QWidget* control) {
    for (int i = 0; i < w.PageControl1->count(); ++i) {
        if (w.PageControl1->widget(i)->isAncestorOf(control)) {
            QTabBar* bar = w.PageControl1->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            ASSERT_EQ(w.PageControl1->currentIndex(), i);
        }
    }
}

// A left click where the user would click: on the indicator of a check or
// radio box, in the middle of anything else.
void click(TForm1& w, QWidget* control) {
    show_page_of(w, control);
    ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
    ASSERT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    QPoint at = control->rect().center();
    if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) at = {6, control->height() / 2};
    QTest::mouseClick(control, Qt::LeftButton, {}, at);
}

void key(TForm1& w, QWidget* control, Qt::Key k) {
    show_page_of(w, control);
    ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
    ASSERT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    QTest::keyClick(control, k);
}

// Replaces the text of an edit by typing.
void retype(TForm1& w, QLineEdit* edit, const QString& text) {
    show_page_of(w, edit);
    QTest::keyClick(edit, Qt::Key_End);
    for (qsizetype i = edit->text().size(); i > 0; --i) QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// A connected window whose waveform files go to a temporary folder.
struct Wiring : Device {
    QTemporaryDir tmp;
    Wiring() { form->core.set_base_dir(tmp.path()); }

    // Clicks a button and returns the frames it sent, the version query of a
    // user command answered on the way (code first, then payload).
    std::vector<Bytes> sent_by(QPushButton* b) {
        port.written.clear();
        click(*form, b);
        std::vector<Bytes> sent = take_sent();
        if (sent.size() == 1 && sent[0][0] == cmd_get_version) {
            serve();
            for (Bytes& f : take_sent()) sent.push_back(f);
        }
        return sent;
    }
    // The payload of the frame a write button sends after the version check.
    Bytes written_by(QPushButton* b) {
        const std::vector<Bytes> sent = sent_by(b);
        if (sent.size() != 2) {
            ADD_FAILURE() << sent.size() << " frames sent";
            return {};
        }
        return Bytes(sent[1].begin() + 1, sent[1].end());
    }
};

TEST(Wiring, CommandButtonsSendTheirCommand) {
    const struct {
        const char* name;
        QPushButton* TForm1::*button;
        std::vector<std::uint8_t> codes;  // every frame sent, in order
    } cases[] = {
        {"BitBtn5", &TForm1::BitBtn5, {cmd_get_version}},
        {"BitBtn6", &TForm1::BitBtn6, {cmd_get_version, cmd_get_loop_info}},
        {"BitBtn7", &TForm1::BitBtn7, {cmd_get_version, cmd_get_dual_loop_param}},
        {"BitBtn8", &TForm1::BitBtn8, {cmd_get_version, cmd_set_dual_loop_param}},
        {"BitBtn13", &TForm1::BitBtn13, {cmd_get_version, cmd_get_others_param}},
        {"BitBtn14", &TForm1::BitBtn14, {cmd_get_version, cmd_set_others_param}},
        {"BitBtn12", &TForm1::BitBtn12, {cmd_wave_start}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wiring f;
        // The loop-pair buttons are usable in dual-loop mode only.
        click(*f.form, f.form->RadioButton8);
        std::vector<std::uint8_t> codes;
        for (const Bytes& frame : f.sent_by(f.form.get()->*c.button)) codes.push_back(frame[0]);
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(Wiring, ChannelBoxesChooseTheChannelsOfTheStart) {
    for (std::size_t n = 0; n < 8; ++n) {
        SCOPED_TRACE(n + 1);
        Wiring f;
        click(*f.form, f.form->channel_boxes()[n]);
        const std::vector<Bytes> sent = f.sent_by(f.form->BitBtn12);
        ASSERT_EQ(sent.size(), 1u);
        const auto mask = static_cast<std::uint8_t>(0xFF & ~(1u << n));
        EXPECT_EQ(sent[0], (Bytes{cmd_wave_start, 0x00, mask, 0x01}));
    }
}

// Payload of code 37: 0x00, then per pair (direction * 16 + lane, front
// length, rear length, loop distance, speeding threshold), then the check
// value. At start: directions 1, lanes 1 to 4, values 10, 10, 50, 120.
TEST(Wiring, LoopPairControlsReachTheWrite) {
    using Act = std::function<void(TForm1&)>;
    auto down = [](QComboBox* TForm1::*list) -> Act { return [list](TForm1& w) { key(w, w.*list, Qt::Key_Down); }; };
    auto type = [](QLineEdit* TForm1::*edit) -> Act { return [edit](TForm1& w) { retype(w, w.*edit, "99"); }; };
    const struct {
        const char* name;
        Act act;
        std::size_t at;  // payload byte
        std::uint8_t value;
    } cases[] = {
        {"ComboBox3", down(&TForm1::ComboBox3), 1, 0x21},    {"ComboBox4", down(&TForm1::ComboBox4), 1, 0x12},
        {"ComboBox13", down(&TForm1::ComboBox13), 6, 0x22},  {"ComboBox14", down(&TForm1::ComboBox14), 6, 0x13},
        {"ComboBox15", down(&TForm1::ComboBox15), 11, 0x23}, {"ComboBox16", down(&TForm1::ComboBox16), 11, 0x14},
        {"ComboBox17", down(&TForm1::ComboBox17), 16, 0x24}, {"ComboBox18", down(&TForm1::ComboBox18), 16, 0x15},
        {"Edit4", type(&TForm1::Edit4), 2, 99},              {"Edit5", type(&TForm1::Edit5), 3, 99},
        {"Edit6", type(&TForm1::Edit6), 4, 99},              {"Edit7", type(&TForm1::Edit7), 5, 99},
        {"Edit8", type(&TForm1::Edit8), 7, 99},              {"Edit9", type(&TForm1::Edit9), 8, 99},
        {"Edit10", type(&TForm1::Edit10), 9, 99},            {"Edit11", type(&TForm1::Edit11), 10, 99},
        {"Edit12", type(&TForm1::Edit12), 12, 99},           {"Edit13", type(&TForm1::Edit13), 13, 99},
        {"Edit14", type(&TForm1::Edit14), 14, 99},           {"Edit15", type(&TForm1::Edit15), 15, 99},
        {"Edit16", type(&TForm1::Edit16), 17, 99},           {"Edit17", type(&TForm1::Edit17), 18, 99},
        {"Edit18", type(&TForm1::Edit18), 19, 99},           {"Edit19", type(&TForm1::Edit19), 20, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wiring f;
        click(*f.form, f.form->RadioButton8);
        c.act(*f.form);
        const Bytes p = f.written_by(f.form->BitBtn8);
        ASSERT_EQ(p.size(), 23u);
        EXPECT_EQ(p[c.at], c.value);
    }
}

// Payload of code 41: 0x00, then the 32-byte block, then its check value.
// (The RS485 buttons are never shown, so no user reaches them.) Start values: speeding 0, contact 0 (NO), output delay 2, offset 20, loop
// mode 0 (single), pulse width 1, presence 0 (normal), leave interval 2,
// range 12, amplitude 5, ratio 8.
TEST(Wiring, GeneralControlsReachTheWrite) {
    using Act = std::function<void(TForm1&)>;
    auto down = [](QComboBox* TForm1::*list) -> Act { return [list](TForm1& w) { key(w, w.*list, Qt::Key_Down); }; };
    const struct {
        const char* name;
        Act act;
        std::size_t at;  // payload byte (block byte + 1)
        std::uint8_t value;
    } cases[] = {
        {"ComboBox7", down(&TForm1::ComboBox7), 7, 3},
        {"ComboBox9", down(&TForm1::ComboBox9), 9, 21},
        {"ComboBox8", down(&TForm1::ComboBox8), 15, 2},
        {"ComboBox5", down(&TForm1::ComboBox5), 18, 3},
        {"ComboBox10", down(&TForm1::ComboBox10), 19, 13},
        {"ComboBox11", down(&TForm1::ComboBox11), 20, 6},
        {"ComboBox12", down(&TForm1::ComboBox12), 21, 9},
        {"RadioButton4", [](TForm1& w) { click(w, w.RadioButton4); }, 5, 1},
        {"RadioButton3", [](TForm1& w) {
             click(w, w.RadioButton4);
             click(w, w.RadioButton3);
         }, 5, 0},
        {"RadioButton6", [](TForm1& w) { click(w, w.RadioButton6); }, 17, 1},
        {"RadioButton5", [](TForm1& w) {
             click(w, w.RadioButton6);
             click(w, w.RadioButton5);
         }, 17, 0},
        {"RadioButton8", [](TForm1& w) { click(w, w.RadioButton8); }, 12, 1},
        {"RadioButton7", [](TForm1& w) {
             click(w, w.RadioButton8);
             click(w, w.RadioButton7);
         }, 12, 0},
        // Speeding detection can be ticked in dual-loop mode only.
        {"CheckBox12", [](TForm1& w) {
             click(w, w.RadioButton8);
             click(w, w.CheckBox12);
         }, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wiring f;
        c.act(*f.form);
        const Bytes p = f.written_by(f.form->BitBtn14);
        ASSERT_EQ(p.size(), 35u);
        EXPECT_EQ(p[c.at], c.value);
    }
}

TEST(Wiring, LoopModeButtonsOpenAndCloseTheLoopPairPanel) {
    Wiring f;
    TForm1& w = *f.form;
    click(w, w.RadioButton8);
    EXPECT_TRUE(w.Panel4->isEnabled());
    EXPECT_TRUE(w.CheckBox12->isEnabled());
    click(w, w.RadioButton7);
    EXPECT_FALSE(w.Panel4->isEnabled());
    EXPECT_FALSE(w.CheckBox12->isEnabled());
}

TEST(Wiring, ConnectionControls) {
    FormFixture f;
    TForm1& w = *f.form;
    // Typing a name takes it at once; " Disconnected" opens it.
    retype(w, w.ComboBox1->lineEdit(), "COM5");
    EXPECT_EQ(f.port.settings.name, "COM5");
    click(w, w.BitBtn1);
    EXPECT_EQ(f.port.opened_with.size(), 1u);
    EXPECT_TRUE(w.core.connected());

    // Another rate closes the port.
    key(w, w.ComboBox2, Qt::Key_Up);
    EXPECT_EQ(f.port.settings.baud, 57600);
    EXPECT_FALSE(w.core.connected());
    EXPECT_EQ(f.port.close_calls, 1);

    // " Connected" closes it too.
    click(w, w.BitBtn1);
    ASSERT_TRUE(w.core.connected());
    click(w, w.BitBtn2);
    EXPECT_FALSE(w.core.connected());
    EXPECT_EQ(f.port.close_calls, 2);

    // The port label refreshes the list and takes its first port; choosing
    // another from the list takes that one.
    w.port_names = [] { return QStringList{"COM3", "COM4"}; };
    click(w, w.Label1);
    EXPECT_EQ(w.ComboBox1->count(), 2);
    EXPECT_EQ(f.port.settings.name, "COM3");
    key(w, w.ComboBox1, Qt::Key_Down);
    EXPECT_EQ(f.port.settings.name, "COM4");

    // The counters clear.
    click(w, w.BitBtn1);
    const std::uint8_t zero[] = {0x00};
    ClientCoreProbe::send_frame(w.core, 0x11, zero, 1);
    ASSERT_EQ(w.Panel3->text(), "Tx: 7");
    click(w, w.BitBtn3);
    EXPECT_EQ(w.Panel3->text(), "Tx: 0");
    EXPECT_EQ(w.core.link().tx_count(), 0);
    EXPECT_TRUE(f.dialogs.all.isEmpty()) << f.dialogs.all.join(" | ").toStdString();
}

TEST(Wiring, TabsShowTheirPages) {
    FormFixture f;
    TForm1& w = *f.form;
    QTabBar* bar = w.PageControl1->tabBar();
    for (const int i : {2, 1, 0}) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        EXPECT_EQ(w.PageControl1->currentIndex(), i);
        EXPECT_TRUE(w.PageControl1->widget(i)->isVisible());
    }
}

TEST(Wiring, LogAndWaveformControls) {
    Wiring f;
    TForm1& w = *f.form;

    // "Clear Data" empties the log.
    f.port.inject({0x7E, 0xF9, 0x01, 0x02, 0x7F});
    ASSERT_EQ(w.core.log_lines(), 1);
    click(w, w.BitBtn4);
    EXPECT_EQ(w.core.log_lines(), 0);
    EXPECT_EQ(w.Memo1->line_count(), 0);

    // Autosave follows its box; the scale follows its list.
    click(w, w.CheckBox7);
    EXPECT_TRUE(w.core.capture().autosave);
    click(w, w.CheckBox7);
    EXPECT_FALSE(w.core.capture().autosave);
    key(w, w.ComboBox6, Qt::Key_Up);
    EXPECT_EQ(w.y_scale, 8);

    // "Save now" writes what came in.
    std::uint8_t frame[kSampleWireMax];
    f.port.inject(Bytes(frame, frame + build_sample_frame(0x01, {7}, frame)));
    click(w, w.BitBtn15);
    EXPECT_EQ(f.dialogs.all, QStringList{"message: The wareform file has been saved!"});

    // The history slider redraws its page from a key and turns pages with
    // the wheel.
    w.TrackBar1->setMaximum(3);
    w.image1_canvas.fill(Qt::black);
    key(w, w.TrackBar1, Qt::Key_Right);
    EXPECT_EQ(w.TrackBar1->value(), 1);
    EXPECT_EQ(QColor(w.image1_canvas.pixel(400, 200)), QColor(Qt::white)) << "the page was not redrawn";
    QWheelEvent wheel(QPointF(10, 10), w.TrackBar1->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.TrackBar1, &wheel);
    EXPECT_EQ(w.TrackBar1->value(), 2);

    // Pressing on the plot shows the readout; letting go hides it.
    QTest::mousePress(w.Image1, Qt::LeftButton, {}, QPoint(100, 500));
    EXPECT_TRUE(w.Label13->isVisible());
    EXPECT_EQ(w.Label13->text(), "X: 100   Y: 22    ");
    QTest::mouseRelease(w.Image1, Qt::LeftButton, {}, QPoint(100, 500));
    EXPECT_FALSE(w.Label13->isVisible());
}

}  // namespace
