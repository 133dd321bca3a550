#include "app/tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QShowEvent>
#include <QTimer>

TForm1::TForm1(SerialPort* port, Dialogs* dlg, QWidget* parent) : QWidget(parent), Comm1(port), dialogs(dlg) {
    build_layout();
    Comm1->set_receiver([this](const std::uint8_t* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Comm1ReceiveData(data[i]);
    });
    FormCreate();
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    Timer1->start();
    Timer2->start();
}

TForm1::~TForm1() { Comm1->set_receiver({}); }

void TForm1::FormCreate() {
    setWindowTitle(kAppTitle);
    QApplication::setApplicationName(kAppTitle);
    QApplication::setApplicationDisplayName(kAppTitle);

    QString dir = QDir::toNativeSeparators(QDir::currentPath());
    // A root such as C:\ or / keeps no trailing separator: the day folder
    // path adds its own.
    if (dir.endsWith(QDir::separator())) dir.chop(1);
    st = ClientState{};
    st.base_dir = dir;
}

void TForm1::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!shown_once_ && !e->spontaneous()) {
        shown_once_ = true;
        FormShow();
    }
}

void TForm1::FormShow() {
    // Plot set-up comes first: the size of the image fixes the plot geometry.
    st.plot.wave_plot_width = image1_canvas.width();
    st.plot.wave_plot_height = image1_canvas.height();
    wave_plot_clear();
    wave_plot_frame();

    Comm1->settings.baud = 115200;
    Comm1->settings.data_bits = 8;
    Comm1->settings.stop_bits = 1;
    Comm1->settings.parity = false;

    refresh_port_list();
    if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
    Comm1->settings.name = ComboBox1->currentText().toStdString();

    ComboBox2->clear();
    ComboBox2->addItems({"4800", "9600", "19200", "38400", "57600", "115200"});
    ComboBox2->setCurrentIndex(5);

    fill_loop_pair_selectors();
    fill_general_selectors();
    fill_y_scale_selector();
}
