// The real serial port on Linux and other POSIX systems: a terminal device
// set to raw 8N1 at the chosen baud rate, read on a thread of its own.
//
// The reader thread sleeps in poll() while the line is quiet. Once bytes
// come it takes everything the device holds and hands it over: a lone frame
// (a vehicle event) reaches the window at once. When a second read follows
// closely (a stream), the window thread takes over the reading: it reads
// what gathered in the device every read pause (33 ms while the waveform is
// shown live, 100 ms otherwise: set_read_pause_ms) and hands it on in the
// same wake-up, so that a busy line (several hundred frames a second) wakes
// one thread some thirty or ten times a second, not two. Once the window
// finds nothing in a pause, the line has gone quiet and the reader watches
// it again.
//
// The reader stays the backstop while the window reads: it looks every
// kBackstopMs, and if the window thread has not read meanwhile (a modal
// box, a slow disk) it drains the device itself, so a stalled window loses
// nothing while the hand-over has room: it keeps up to 1 MiB (about 90 s of
// a 115,200-baud line). Beyond that the newest bytes are dropped and the
// count reported once the window catches up. Reads of both threads go
// through one lock, in the line's order.
//
// Writes are queued and written by the reader thread. A port that fails
// while open (device unplugged, the other end of a pseudo-terminal gone, a
// write refused) is closed by the reader at once, so that a re-plugged
// adapter finds its device name free; from then on is_open() is false and
// write_byte() refuses. The loss is told to the lost receiver with the
// system's reason, after the last bytes read before it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/device_port.h"
#include "link/port_list.h"

class PosixSerialPort : public DevicePort {
public:
    // Must be constructed on the window thread: received data is delivered
    // to the thread that constructs the port, and read there while it flows.
    PosixSerialPort();
    ~PosixSerialPort() override;

    // Reads that brought data, by the reader thread and by the window
    // thread, since the port was made (tests and benchmarks).
    std::uint64_t reader_reads() const { return reader_reads_.load(); }
    std::uint64_t window_reads() const { return window_reads_made_.load(); }

    std::vector<PortId> ports_present(const std::string& watched) const override { return system_ports(watched); }

    // Starts the reader thread; replaced by tests to make the start fail
    // (it throws std::system_error then, as std::thread does).
    std::function<std::thread(std::function<void()>)> start_thread = [](std::function<void()> body) {
        return std::thread(std::move(body));
    };

private:
    OpenError open_device() override;
    void prepare_reader() override;
    OpenError start_reader() override;
    void stop_reader() override;
    void release_device() override;
    void let_go_on_loss() override;
    void wake_reader() override;

    void reader_loop();
    // Reader thread: writes what is queued; 0, or the errno of the failure.
    int flush_tx();
    // Under read_mutex_: appends what the device holds to the hand-over,
    // `to_the_end` until a read says there is no more or fails (after a
    // hang-up). 0, or the errno that ended the reading; `got` tells whether
    // bytes came.
    int read_device(bool& got, bool to_the_end);
    bool read_stream_on_window() override;

    // One read of the device at a time, appended in the order read; also
    // held while the device is let go on a loss.
    std::mutex read_mutex_;
    std::atomic<std::uint64_t> reader_reads_{0};
    std::atomic<std::uint64_t> window_reads_made_{0};

    int fd_ = -1;
    int wake_[2] = {-1, -1};  // pipe: wakes the reader for writes and stop
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::size_t tx_done_ = 0;  // reader thread: bytes of tx_out_ written
    std::vector<std::uint8_t> tx_out_;
};
