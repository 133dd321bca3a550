// The real serial port on Linux and other POSIX systems: a terminal device
// set to raw 8N1 at the chosen baud rate, read on a thread of its own.
//
// The reader thread sleeps in poll() while the line is quiet. Once bytes
// come it takes everything the device holds, hands it over, and while data
// flows it then waits before looking again (33 ms while the waveform is
// shown live, 100 ms otherwise: set_read_pause_ms), so that a busy line
// (several hundred frames a second) wakes it some thirty or ten times a
// second instead of once per frame; the device's own buffer holds what arrives meanwhile. Because it
// keeps draining the device while the window thread is busy (a modal box, a
// slow disk), a stalled window loses nothing while the hand-over has room:
// it keeps up to 1 MiB (about 90 s of a 115,200-baud line). Beyond that the
// newest bytes are dropped and the count reported once the window catches up.
//
// Writes are queued and written by the reader thread. A port that fails
// while open (device unplugged, the other end of a pseudo-terminal gone, a
// write refused) is closed by the reader at once, so that a re-plugged
// adapter finds its device name free; from then on is_open() is false and
// write_byte() refuses. The loss is told to the lost receiver with the
// system's reason, after the last bytes read before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/device_port.h"
#include "link/port_list.h"

class PosixSerialPort : public DevicePort {
public:
    // How long the reader waits after a read before it reads again.
    static constexpr int kCoalesceMs = kReadPauseLiveMs;

    // Must be constructed on the window thread: received data is delivered
    // to the thread that constructs the port.
    PosixSerialPort() = default;
    ~PosixSerialPort() override;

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

    int fd_ = -1;
    int wake_[2] = {-1, -1};  // pipe: wakes the reader for writes and stop
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::size_t tx_done_ = 0;  // reader thread: bytes of tx_out_ written
    std::vector<std::uint8_t> tx_out_;
};
