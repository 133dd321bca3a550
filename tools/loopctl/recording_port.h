// A serial port that writes every received piece, with its time, to a
// record file (format in rx_record.h) before handing it on. The file is a
// whole-file writer: the pieces stream into its temporary, and the
// recording takes its name only when it has ended and all of it is on disk.
#pragma once

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <string>

#include "files/whole_file.h"
#include "link/serial_port.h"

class RecordingPort : public SerialPort {
public:
    // `file` is open; the header is written at the first open.
    RecordingPort(std::unique_ptr<SerialPort> inner, WholeFileWriter* file);

    OpenError open() override;
    void close() override { inner_->close(); }
    bool is_open() const override { return inner_->is_open(); }
    bool write_byte(std::uint8_t b) override { return inner_->write_byte(b); }

    std::int64_t bytes_recorded = 0;
    // The system's reason for the first write that failed, if any; `failed`
    // is told when it is set. Nothing is written after it.
    std::string write_error;
    std::function<void()> failed;

private:
    void piece(const std::uint8_t* data, std::size_t n);

    std::unique_ptr<SerialPort> inner_;
    WholeFileWriter* file_;
    QElapsedTimer clock_;
    std::string line_;
};
