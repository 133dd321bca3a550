// Connection handlers and the per-byte receive path of the window.
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/tform1.h"
#include "link/port_list.h"

void TForm1::refresh_port_list() {
    // Refilling the list is not the user changing the port: it must neither
    // close the port nor take a name.
    const QSignalBlocker block(ComboBox1);
    ComboBox1->clear();
    ComboBox1->addItems(serial_port_names());
    // Adding to an empty list selects its first item; the callers choose.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->clearEditText();
}

void TForm1::link_show_disconnected() {
    BitBtn1->show();
    BitBtn2->hide();
    st.connected = false;
}

void TForm1::BitBtn1Click() {
    if (!port_name_acceptable(QString::fromStdString(Comm1->settings.name))) {
        dialogs->error_box(QStringLiteral("Please select the correct serial port!"));
        return;
    }
    const std::string error = Comm1->open();
    if (!error.empty()) {
        dialogs->error_box(QString::fromStdString(error));
        return;
    }
    BitBtn1->hide();
    BitBtn2->show();
    st.connected = true;
    st.stream_rx.reset();
}

void TForm1::BitBtn2Click() {
    if (st.connected) Comm1->close();
    link_show_disconnected();
}

void TForm1::BitBtn3Click() {
    st.rx_count = 0;
    st.tx_count = 0;
    Panel2->setText(QStringLiteral("Rx: 0"));
    Panel3->setText(QStringLiteral("Tx: 0"));
}

void TForm1::ComboBox1Change() {
    if (st.connected) Comm1->close();
    link_show_disconnected();
    Comm1->settings.name = ComboBox1->currentText().toStdString();
}

void TForm1::ComboBox2Change() {
    if (st.connected) Comm1->close();
    link_show_disconnected();
    Comm1->settings.baud = ComboBox2->currentText().toInt();
}

void TForm1::Label1Click() {
    refresh_port_list();
    if (st.connected) Comm1->close();
    link_show_disconnected();
    if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
    Comm1->settings.name = ComboBox1->currentText().toStdString();
}

void TForm1::Label1MouseMove() {
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(p);
    Label1->setToolTip(QStringLiteral("Refresh serial port"));
}

void TForm1::Label1MouseLeave() {
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    Label1->setPalette(p);
    Label1->setToolTip(QString());
}

void TForm1::Comm1ReceiveData(std::uint8_t b) {
    ++st.rx_count;
    if (stream_feed(st.stream_rx, b)) {
        ++stream_frames_rx;
        vds_com_receive_handle();
    }
    Uart_receive_handle(b);
}

void TForm1::Uart_receive_handle(std::uint8_t b) {
    if (command_feed(st.cmd_rx, b)) Uart_cmd_handle();
}

void TForm1::uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    std::uint8_t wire[kMaxWireFrame];
    const std::size_t len = build_command_frame(code, payload, n, wire);
    bool refused = false;
    for (std::size_t i = 0; i < len; ++i) {
        if (!Comm1->write_byte(wire[i])) {
            refused = true;
            break;
        }
        ++st.tx_count;
        Panel3->setText(QStringLiteral("Tx: %1").arg(st.tx_count));
    }
    if (refused) dialogs->error_box(QStringLiteral("Data sending failed!"));
}
