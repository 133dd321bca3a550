// The window as it opens: captions, start states and geometry that the
// handlers and the user rely on, and the few behaviours of the layout's own
// (plot view, wheel on the history slider, the auto-sized readout).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>
#include <vector>

#include "app/count_label.h"
#include "app/plot_view.h"
#include "support/form_fixture.h"

namespace {

// Gives the text a user sees, whichever kind of widget holds it; push buttons, check boxes and
// radio buttons all come through QAbstractButton. A widget of another kind, or a null pointer,
// gives a marker that matches no expected caption, so the comparison fails.
QString caption_of(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* c = dynamic_cast<const CountLabel*>(w)) return c->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return "<no caption>";
}

// Searches the whole tree below the form by object name and gives null when there is no such
// widget, so callers must check the result before they use it.
QWidget* find(const TForm1& form, const char* name) { return form.findChild<QWidget*>(QString::fromLatin1(name)); }

}  // namespace

TEST(Layout, StartState) {
    FormFixture f;
    TForm1& w = *f.form;

    EXPECT_EQ(w.windowTitle(), kAppTitle);
    EXPECT_EQ(w.size(), QSize(1189, 659));
    // Equal limits mean that the user cannot resize the window, so the fixed positions checked in
    // the geometry test stay valid.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);

    const struct {
        const char* name;
        const char* caption;
    } captions[] = {
        {"Label1", "Serial Port NO. "},
        {"Label2", "Baud Rate "},
        {"Label3", "Parity Bit "},
        {"Edit1", "NONE"},
        {"Edit2", "8"},
        {"Edit3", "1"},
        {"BitBtn1", " Disconnected"},
        {"BitBtn2", " Connected"},
        {"CheckBox1", "HEX Display "},
        {"CheckBox2", "HEX Transmission "},
        {"Panel2", "Rx: 0"},
        {"Panel3", "Tx: 0"},
        {"BitBtn3", "Clear Count"},
        {"BitBtn7", "Query Parameters"},
        {"BitBtn8", "Write Parameters"},
        {"Edit4", "10"},
        {"Edit17", "10"},
        {"Edit10", "50"},
        {"Edit19", "120"},
        {"BitBtn13", "Query Parameters"},
        {"BitBtn14", "Write Parameters"},
        {"GroupOutputDelay", "Output Delay Time"},
        {"GroupPresence", "Presence output mode"},
        {"GroupRs485", "RS485 data output"},
        {"RadioButton3", "NO "},
        {"RadioButton6", "Combinational "},
        {"RadioButton7", "Single loop"},
        {"RadioButton8", "Dual loops "},
        {"CheckBox12", "Speeding detection "},
        {"BitBtn5", "Query Version"},
        {"BitBtn6", "Query Frequency"},
        {"BitBtn4", "Clear Data"},
        {"CheckBox3", "CH 1 "},
        {"CheckBox11", "CH 8 "},
        {"CheckBox7", "Autosave Waveform "},
        {"BitBtn15", "Save now"},
        {"BitBtn12", "Start"},
    };
    // Captions are compared exactly, including the leading and trailing blanks that several of
    // them carry.
    for (const auto& c : captions) {
        QWidget* x = find(w, c.name);
        ASSERT_NE(x, nullptr) << c.name;
        EXPECT_EQ(caption_of(x), c.caption) << c.name;
    }
    const char* const titles[] = {"L1+L2 settings", "L3+L4 settings", "L5+L6 settings", "L7+L8 settings"};
    // The titles follow the order of the array: group g holds loops 2g+1 and 2g+2, so index 2 is
    // L5+L6.
    for (int g = 0; g < 4; ++g) {
        ASSERT_NE(w.loop_groups[g], nullptr);
        EXPECT_EQ(w.loop_groups[g]->title(), titles[g]);
        EXPECT_EQ(w.loop_groups[g]->parentWidget(), w.Panel4);
    }

    // hidden: explicitly hidden; enabled: usable, parents included;
    // checked: -1 where it does not apply.
    const struct {
        const char* name;
        bool hidden;
        bool enabled;
        int checked;
    } states[] = {
        {"BitBtn1", false, true, -1},     {"BitBtn2", true, true, -1},       {"Edit1", false, false, -1},
        {"Edit2", false, false, -1},      {"Edit3", false, false, -1},       {"CheckBox1", false, false, 1},
        {"CheckBox2", false, false, 1},   {"Panel4", false, false, -1},      {"BitBtn8", false, false, -1},
        {"Panel6", false, true, -1},      {"GroupRs485", true, true, -1},    {"RadioButton2", false, true, 1},
        {"RadioButton1", false, true, 0}, {"RadioButton3", false, true, 1},  {"RadioButton4", false, true, 0},
        {"RadioButton5", false, true, 1}, {"RadioButton6", false, true, 0},  {"RadioButton7", false, true, 1},
        {"RadioButton8", false, true, 0}, {"CheckBox12", false, false, 0},   {"CheckBox7", false, true, 0},
        {"Label13", true, true, -1},      {"BitBtn12", false, true, -1},     {"BitBtn15", false, true, -1},
    };
    for (const auto& s : states) {
        QWidget* x = find(w, s.name);
        ASSERT_NE(x, nullptr) << s.name;
        // Unlike isVisible, isHidden does not depend on the parents, so widgets on tab pages that
        // are not in front can be checked as well.
        EXPECT_EQ(x->isHidden(), s.hidden) << s.name;
        // In contrast, isEnabled takes the parents into account: BitBtn8 counts as disabled as
        // long as its parent Panel4 is.
        EXPECT_EQ(x->isEnabled(), s.enabled) << s.name;
        if (s.checked >= 0) {
            auto* b = qobject_cast<QAbstractButton*>(x);
            ASSERT_NE(b, nullptr) << s.name;
            EXPECT_EQ(b->isChecked(), s.checked == 1) << s.name;
        }
    }
    for (QCheckBox* c : w.channel_boxes()) {
        EXPECT_TRUE(c->isChecked()) << c->objectName().toStdString();
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    }
    // Each group box is a radio group of its own.
    EXPECT_TRUE(w.RadioButton3->isChecked() && w.RadioButton5->isChecked() && w.RadioButton7->isChecked());

    EXPECT_EQ(w.TrackBar1->minimum(), 0);
    // An empty range from 0 to 0 means that there is no older page to turn to yet.
    EXPECT_EQ(w.TrackBar1->maximum(), 0);
    EXPECT_EQ(w.TrackBar1->value(), 0);

    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
    EXPECT_EQ(w.TabSheet1->size(), QSize(936, 614));
    // The page keeps a border of 4 pixels inside the 944 by 644 tab control: 944 - 4 - 936 leaves
    // 4 on the right, and 644 - 26 - 614 leaves 4 at the bottom. Positions on the tab pages count
    // from this corner.
    EXPECT_EQ(w.TabSheet1->mapTo(w.PageControl1, QPoint(0, 0)), QPoint(4, 26));
    EXPECT_EQ(w.PageControl1->tabText(0), "Parameter Setting and Querying");
    EXPECT_EQ(w.PageControl1->tabText(1), "Data Display");
    EXPECT_EQ(w.PageControl1->tabText(2), "Waveform Display");

    // The cast gives both list entries one type, which the braced list needs because Memo1 is
    // declared with a type of its own.
    for (QPlainTextEdit* m : {static_cast<QPlainTextEdit*>(w.Memo1), w.Memo2}) {
        EXPECT_TRUE(m->isReadOnly());
        // A size set in points would make pixelSize return -1, so this also checks that the font
        // is given in pixels and does not grow with the screen's resolution.
        EXPECT_EQ(m->font().pixelSize(), 16);
        EXPECT_EQ(m->palette().color(QPalette::Active, QPalette::Text), QColor(255, 0, 255));
    }
    EXPECT_EQ(w.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(w.ComboBox1->isEditable());
    // The line edit inside the editable box is a widget with a menu policy of its own, so setting
    // the policy on the box alone would not be enough. It exists only while the box is editable.
    for (QWidget* x : {static_cast<QWidget*>(w.ComboBox1), static_cast<QWidget*>(w.ComboBox1->lineEdit()),
                       static_cast<QWidget*>(w.Memo1), static_cast<QWidget*>(w.Memo2)}) {
        EXPECT_NE(x->contextMenuPolicy(), Qt::DefaultContextMenu) << x->objectName().toStdString();
    }

    // The order is that of the channels and not of the panel numbers: channel 5 belongs to Panel8.
    const struct {
        const char* name;
        QColor colour;
    } swatches[] = {
        {"Panel9", QColor(255, 0, 0)},    {"Panel10", QColor(0, 0, 255)},   {"Panel11", QColor(128, 0, 128)},
        {"Panel12", QColor(0, 128, 0)},   {"Panel8", QColor(0, 255, 255)},  {"Panel13", QColor(128, 128, 0)},
        {"Panel14", QColor(255, 0, 255)}, {"Panel15", QColor(0, 255, 0)},
    };
    for (int ch = 1; ch <= 8; ++ch) {
        QWidget* s = find(w, swatches[ch - 1].name);
        ASSERT_NE(s, nullptr) << swatches[ch - 1].name;
        // Without this flag a child widget does not paint its window colour, and the palette entry
        // checked next would have no visible effect.
        EXPECT_TRUE(s->autoFillBackground());
        EXPECT_EQ(s->palette().color(QPalette::Window), swatches[ch - 1].colour) << swatches[ch - 1].name;
        // Each swatch sits under its channel's box.
        EXPECT_EQ(s->geometry(), QRect(28 + 56 * (ch - 1), 32, 32, 6)) << swatches[ch - 1].name;
        // Boxes and swatches advance by the same 56 pixels, and a swatch starts 16 pixels to the
        // right of its box. For channel 3 the box is at x = 124 and the swatch at x = 140.
        EXPECT_EQ(w.channel_boxes()[ch - 1]->geometry(), QRect(12 + 56 * (ch - 1), 12, 50, 21));
        EXPECT_EQ(w.channel_boxes()[ch - 1]->text(), QString("CH %1 ").arg(ch));
    }
    EXPECT_EQ(w.Panel4->palette().color(QPalette::Window), QColor(0xF7, 0xF7, 0xF7));

    // The canvas has the same size as Image1 in the geometry test, so one canvas pixel is one
    // widget pixel and pointer positions need no scaling.
    EXPECT_EQ(w.image1_canvas.size(), QSize(926, 522));
    // The view points to the form's own canvas and holds no copy, so what is drawn there shows at
    // the next repaint. The canvas must stay at this address for as long as the view uses it.
    EXPECT_EQ(w.Image1->image(), &w.image1_canvas);
}

TEST(Layout, Geometry) {
    FormFixture f;
    // Positions are relative to the parent, and an empty parent name stands for the form itself.
    // TrackBar1 is wider than its page on purpose of the numbers given: from -2 it reaches 938 on
    // a page 936 wide, so it passes the edge by 2 pixels on each side.
    const struct {
        const char* name;
        const char* parent;
        int x, y, w, h;
    } cases[] = {
        {"Panel1", "", 8, 8, 226, 450},
        {"Label1", "Panel1", 14, 20, 91, 17},
        {"ComboBox1", "Panel1", 108, 16, 100, 25},
        {"ComboBox2", "Panel1", 108, 56, 100, 25},
        {"Edit3", "Panel1", 80, 176, 128, 25},
        {"BitBtn1", "Panel1", 56, 220, 116, 30},
        {"BitBtn2", "Panel1", 56, 220, 116, 30},
        {"CheckBox2", "Panel1", 66, 308, 126, 21},
        {"Panel3", "Panel1", 14, 400, 105, 30},
        {"BitBtn3", "Panel1", 128, 363, 84, 62},
        {"PageControl1", "", 240, 8, 944, 644},
        {"Panel4", "TabSheet1", 6, 8, 924, 304},
        {"GroupL7L8", "Panel4", 692, 8, 221, 241},
        {"BitBtn8", "Panel4", 788, 260, 120, 30},
        {"Panel6", "TabSheet1", 6, 320, 924, 192},
        {"GroupPresence", "Panel6", 452, 8, 461, 61},
        {"GroupLoopMode", "Panel6", 556, 76, 357, 61},
        {"BitBtn14", "Panel6", 788, 148, 120, 30},
        {"Panel7", "TabSheet1", 6, 520, 924, 88},
        {"Memo2", "Panel7", 8, 8, 764, 71},
        {"BitBtn6", "Panel7", 788, 49, 120, 30},
        {"Memo1", "TabSheet2", 4, 8, 924, 560},
        {"BitBtn4", "TabSheet2", 845, 576, 83, 30},
        {"Panel5", "TabSheet3", 4, 8, 926, 50},
        {"CheckBox7", "Panel5", 484, 12, 139, 21},
        {"ComboBox6", "Panel5", 728, 12, 92, 25},
        {"BitBtn12", "Panel5", 843, 10, 71, 30},
        {"Image1", "TabSheet3", 4, 64, 926, 522},
        {"TrackBar1", "TabSheet3", -2, 588, 940, 25},
    };
    for (const auto& c : cases) {
        QWidget* x = find(*f.form, c.name);
        ASSERT_NE(x, nullptr) << c.name;
        // The form is recognised by its address, so its own object name plays no part in the
        // comparison.
        const QString parent = x->parentWidget() == f.form.get() ? "" : x->parentWidget()->objectName();
        EXPECT_EQ(parent, c.parent) << c.name;
        EXPECT_EQ(x->geometry(), QRect(c.x, c.y, c.w, c.h)) << c.name;
    }
    // Group box rows keep their spacing relative to each other.
    auto* box = f.form->loop_groups[1];
    EXPECT_EQ(f.form->ComboBox13->parentWidget(), box);
    EXPECT_EQ(f.form->Edit11->parentWidget(), box);
    EXPECT_EQ(f.form->Edit11->y() - f.form->ComboBox13->y(), 184 - 4);
    EXPECT_EQ(f.form->Edit11->x() - f.form->ComboBox13->x(), 0);
    EXPECT_LE(f.form->Edit11->geometry().bottom(), box->height());
    EXPECT_EQ(f.form->Label13->pos(), QPoint(68, 284));
}

TEST(Layout, PlotViewShowsImageAndReportsPointer) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    // A single red pixel on white shows both a shift and a scaling: its right neighbour must stay
    // purely white.
    img.setPixel(5, 7, qRgb(255, 0, 0));
    PlotView view;
    view.resize(40, 30);
    // The view gets only the address of the image. The image is declared before the view and so is
    // destroyed after it.
    view.set_image(&img);
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(5, 7)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shown.pixel(6, 7)), QColor(255, 255, 255));

    // Starting at -1 tells a press that was not reported from one reported at position 0.
    int px = -1, py = -1, releases = 0;
    view.on_press = [&](int x, int y) { px = x, py = y; };
    view.on_release = [&] { ++releases; };
    // The event goes straight to the view, which therefore need not be shown. The right button is
    // used, so a handler that took only the left one would fail here.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 21), QPointF(12, 21), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(px, 12);
    EXPECT_EQ(py, 21);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(12, 21), QPointF(12, 21), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(releases, 1);
}

