/*
 * Stands between a serial port and its user, copying what arrives into the record file before
 * delivering it. The constructor hooks the inner port's callbacks: data goes through piece(),
 * while dropped and lost reports are passed straight on. open() writes the header and starts the
 * clock that piece() takes its times from.
 */
#include "tools/loopctl/recording_port.h"

#include <QDateTime>

#include "tools/loopctl/rx_record.h"

RecordingPort::RecordingPort(std::unique_ptr<SerialPort> inner, WholeFileWriter* file) : inner_(std::move(inner)), file_(file) {
    inner_->set_receiver([this](const std::uint8_t* data, std::size_t n) { piece(data, n); });
    inner_->set_dropped_receiver([this](std::uint64_t bytes) { report_dropped(bytes); });
    inner_->set_lost_receiver([this](const std::string& reason) { report_lost(reason); });
}

OpenError RecordingPort::open() {
    inner_->settings = settings;
    if (OpenError err = inner_->open(); err.failed()) return err;
    // The clock is valid from the first successful open on, so a reopening adds no second header
    // and the times keep rising, as the reader demands.
    if (!clock_.isValid()) {
        const std::string head = std::string(kRecordHeader) + "\n# port " + settings.name + ", " +
                                 std::to_string(settings.baud) + " baud, started " +
                                 QDateTime::currentDateTime().toString(Qt::ISODate).toStdString() + "\n";
        if (!file_->write(head)) write_error = file_->reason();
        clock_.start();
    }
    return {};
}

void RecordingPort::piece(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    line_.clear();
    append_piece_line(line_, clock_.nsecsElapsed() / 1000, data, n);
    // Written piece by piece, unbuffered: what was received is in the file
    // even if the program is killed.
    if (write_error.empty() && !file_->write(line_)) {
        write_error = file_->reason();
        if (failed) failed();
    }
    bytes_recorded += static_cast<std::int64_t>(n);
    deliver(data, n);
}
