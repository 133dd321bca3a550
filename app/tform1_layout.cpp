// The window's controls, captions, geometry and start states, and the wiring
// of each control to its handler.
//
// Positions are pixels in the client area of the parent: the window, a panel,
// a tab page or a group box. A group box's client area starts below its
// caption, so its children are shifted by the caption's height here.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <utility>

#include "app/log_scroll_bar.h"
#include "app/plot_view.h"
#include "device/param_fields.h"
#include "app/tform1.h"

namespace {

// Hands the events of the objects it watches to a function; the function's
// result says whether the event is consumed.
class EventHook : public QObject {
public:
    EventHook(QObject* owner, std::function<bool(QObject*, QEvent*)> fn) : QObject(owner), fn_(std::move(fn)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override { return fn_(watched, e); }

private:
    std::function<bool(QObject*, QEvent*)> fn_;
};

void watch(QObject* target, QObject* owner, std::function<bool(QObject*, QEvent*)> fn) {
    target->installEventFilter(new EventHook(owner, std::move(fn)));
}

// Tab pages get the client area of the layout, 4 pixels in from the sides
// and the bottom and 26 below the top, whatever the style's tab row needs:
// the pages are filled to their last pixel row.
class TabPageStyle : public QProxyStyle {
public:
    QRect subElementRect(SubElement e, const QStyleOption* opt, const QWidget* w) const override {
        if (e == SE_TabWidgetTabContents && opt != nullptr) return opt->rect.adjusted(4, 26, -4, -4);
        return QProxyStyle::subElementRect(e, opt, w);
    }
};

const QColor kTabPanelColour(0xF7, 0xF7, 0xF7);
const QColor kFuchsia(255, 0, 255);

template <class W>
W* add(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* c = new W(parent);
    if (name != nullptr) c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(x, y, w, h);
    return c;
}

// Top-left corner of a group box's client area, in the box's own pixels.
QPoint group_origin(const QGroupBox* g) { return {2, g->fontMetrics().height() + 2}; }

template <class W>
W* add_in(QGroupBox* g, const char* name, int x, int y, int w, int h) {
    const QPoint o = group_origin(g);
    return add<W>(g, name, o.x() + x, o.y() + y, w, h);
}

// A label that takes the size of its caption, as the layout's auto-sized
// labels do.
QLabel* caption_label(QWidget* parent, const QString& text, int x, int y, const QString& hint = {}) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    if (!hint.isEmpty()) l->setToolTip(hint);
    return l;
}

// A general field's caption as the window shows it.
QString label(GeneralFieldId id) { return QLatin1String(general_field(id).label); }

QLabel* caption_label_in(QGroupBox* g, const QString& text, int x, int y, const QString& hint = {}) {
    const QPoint o = group_origin(g);
    return caption_label(g, text, o.x() + x, o.y() + y, hint);
}

QFrame* panel(QWidget* parent, const char* name, int x, int y, int w, int h, bool tab_colour) {
    auto* p = add<QFrame>(parent, name, x, y, w, h);
    p->setFrameStyle(QFrame::Panel | QFrame::Raised);
    if (tab_colour) {
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, kTabPanelColour);
        p->setPalette(pal);
        p->setAutoFillBackground(true);
    }
    return p;
}

QGroupBox* group(QWidget* parent, const char* name, const QString& title, int x, int y, int w, int h) {
    auto* g = add<QGroupBox>(parent, name, x, y, w, h);
    g->setTitle(title);
    return g;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    auto* b = add<QPushButton>(parent, name, x, y, w, h);
    b->setText(text);
    return b;
}

QComboBox* fixed_list(QComboBox* c) {
    c->setEditable(false);
    return c;
}

void set_text_colour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Active, role, colour);
    pal.setColor(QPalette::Inactive, role, colour);
    w->setPalette(pal);
}