TEST(Layout, SliderWheelAndReadoutLabel) {
    FormFixture f;
    TForm1& w = *f.form;
    w.PageControl1->setCurrentWidget(w.TabSheet3);

    // A notch turns exactly one page: down is the next (older) page, up the
    // previous one. The slider must not add a step of its own (several
    // pages, or one the other way); half notches add up to one.
    w.TrackBar1->setMaximum(10);
    // Starting in the middle leaves room in both directions, so the ends of the range cannot hide
    // a wrong step.
    w.TrackBar1->setValue(5);
    // The rows run on from one another on the same slider, and a full notch is 120. The fourth row
    // leaves half a notch down without a step; added to the 60 and 120 of the fifth row this gives
    // -60 + 60 + 120 = 120, one page up. The values go 6, 5, 6, 6, 5.
    const struct {
        std::vector<int> deltas;
        int step;
    } turns[] = {{{-120}, 1}, {{120}, -1}, {{-60, -60}, 1}, {{-60}, 0}, {{60, 120}, -1}};
    for (const auto& t : turns) {
        const int before = w.TrackBar1->value();
        for (const int delta : t.deltas) {
            QWheelEvent wheel(QPointF(10, 10), w.TrackBar1->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w.TrackBar1, &wheel);
            // Half a notch is accepted too although the page does not change, because an ignored
            // wheel event would be passed on to the parent widget.
            EXPECT_TRUE(wheel.isAccepted());
        }
        EXPECT_EQ(w.TrackBar1->value() - before, t.step) << t.deltas.size() << " turns from " << t.deltas[0];
    }
    // At the ends the page stays.
    w.TrackBar1->setValue(10);
    // A notch down would lead to page 11, beyond the maximum of 10, so the value must stay where
    // it is.
    QWheelEvent down(QPointF(10, 10), w.TrackBar1->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.TrackBar1, &down);
    EXPECT_EQ(w.TrackBar1->value(), 10);

    // The readout fits its caption when shown and after every change.
    w.Label13->setText("X: 925   Y: 521    ");
    w.Label13->show();
    EXPECT_EQ(w.Label13->size(), w.Label13->sizeHint());
    w.Label13->setText("X: 1   Y: 1    ");
    // A label that is already shown may be resized through a posted event, so the queue is emptied
    // before the size is compared.
    QApplication::processEvents();
    EXPECT_EQ(w.Label13->size(), w.Label13->sizeHint());
    w.Label13->hide();
    // The caption changes while the label is hidden, and the size is compared right after show
    // without running the event queue. The label must therefore catch up on the missed change when
    // it is shown.
    w.Label13->setText("X: 925   Y: 521    and some more");
    w.Label13->show();
    EXPECT_EQ(w.Label13->size(), w.Label13->sizeHint());
}

// The Rx and Tx counts fill their own background so that a new count
// repaints the panel alone; they must look exactly as with the window and
// the panel under them showing through.
TEST(Layout, CountLabelsLookAsThePanelUnderThem) {
    FormFixture f;
    f.form->resize(f.form->sizeHint().expandedTo(QSize(1200, 700)));
    f.form->Panel2->setText("Rx: 123456");
    for (CountLabel* label : {f.form->Panel2, f.form->Panel3}) {
        SCOPED_TRACE(label->objectName().toStdString());
        // This has to hold first: with the fill already off, both pictures would be taken in the
        // same state and their equality would prove nothing.
        ASSERT_TRUE(label->autoFillBackground());
        // The parent panel is grabbed and not the label alone, because the see-through case needs
        // what lies under the label to be painted as well.
        const QImage filled = f.form->Panel1->grab().toImage();
        label->setAutoFillBackground(false);
        const QImage see_through = f.form->Panel1->grab().toImage();
        // Puts the fill back, so that the second label is compared with the first one in its
        // normal state.
        label->setAutoFillBackground(true);
        EXPECT_EQ(filled, see_through);
    }
}
