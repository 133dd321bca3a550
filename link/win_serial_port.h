// The real serial port on Windows, on Win32 directly.
//
// One I/O thread owns the port handle. It keeps one overlapped ReadFile
// pending and sleeps on its event, so an idle line costs no wake-ups; the
// comm timeouts (10 ms between bytes, no total) end a read at the first gap
// in the data. What arrives is handed to the window thread through an
// RxHandover at most about once per 20 ms while data flows, so a busy line
// does not flood the window with events. The I/O thread keeps draining the
// driver while the window thread is stalled, and the hand-over keeps up to
// 1 MiB (about 90 s of a 115,200-baud line) for it; beyond that the newest
// bytes are dropped and the count reported once the window catches up.
//
// While a stream flows (a read follows the one before within two read
// pauses) the window thread reads it itself, at each read pause, and hands
// it on in the same wake-up: it asks the driver how many bytes it holds and
// reads just those, so the read ends at once. The I/O thread starts no read
// of its own meanwhile; it looks every quarter second and reads for a
// window that has not (a modal box, a slow disk). The first pause that finds
// nothing gives the line back to the I/O thread, which then waits for the
// next byte as before; lone frames on a quiet line are its to read.
//
// Writes are queued by the window thread and written, overlapped as well,
// by the same thread: a port handle cannot be opened twice, and synchronous
// calls on one handle would wait for each other.
//
// Not QSerialPort: it waits for received bytes with the comm-event wait
// (WaitCommEvent), which gives up at once on a port that has no modem lines
// to report, such as a pseudo-terminal under Wine; plain overlapped reads
// work there as on real hardware.
//
// A port that fails while open (a USB adapter pulled out, the other end of
// the line gone) is closed at once on the I/O thread and the receiver is told
// of the loss, with the system's reason, after the bytes read before it; from
// then on is_open() is false and write_byte() refuses. Failures are a read or
// write that ends in an error, a read that ends with nothing while the port
// no longer answers, and, for drivers that report nothing at all on removal,
// a port that stops answering the check made about once a second while it is
// open (ClearCommError: it touches neither the data nor the modem lines).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/device_port.h"
#include "link/port_list.h"

class WinSerialPort : public DevicePort {
public:
    // Must be constructed on the window thread: received data is delivered
    // to the thread that constructs the port.
    WinSerialPort();
    ~WinSerialPort() override;

    std::vector<PortId> ports_present(const std::string& watched) const override { return system_ports(watched); }
    // The read pause (set_read_pause_ms): after a read that brought data
    // while data flows, no new read starts for this long; the bytes gather
    // in the driver's 64 KiB queue, and a busy line wakes the I/O thread a
    // few dozen times a second instead of once per read.

    // Times the I/O thread woke up since construction, and how many of
    // those were the line check (for tests: an idle line wakes it for the
    // check only).
    std::uint64_t wakeups() const { return wakeups_.load(); }
    std::uint64_t line_checks() const { return line_checks_.load(); }
    // Reads that brought data, by the I/O thread and by the window thread
    // (for tests: who reads a stream, and who a quiet line).
    std::uint64_t reader_reads() const { return reader_reads_.load(); }
    std::uint64_t window_reads() const { return window_reads_made_.load(); }

    // "COM7" -> "\\.\COM7": the device namespace form, which COM10 and up
    // require and every COM port accepts. Paths are left alone.
    static std::wstring device_path(const std::string& name);

private:
    struct Io;  // the Win32 handles and buffers of one open port

    OpenError open_device() override;
    OpenError start_reader() override;
    void stop_reader() override;
    void release_device() override;
    void wake_reader() override;
    bool read_stream_on_window() override;

    void run(Io* io);

    std::unique_ptr<Io> io_;
    std::thread thread_;
    std::atomic<std::uint64_t> wakeups_{0};
    std::atomic<std::uint64_t> line_checks_{0};
    std::atomic<std::uint64_t> reader_reads_{0};
    std::atomic<std::uint64_t> window_reads_made_{0};
};