// Log and query output: fuchsia, 16 pixels, in a face that also covers
// simplified Chinese where one is installed.
void style_memo(QPlainTextEdit* m) {
    m->setReadOnly(true);
    QFont f = m->font();
    f.setFamilies({"SimSun", "Microsoft YaHei", "NSimSun", "Noto Sans CJK SC", "WenQuanYi Micro Hei",
                   "Droid Sans Fallback", m->font().family()});
    f.setPixelSize(16);
    m->setFont(f);
    set_text_colour(m, QPalette::Text, kFuchsia);
}

}  // namespace

void TForm1::build_layout() {
    // The layout's font: 9 pt Segoe UI at 96 dpi is 12 pixels; the fixed
    // geometry below is sized for it.
    {
        QFont f = font();
        f.setFamilies({"Segoe UI", "Tahoma", "Nimbus Sans", "Liberation Sans", "Arial", f.family()});
        f.setPixelSize(12);
        setFont(f);
    }
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(1189, 659);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // The pop-up menu has no items, so these controls show no context menu.
    auto use_popup = [this](QWidget* w) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& pos) {
            if (!PopupMenu1->isEmpty()) PopupMenu1->popup(w->mapToGlobal(pos));
        });
    };

    // ---- serial settings ---------------------------------------------------
    Panel1 = panel(this, "Panel1", 8, 8, 226, 450, false);
    Label1 = add<QLabel>(Panel1, "Label1", 14, 20, 91, 17);
    Label1->setText("Serial Port NO. ");
    ComboBox1 = add<QComboBox>(Panel1, "ComboBox1", 108, 16, 100, 25);
    ComboBox1->setEditable(true);
    // A typed name is taken as typed: no completion to a listed name and no
    // item added on Enter.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    Label2 = add<QLabel>(Panel1, "Label2", 14, 60, 64, 17);
    Label2->setText("Baud Rate ");
    ComboBox2 = fixed_list(add<QComboBox>(Panel1, "ComboBox2", 108, 56, 100, 25));

    const struct {
        QLabel* TForm1::*label;
        const char* label_name;
        const char* caption;
        QLineEdit* TForm1::*edit;
        const char* edit_name;
        const char* text;
        int top;
    } line_settings[] = {
        {&TForm1::Label3, "Label3", "Parity Bit ", &TForm1::Edit1, "Edit1", "NONE", 100},
        {&TForm1::Label4, "Label4", "Data Bit ", &TForm1::Edit2, "Edit2", "8", 140},
        {&TForm1::Label5, "Label5", "Stop Bit ", &TForm1::Edit3, "Edit3", "1", 180},
    };
    for (const auto& s : line_settings) {
        QLabel* l = caption_label(Panel1, s.caption, 14, s.top);
        l->setObjectName(s.label_name);
        this->*s.label = l;
        QLineEdit* e = add<QLineEdit>(Panel1, s.edit_name, 80, s.top - 4, 128, 25);
        e->setText(s.text);
        // The line always runs 8N1: these only show it.
        e->setEnabled(false);
        this->*s.edit = e;
    }

    BitBtn1 = button(Panel1, "BitBtn1", " Disconnected", 56, 220, 116, 30);
    BitBtn2 = button(Panel1, "BitBtn2", " Connected", 56, 220, 116, 30);
    BitBtn2->hide();
    LabelPortNote = add<QLabel>(Panel1, "LabelPortNote", 8, 251, 210, 30);
    LabelPortNote->setWordWrap(true);
    LabelPortNote->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    {
        QPalette p = LabelPortNote->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        LabelPortNote->setPalette(p);
        QFont f = LabelPortNote->font();
        if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.85);
        else if (f.pixelSize() > 0) f.setPixelSize(std::max(1, f.pixelSize() * 85 / 100));
        LabelPortNote->setFont(f);
    }
    LabelPortNote->hide();

    CheckBox1 = add<QCheckBox>(Panel1, "CheckBox1", 66, 281, 92, 21);
    CheckBox1->setText("HEX Display ");
    CheckBox2 = add<QCheckBox>(Panel1, "CheckBox2", 66, 308, 126, 21);
    CheckBox2->setText("HEX Transmission ");
    for (QCheckBox* c : {CheckBox1, CheckBox2}) {
        c->setChecked(true);
        c->setEnabled(false);
    }

    Panel2 = add<CountLabel>(Panel1, "Panel2", 14, 358, 105, 30);
    Panel2->setText("Rx: 0");
    Panel3 = add<CountLabel>(Panel1, "Panel3", 14, 400, 105, 30);
    Panel3->setText("Tx: 0");
    BitBtn3 = button(Panel1, "BitBtn3", "Clear Count", 128, 363, 84, 62);

    // ---- tabs ----------------------------------------------------------------
    PageControl1 = add<QTabWidget>(this, "PageControl1", 240, 8, 944, 644);
    {
        // Owned by the tab widget; its children keep the application style.
        auto* style = new TabPageStyle;
        style->setParent(PageControl1);
        PageControl1->setStyle(style);
    }
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    auto* log_page = new LogPage;
    TabSheet2 = log_page;
    TabSheet2->setObjectName("TabSheet2");
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    PageControl1->addTab(TabSheet1, "Parameter Setting and Querying");
    PageControl1->addTab(TabSheet2, "Data Display");
    PageControl1->addTab(TabSheet3, "Waveform Display");
    TabSheet4 = new LoopCheckTab(core, *dialogs, [this] { return ComboBox1->currentText(); });
    TabSheet4->setObjectName("TabSheet4");
    PageControl1->addTab(TabSheet4, "Loop Check");
    PageControl1->setCurrentWidget(TabSheet1);

    // ---- loop-pair parameters ----------------------------------------------------
    Panel4 = panel(TabSheet1, "Panel4", 6, 8, 924, 304, true);
    const struct {
        const char* name;
        const char* title;
        QComboBox* TForm1::*direction;
        const char* direction_name;
        QComboBox* TForm1::*lane;
        const char* lane_name;
        QLineEdit* TForm1::*edits[4];
        const char* edit_names[4];
    } pairs[4] = {
        {"GroupL1L2", "L1+L2 settings", &TForm1::ComboBox3, "ComboBox3", &TForm1::ComboBox4, "ComboBox4",
         {&TForm1::Edit4, &TForm1::Edit5, &TForm1::Edit6, &TForm1::Edit7}, {"Edit4", "Edit5", "Edit6", "Edit7"}},
        {"GroupL3L4", "L3+L4 settings", &TForm1::ComboBox13, "ComboBox13", &TForm1::ComboBox14, "ComboBox14",
         {&TForm1::Edit8, &TForm1::Edit9, &TForm1::Edit10, &TForm1::Edit11}, {"Edit8", "Edit9", "Edit10", "Edit11"}},
        {"GroupL5L6", "L5+L6 settings", &TForm1::ComboBox15, "ComboBox15", &TForm1::ComboBox16, "ComboBox16",
         {&TForm1::Edit12, &TForm1::Edit13, &TForm1::Edit14, &TForm1::Edit15},
         {"Edit12", "Edit13", "Edit14", "Edit15"}},
        {"GroupL7L8", "L7+L8 settings", &TForm1::ComboBox17, "ComboBox17", &TForm1::ComboBox18, "ComboBox18",
         {&TForm1::Edit16, &TForm1::Edit17, &TForm1::Edit18, &TForm1::Edit19},
         {"Edit16", "Edit17", "Edit18", "Edit19"}},
    };
    // The window pads its captions; the lists' captions a little more.
    const char* const row_pad[6] = {"  ", "  ", " ", " ", " ", " "};
    const int row_top[6] = {10, 44, 80, 116, 152, 188};
    const char* const edit_start[4] = {"10", "10", "50", "120"};
    for (int g = 0; g < 4; ++g) {
        const auto& p = pairs[g];
        QGroupBox* box = group(Panel4, p.name, p.title, 8 + 228 * g, 8, 221, 241);
        loop_groups[static_cast<std::size_t>(g)] = box;
        for (int r = 0; r < 6; ++r) {
            const LoopField& f = kLoopFieldTable[static_cast<std::size_t>(r)];
            QString hint;
            if (f.hinted) {
                hint = QLatin1String(f.noun);
                hint[0] = hint[0].toUpper();
            }
            caption_label_in(box, QLatin1String(f.label) + QLatin1String(row_pad[r]), 12, row_top[r], hint);
        }
        this->*p.direction = fixed_list(add_in<QComboBox>(box, p.direction_name, 104, 4, 104, 25));
        this->*p.lane = fixed_list(add_in<QComboBox>(box, p.lane_name, 104, 40, 104, 25));
        for (int k = 0; k < 4; ++k) {
            const int top = 76 + 36 * k;
            QLineEdit* e = add_in<QLineEdit>(box, p.edit_names[k], 104, top, 56, 25);
            e->setText(edit_start[k]);
            this->*p.edits[k] = e;
            caption_label_in(box, QStringLiteral("(%1)").arg(QLatin1String(kLoopFieldTable[2 + k].unit)), 160, top + 4);
        }
    }
    BitBtn7 = button(Panel4, "BitBtn7", "Query Parameters", 652, 260, 120, 30);
    BitBtn8 = button(Panel4, "BitBtn8", "Write Parameters", 788, 260, 120, 30);
    // Enabled only while dual loops are selected.
    Panel4->setEnabled(false);

    // ---- general parameters ---------------------------------------------------
    Panel6 = panel(TabSheet1, "Panel6", 6, 320, 924, 192, true);

    GroupOutputDelay = group(Panel6, "GroupOutputDelay", label(GeneralFieldId::output_delay), 8, 8, 128, 61);
    ComboBox7 = fixed_list(add_in<QComboBox>(GroupOutputDelay, "ComboBox7", 12, 4, 52, 25));
    caption_label_in(GroupOutputDelay, "x10(ms)  ", 68, 8);

    GroupInterference = group(Panel6, "GroupInterference", "Interference Filtering", 144, 8, 156, 61);
    caption_label_in(GroupInterference, label(GeneralFieldId::pulse_width), 12, 8);
    ComboBox8 = fixed_list(add_in<QComboBox>(GroupInterference, "ComboBox8", 88, 4, 56, 25));

    GroupOutputSetting = group(Panel6, "GroupOutputSetting", label(GeneralFieldId::output_setting), 308, 8, 136, 61);
    RadioButton3 = add_in<QRadioButton>(GroupOutputSetting, "RadioButton3", 12, 6, 56, 21);
    RadioButton3->setText("NO ");
    RadioButton3->setToolTip("Normally Open");
    RadioButton4 = add_in<QRadioButton>(GroupOutputSetting, "RadioButton4", 72, 6, 56, 21);
    RadioButton4->setText("NC ");
    RadioButton4->setToolTip("Normally Closed");
    RadioButton3->setChecked(true);

    GroupPresence = group(Panel6, "GroupPresence", label(GeneralFieldId::presence_mode), 452, 8, 461, 61);
    RadioButton5 = add_in<QRadioButton>(GroupPresence, "RadioButton5", 12, 6, 76, 21);
    RadioButton5->setText("Normal ");
    RadioButton6 = add_in<QRadioButton>(GroupPresence, "RadioButton6", 96, 6, 112, 21);
    RadioButton6->setText("Combinational ");
    RadioButton5->setChecked(true);
    caption_label_in(GroupPresence, label(GeneralFieldId::leave_interval), 216, 8);
    ComboBox5 = fixed_list(add_in<QComboBox>(GroupPresence, "ComboBox5", 336, 4, 56, 25));
    caption_label_in(GroupPresence, "x10(ms)  ", 396, 8);

    GroupOther = group(Panel6, "GroupOther", "Other Parameter Settings", 8, 76, 540, 61);
    const struct {
        GeneralFieldId field;
        int label_left;
        QComboBox* TForm1::*list;
        const char* name;
        int left;
    } others[4] = {
        {GeneralFieldId::offset, 12, &TForm1::ComboBox9, "ComboBox9", 56},
        {GeneralFieldId::range, 144, &TForm1::ComboBox10, "ComboBox10", 188},
        {GeneralFieldId::amplitude, 276, &TForm1::ComboBox11, "ComboBox11", 340},
        {GeneralFieldId::ratio, 420, &TForm1::ComboBox12, "ComboBox12", 464},
    };
    for (const auto& o : others) {
        caption_label_in(GroupOther, label(o.field), o.label_left, 8);
        this->*o.list = fixed_list(add_in<QComboBox>(GroupOther, o.name, o.left, 4, 60, 25));
    }

    GroupLoopMode = group(Panel6, "GroupLoopMode", label(GeneralFieldId::loop_mode), 556, 76, 357, 61);
    RadioButton7 = add_in<QRadioButton>(GroupLoopMode, "RadioButton7", 12, 6, 92, 21);
    RadioButton7->setText("Single loop");
    RadioButton8 = add_in<QRadioButton>(GroupLoopMode, "RadioButton8", 112, 6, 92, 21);
    RadioButton8->setText("Dual loops ");
    RadioButton7->setChecked(true);
    CheckBox12 = add_in<QCheckBox>(GroupLoopMode, "CheckBox12", 216, 6, 134, 21);
    CheckBox12->setText(label(GeneralFieldId::speeding) + QLatin1Char(' '));
    CheckBox12->setChecked(false);
    CheckBox12->setEnabled(false);

    // Kept for its place in the parameter block; never shown.
    GroupRs485 = group(Panel6, "GroupRs485", label(GeneralFieldId::rs485), 908, 120, 136, 61);
    RadioButton1 = add_in<QRadioButton>(GroupRs485, "RadioButton1", 12, 6, 64, 21);
    RadioButton1->setText("Disable ");
    RadioButton2 = add_in<QRadioButton>(GroupRs485, "RadioButton2", 76, 6, 56, 21);
    RadioButton2->setText("Enable ");
    RadioButton2->setChecked(true);
    GroupRs485->hide();

    BitBtn13 = button(Panel6, "BitBtn13", "Query Parameters", 652, 148, 120, 30);
    BitBtn14 = button(Panel6, "BitBtn14", "Write Parameters", 788, 148, 120, 30);

    // ---- version and frequency queries ------------------------------------------
    Panel7 = panel(TabSheet1, "Panel7", 6, 520, 924, 88, true);
    Memo2 = add<QPlainTextEdit>(Panel7, "Memo2", 8, 8, 764, 71);
    style_memo(Memo2);
    BitBtn5 = button(Panel7, "BitBtn5", "Query Version", 788, 8, 120, 30);
    BitBtn6 = button(Panel7, "BitBtn6", "Query Frequency", 788, 49, 120, 30);

    // ---- event log ---------------------------------------------------------------
    Memo1 = new EventLogEdit(log_page);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(4, 8, 924, 560);
    style_memo(Memo1);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setVerticalScrollBar(new LogScrollBar(Qt::Vertical, Memo1));
    BitBtn4 = button(TabSheet2, "BitBtn4", "Clear Data", 845, 576, 83, 30);

    // ---- waveforms -----------------------------------------------------------------
    Panel5 = panel(TabSheet3, "Panel5", 4, 8, 926, 50, true);
    // Each box has a swatch of its channel's trace colour below it.
    const struct {
        QCheckBox* TForm1::*box;
        const char* box_name;
        QFrame* TForm1::*swatch;
        const char* swatch_name;
    } channels[8] = {
        {&TForm1::CheckBox3, "CheckBox3", &TForm1::Panel9, "Panel9"},
        {&TForm1::CheckBox4, "CheckBox4", &TForm1::Panel10, "Panel10"},
        {&TForm1::CheckBox5, "CheckBox5", &TForm1::Panel11, "Panel11"},
        {&TForm1::CheckBox6, "CheckBox6", &TForm1::Panel12, "Panel12"},
        {&TForm1::CheckBox8, "CheckBox8", &TForm1::Panel8, "Panel8"},
        {&TForm1::CheckBox9, "CheckBox9", &TForm1::Panel13, "Panel13"},
        {&TForm1::CheckBox10, "CheckBox10", &TForm1::Panel14, "Panel14"},
        {&TForm1::CheckBox11, "CheckBox11", &TForm1::Panel15, "Panel15"},
    };
    for (int ch = 1; ch <= 8; ++ch) {
        const auto& c = channels[ch - 1];
        QCheckBox* box = add<QCheckBox>(Panel5, c.box_name, 12 + 56 * (ch - 1), 12, 50, 21);
        box->setText(QString("CH %1 ").arg(ch));
        box->setChecked(true);
        this->*c.box = box;
        QFrame* swatch = add<QFrame>(Panel5, c.swatch_name, 28 + 56 * (ch - 1), 32, 32, 6);
        QPalette pal = swatch->palette();
        pal.setColor(QPalette::Window, kChannelColours[static_cast<std::size_t>(ch - 1)]);
        swatch->setPalette(pal);
        swatch->setAutoFillBackground(true);
        this->*c.swatch = swatch;
    }
    CheckBox7 = add<QCheckBox>(Panel5, "CheckBox7", 484, 12, 139, 21);
    CheckBox7->setText("Autosave Waveform ");
    CheckBox7->setChecked(false);
    BitBtn15 = button(Panel5, "BitBtn15", "Save now", 627, 10, 79, 30);
    ComboBox6 = fixed_list(add<QComboBox>(Panel5, "ComboBox6", 728, 12, 92, 25));
    BitBtn12 = button(Panel5, "BitBtn12", "Start", 843, 10, 71, 30);

    image1_canvas = QImage(926, 522, QImage::Format_RGB32);
    image1_canvas.fill(Qt::white);
    Image1 = add<PlotView>(TabSheet3, "Image1", 4, 64, 926, 522);
    Image1->set_image(&image1_canvas);

    TrackBar1 = add<QSlider>(TabSheet3, "TrackBar1", -2, 588, 940, 25);
    TrackBar1->setOrientation(Qt::Horizontal);
    TrackBar1->setRange(0, 0);
    TrackBar1->setValue(0);
    TrackBar1->setTickPosition(QSlider::TicksBelow);

    // Created after the plot so that it lies on top of it.
    Label13 = new QLabel(TabSheet3);
    Label13->setObjectName("Label13");
    {
        QFont f = Label13->font();
        f.setPixelSize(14);
        Label13->setFont(f);
    }
    set_text_colour(Label13, QPalette::WindowText, kFuchsia);
    Label13->move(68, 284);
    Label13->adjustSize();
    // Never sized by hand: a label with no explicit size is fitted to its
    // caption whenever it is shown.
    Label13->setAttribute(Qt::WA_Resized, false);
    Label13->hide();
    // While it is shown, every caption change asks its parent for a new
    // layout; that is where it takes the size of the new caption.
    watch(TabSheet3, this, [this](QObject*, QEvent* e) {
        if (e->type() == QEvent::LayoutRequest && Label13->size() != Label13->sizeHint()) {
            Label13->adjustSize();
            Label13->setAttribute(Qt::WA_Resized, false);
        }
        return false;
    });

    // ---- pop-up menu in place of the standard context menus ----------------------
    use_popup(ComboBox1);
    use_popup(ComboBox1->lineEdit());
    use_popup(Memo1);
    use_popup(Memo2);

    // ---- handlers --------------------------------------------------------------
    // Clicks, choices and typing by the user only; programmatic changes do
    // not reach these handlers.
    const std::pair<QPushButton*, void (TForm1::*)()> clicks[] = {
        {BitBtn1, &TForm1::BitBtn1Click},   {BitBtn2, &TForm1::BitBtn2Click},
        {BitBtn3, &TForm1::BitBtn3Click},   {BitBtn4, &TForm1::BitBtn4Click},
        {BitBtn5, &TForm1::BitBtn5Click},   {BitBtn6, &TForm1::BitBtn6Click},
        {BitBtn7, &TForm1::BitBtn7Click},   {BitBtn8, &TForm1::BitBtn8Click},
        {BitBtn12, &TForm1::BitBtn12Click}, {BitBtn13, &TForm1::BitBtn13Click},
        {BitBtn14, &TForm1::BitBtn14Click}, {BitBtn15, &TForm1::BitBtn15Click},
    };
    for (const auto& [b, handler] : clicks) {
        connect(b, &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
    }
    connect(ComboBox1, &QComboBox::activated, this, [this] {
        ComboBox1Change();
        show_port_start();
    });
    connect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, this, [this] { show_port_start(); });
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { ComboBox1Change(); });
    connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
    // Not a handler of the user's: the selector's text is the plot's scale,
    // whoever sets it.
    connect(ComboBox6, &QComboBox::currentTextChanged, this, [this] { ComboBox6Change(); });
    connect(CheckBox7, &QCheckBox::toggled, this, [this](bool on) { core.set_autosave(on); });

    // The loop mode follows every change of selection, also those made when
    // read parameters are shown.
    connect(RadioButton7, &QRadioButton::toggled, this, [this] { RadioButton7Change(); });
    connect(RadioButton8, &QRadioButton::toggled, this, [this] { RadioButton8Change(); });

    // Every change of position redraws the page, whoever made it.
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    // The wheel handlers step the page themselves; the slider's own wheel
    // step would move it a second time. A notch is 120 units; finer wheels
    // add up to a notch before a page is turned.
    watch(TrackBar1, this, [this, acc = 0](QObject*, QEvent* e) mutable {
        if (e->type() != QEvent::Wheel) return false;
        acc += static_cast<QWheelEvent*>(e)->angleDelta().y();
        while (acc <= -120) {
            acc += 120;
            TrackBar1MouseWheelDown();
        }
        while (acc >= 120) {
            acc -= 120;
            TrackBar1MouseWheelUp();
        }
        e->accept();
        return true;
    });

    Image1->on_press = [this](int x, int y) { Image1MouseDown(x, y); };
    Image1->on_release = [this] { Image1MouseUp(); };
    Image1->on_painted = [this] { plot_paint_pending_ = false; };
    // Back on screen: what came in meanwhile is drawn before the first paint.
    Image1->on_shown = [this] { ShowData(); };

    // The port label works as a link that refreshes the port list.
    Label1->setMouseTracking(true);
    watch(Label1, this, [this](QObject*, QEvent* e) {
        switch (e->type()) {
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (m->button() == Qt::LeftButton && Label1->rect().contains(m->position().toPoint())) Label1Click();
                return false;
            }
            case QEvent::MouseMove:
                Label1MouseMove();
                return false;
            case QEvent::Leave:
                Label1MouseLeave();
                return false;
            default:
                return false;
        }
    });

    // Opens centred on the screen it is shown on (unless it is shown inside
    // a scrolling window, which places it).
    watch(this, this, [this, done = false](QObject*, QEvent* e) mutable {
        if (e->type() == QEvent::Show && !done && isWindow()) {
            done = true;
            if (QScreen* s = screen()) {
                const QRect avail = s->availableGeometry();
                move(avail.center() - QPoint(width() / 2, height() / 2));
            }
        }
        return false;
    });
}
