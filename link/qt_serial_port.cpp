#include "link/qt_serial_port.h"

#include <QMetaObject>
#include <QObject>
#include <QSerialPort>

namespace {

// Errors after which the port is of no further use: the device went away or
// the line broke. Everything else (e.g. a pseudo-terminal that has no modem
// lines to set) leaves the port open.
bool port_is_lost(QSerialPort::SerialPortError e) {
    return e == QSerialPort::ResourceError || e == QSerialPort::ReadError ||
           e == QSerialPort::WriteError || e == QSerialPort::DeviceNotFoundError;
}

}  // namespace

QtSerialPort::QtSerialPort() {
    window_ctx_ = new QObject;
    port_ctx_ = new QObject;
    port_ctx_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("serial port"));
    thread_.start();
    QMetaObject::invokeMethod(
        port_ctx_,
        [this] {
            serial_ = new QSerialPort(port_ctx_);
            QObject::connect(serial_, &QSerialPort::readyRead, port_ctx_, [this] { read_on_port_thread(); });
            QObject::connect(serial_, &QSerialPort::errorOccurred, port_ctx_, [this](QSerialPort::SerialPortError e) {
                if (!serial_->isOpen() || !port_is_lost(e)) return;
                // Keep what was read before the failure; it reaches the
                // window like any other data.
                read_on_port_thread();
                close_on_port_thread();
            });
        },
        Qt::BlockingQueuedConnection);
}

QtSerialPort::~QtSerialPort() {
    close();
    QMetaObject::invokeMethod(
        port_ctx_,
        [this] {
            delete serial_;
            serial_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete port_ctx_;
    // Drops a delivery that may still be posted.
    delete window_ctx_;
}

std::string QtSerialPort::open() {
    if (open_.load()) return "This serial port already opened";
    {
        // Nothing of an earlier connection reaches the new one.
        std::lock_guard<std::mutex> lock(rx_mutex_);
        rx_buf_.clear();
    }
    QString error;
    const SerialSettings s = settings;
    QMetaObject::invokeMethod(
        port_ctx_, [this, s] { return open_on_port_thread(s); }, Qt::BlockingQueuedConnection, &error);
    return error.toStdString();
}

void QtSerialPort::close() {
    QMetaObject::invokeMethod(port_ctx_, [this] { close_on_port_thread(); }, Qt::BlockingQueuedConnection);
    // Stop receiving: what was read but not yet handed over is dropped.
    std::lock_guard<std::mutex> lock(rx_mutex_);
    rx_buf_.clear();
}

bool QtSerialPort::write_byte(std::uint8_t b) {
    if (!open_.load()) return false;
    std::lock_guard<std::mutex> lock(tx_mutex_);
    tx_buf_.append(static_cast<char>(b));
    if (!flush_posted_) {
        flush_posted_ = true;
        QMetaObject::invokeMethod(port_ctx_, [this] { flush_on_port_thread(); }, Qt::QueuedConnection);
    }
    return true;
}

QString QtSerialPort::open_on_port_thread(const SerialSettings& s) {
    if (serial_->isOpen()) return QStringLiteral("This serial port already opened");
    serial_->setPortName(QString::fromStdString(s.name));
    serial_->setBaudRate(s.baud);
    serial_->setDataBits(s.data_bits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    serial_->setParity(s.parity ? QSerialPort::EvenParity : QSerialPort::NoParity);
    serial_->setStopBits(s.stop_bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    serial_->setFlowControl(QSerialPort::NoFlowControl);
    // Missing, busy and forbidden devices all come back here.
    if (!serial_->open(QIODevice::ReadWrite)) {
        serial_->clearError();
        return QStringLiteral("Error opening serial port");
    }
    // Both modem lines held inactive. A pseudo-terminal has none; the
    // resulting "unsupported" error is harmless and cleared.
    serial_->setDataTerminalReady(false);
    serial_->setRequestToSend(false);
    serial_->clearError();
    serial_->clear(QSerialPort::AllDirections);
    {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        tx_buf_.clear();
    }
    open_.store(true);
    return {};
}

void QtSerialPort::close_on_port_thread() {
    // Refuse further writes before anything else.
    open_.store(false);
    if (serial_->isOpen()) serial_->close();
    serial_->clearError();
    std::lock_guard<std::mutex> lock(tx_mutex_);
    tx_buf_.clear();
}

void QtSerialPort::read_on_port_thread() {
    if (!serial_->isOpen()) return;
    const QByteArray data = serial_->readAll();
    if (data.isEmpty()) return;
    std::lock_guard<std::mutex> lock(rx_mutex_);
    rx_buf_.append(data);
    if (!delivery_posted_) {
        delivery_posted_ = true;
        QMetaObject::invokeMethod(window_ctx_, [this] { deliver_pending(); }, Qt::QueuedConnection);
    }
}

void QtSerialPort::flush_on_port_thread() {
    QByteArray out;
    {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        out.swap(tx_buf_);
        flush_posted_ = false;
    }
    if (out.isEmpty() || !serial_->isOpen()) return;
    // QSerialPort keeps what the device does not take at once and sends it
    // as the line drains; a failure arrives through errorOccurred.
    serial_->write(out);
}

void QtSerialPort::deliver_pending() {
    // A receiver that lets window events run (a nested event loop) must not
    // get later bytes before the rest of the chunk it is working through:
    // such a nested delivery is skipped and made up for below.
    if (delivering_) {
        delivery_skipped_ = true;
        return;
    }
    // One chunk per event, so that a line faster than the window can keep
    // up with never starves its timers and painting.
    QByteArray chunk;
    {
        std::lock_guard<std::mutex> lock(rx_mutex_);
        chunk.swap(rx_buf_);
        delivery_posted_ = false;
    }
    delivering_ = true;
    if (!chunk.isEmpty())
        deliver(reinterpret_cast<const std::uint8_t*>(chunk.constData()), static_cast<std::size_t>(chunk.size()));
    delivering_ = false;
    if (delivery_skipped_) {
        delivery_skipped_ = false;
        std::lock_guard<std::mutex> lock(rx_mutex_);
        // The skipped event may have been the only one posted for what is
        // waiting now.
        if (!rx_buf_.isEmpty()) {
            delivery_posted_ = true;
            QMetaObject::invokeMethod(window_ctx_, [this] { deliver_pending(); }, Qt::QueuedConnection);
        }
    }
}
