// Connection handlers and the per-byte receive path of the window.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/tform1.h"

void TForm1::refresh_port_list() {}
void TForm1::BitBtn1Click() {}
void TForm1::BitBtn2Click() {}
void TForm1::BitBtn3Click() {}
void TForm1::ComboBox1Change() {}
void TForm1::ComboBox2Change() {}
void TForm1::Label1Click() {}
void TForm1::Label1MouseMove() {}
void TForm1::Label1MouseLeave() {}

void TForm1::Comm1ReceiveData(std::uint8_t b) {
    ++st.rx_count;
    if (stream_feed(st.stream_rx, b)) vds_com_receive_handle();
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
