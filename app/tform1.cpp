#include "app/tform1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>

#include "link/baud_rates.h"
#include "present/stream_stop.h"

TForm1::TForm1(SerialPort* port, Dialogs* dlg, QWidget* parent)
    : QWidget(parent), core(port), presenter(core, *this), dialogs(dlg) {
    Timer1 = core.poll_timer();
    Timer2 = core.wave_timer();
    plot_flush_timer_ = new QTimer(this);
    plot_flush_timer_->setSingleShot(true);
    plot_flush_timer_->setTimerType(Qt::PreciseTimer);
    connect(plot_flush_timer_, &QTimer::timeout, this, [this] { flush_plot(); });
    since_flush_.start();
    build_layout();
    FormCreate();
    // Only the waveform page shows received data the moment it comes.
    const auto follow_page = [this] { core.set_live_view(PageControl1->currentWidget() == TabSheet3); };
    connect(PageControl1, &QTabWidget::currentChanged, this, follow_page);
    follow_page();
    // A network port connects in the background: its name is kept once it
    // has.
    connect(&core, &ClientCore::command_ended, this, [this](const Outcome& o) {
        if (o.command == Command::connect && o.ok()) remember_network_port();
    });
}

TForm1::~TForm1() {
    // The controls are deleted after the session (by the QWidget base), and
    // some still signal as they go (the port selector does on Windows):
    // none of that may reach the session once it is gone.
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
    // The loop check listens to the session and may be reading: it goes
    // while the session is whole.
    delete TabSheet4;
    TabSheet4 = nullptr;
}

void TForm1::FormCreate() {
    setWindowTitle(kAppTitle);
    QApplication::setApplicationName(kAppTitle);
    QApplication::setApplicationDisplayName(kAppTitle);
}

void TForm1::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!shown_once_ && !e->spontaneous()) {
        shown_once_ = true;
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent* e) {
    // The next program to talk to the detector finds it quiet. Bounded: a
    // detector that does not answer does not hold the window open.
    stop_stream(core, kCloseStopBoundMs);
    QWidget::closeEvent(e);
}

void TForm1::FormShow() {
    // Plot set-up comes first: the size of the image fixes the plot geometry.
    plot.wave_plot_width = image1_canvas.width();
    plot.wave_plot_height = image1_canvas.height();
    // A page of the history is a plot's width of samples.
    core.set_page_width(plot.wave_plot_width);
    wave_plot_clear();
    wave_plot_frame();

    // The rest of the line settings are fixed (8 data bits, no parity, one
    // stop bit).
    core.select_baud(kDefaultBaud);
    select_first_port();

    ComboBox2->clear();
    for (const int rate : kBaudRates) ComboBox2->addItem(QString::number(rate));
    ComboBox2->setCurrentIndex(ComboBox2->findText(QString::number(kDefaultBaud)));

    fill_loop_pair_selectors();
    fill_general_selectors();
    fill_y_scale_selector();
}

// The boxes of the loop check's reads are the check's to show, in its tab.
void TForm1::error_box(const QString& text) {
    if (TabSheet4 == nullptr || !TabSheet4->takes_box()) dialogs->error_box(text);
}

void TForm1::message_box(const QString& text) {
    if (TabSheet4 == nullptr || !TabSheet4->takes_box()) dialogs->message_box(text);
}

bool TForm1::question_box(const QString& text) { return dialogs->question_box(text); }
