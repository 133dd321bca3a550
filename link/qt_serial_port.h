// The real serial port, through Qt SerialPort.
//
// The QSerialPort lives on a thread of its own, which keeps draining the
// operating system's receive buffer even while the window thread is busy
// (a modal box, a slow disk): received bytes are collected there and handed
// to the window thread in order, whatever has gathered in one event.
// Writes are queued in a small buffer and flushed on that thread.
//
// A port that fails while open (device unplugged, the other end of a
// pseudo-terminal gone) is closed quietly on the port thread; from then on
// is_open() is false and write_byte() refuses, so the sender reports the
// failure. Nothing is shown from here.
#pragma once

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <mutex>

#include "link/serial_port.h"

class QObject;
class QSerialPort;

class QtSerialPort : public SerialPort {
public:
    // Must be constructed on the window thread: received data is delivered
    // to the thread that constructs the port.
    QtSerialPort();
    ~QtSerialPort() override;
    QtSerialPort(const QtSerialPort&) = delete;
    QtSerialPort& operator=(const QtSerialPort&) = delete;

    std::string open() override;
    void close() override;
    bool is_open() const override { return open_.load(); }
    bool write_byte(std::uint8_t b) override;

private:
    // Port thread side.
    QString open_on_port_thread(const SerialSettings& s);
    void close_on_port_thread();
    void read_on_port_thread();
    void flush_on_port_thread();
    // Window thread side: hands everything collected so far to the receiver.
    void deliver_pending();

    QThread thread_;
    QObject* port_ctx_ = nullptr;    // lives on thread_
    QSerialPort* serial_ = nullptr;  // lives on thread_, child of port_ctx_
    QObject* window_ctx_ = nullptr;  // lives on the constructing thread

    std::atomic<bool> open_{false};

    std::mutex tx_mutex_;
    QByteArray tx_buf_;
    bool flush_posted_ = false;

    std::mutex rx_mutex_;
    QByteArray rx_buf_;
    bool delivery_posted_ = false;
    bool delivering_ = false;        // window thread only
    bool delivery_skipped_ = false;  // window thread only
};
