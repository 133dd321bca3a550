// What the real ports (POSIX serial, Win32 serial, network) have in common:
// the rule that an open port is not opened again, the hand-over of received
// bytes to the window thread, the send queue and its lock, and the order in
// which a port opens, closes and is lost. Each kind brings its device (a
// terminal, a COM handle, a socket), its reader, and the way a queued byte
// wakes that reader.
//
// Threads: open(), close() and write_byte() run on the window thread (the
// thread that made the port); take_tx(), requeue_front() and lose() on the
// kind's reader. A byte is either queued before the reader gives up, or
// refused: write_byte() tests the open flag under the queue's lock, and the
// reader clears it under the same lock when the port fails.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/rx_handover.h"
#include "link/serial_port.h"

class QTimer;

class DevicePort : public SerialPort {
public:
    // While a stream flows the window thread reads it at each read pause
    // and hands it on in the same wake-up; the kind's reader looks this
    // often whether the window has fallen behind (a modal box, a slow disk)
    // and reads then. Well within what the device's and the system's
    // buffers hold of a full-rate line.
    static constexpr int kBackstopMs = 250;

    ~DevicePort() override;
    DevicePort(const DevicePort&) = delete;
    DevicePort& operator=(const DevicePort&) = delete;

    // Refuses a port that is open; collects what a lost connection left
    // (its reader, its device); opens the device; then starts serving it.
    OpenError open() override;
    // Refuses further writes, ends the reader, lets the device go, and
    // forgets what was queued or received and not yet handed over.
    void close() override;
    bool is_open() const final { return open_.load(); }
    bool write_byte(std::uint8_t b) final;
    void set_read_pause_ms(int ms) final { pause_ms_.store(ms); }

protected:
    // Must be constructed on the window thread: received data is delivered
    // to the thread that constructs the port.
    DevicePort();

    // The kind's own part of open(): the device, set up with `settings`.
    // On failure it holds nothing.
    virtual OpenError open_device() = 0;
    // Called by serve() with fresh queues, before the port counts as open:
    // the kind resets its reader's own state.
    virtual void prepare_reader() {}
    // Starts the reader on the device; on failure the port is closed again.
    virtual OpenError start_reader() = 0;
    // Ends the reader: on return it runs no more. Nothing when none runs.
    virtual void stop_reader() = 0;
    // Closes the device, when one is held.
    virtual void release_device() = 0;
    // Reader thread, from lose(): lets the device go at once, so that a
    // re-plugged adapter finds its name free.
    virtual void let_go_on_loss() {}
    // Window thread, as the loss is told: what ended the connection, when
    // the kind knows more than the reason (set before lose()).
    virtual PortLoss loss_cause() const { return PortLoss::other; }
    // A byte was queued where there was none: the reader is to send.
    virtual void wake_reader() = 0;
    // The bytes that carry `b` on the wire (a telnet line doubles 0xFF);
    // both go into the queue together, never half of them.
    virtual std::size_t encode(std::uint8_t b, std::uint8_t out[2]) const {
        out[0] = b;
        return 1;
    }

    // Window thread: the device is open; fresh queues, the reader started.
    // Also how a kind that opens in steps (a connection made later) ends
    // its open.
    OpenError serve();

    // Reader thread: appends what is queued to `out` (taking the queue's
    // storage when `out` is empty); false when nothing was queued.
    bool take_tx(std::vector<std::uint8_t>& out);
    // Reader thread: bytes taken but not written go back to the front.
    void requeue_front(const std::uint8_t* data, std::size_t n);
    bool tx_queued() const;
    // Reader thread: from now on the port is not open and takes no byte;
    // what was queued goes with it.
    void refuse_writes();
    // Reader thread: the port failed: refuse_writes(), let_go_on_loss(),
    // then the window thread is told why, after the bytes received before.
    void lose(const std::string& reason);

    int pause_ms() const { return pause_ms_.load(); }
    // Reader thread: a read at `now` brought data. How long to leave the
    // device alone before the next read: the read pause while data flows
    // (the read before came within two pauses), none after a read on a quiet
    // line. A lone frame (a vehicle event) is then handed over and the
    // reader waits for the next byte straight away, instead of waking once
    // more at the end of a pause that gathers nothing; a stream's second
    // read, a moment after its first, starts the pauses.
    std::chrono::milliseconds pause_after_read(std::chrono::steady_clock::time_point now);
    RxHandover& handover() { return handover_; }

    // Reader thread: the read at `now` began a stream; the window thread
    // reads it from now on, every read pause (read_stream_on_window).
    void hand_stream_to_window(std::chrono::steady_clock::time_point now);
    // Any thread: whether the window thread reads the stream now.
    bool window_reads_stream() const { return window_stream_.load(); }
    // Any thread: the stream has ended (a pause found nothing, the port was
    // lost); the window thread's reads stop at their next turn.
    void end_window_stream() { window_stream_.store(false); }
    // Window thread: the same, at once (the reader is stopping).
    void stop_window_stream();
    // The thread that read the stream (or looked as the backstop), at `now`.
    void stream_read_at(std::chrono::steady_clock::time_point now) { stream_read_at_.store(now); }
    // When the reader's next backstop look is due.
    std::chrono::steady_clock::time_point backstop_due_at() const {
        return stream_read_at_.load() + std::chrono::milliseconds(kBackstopMs);
    }
    // Window thread, every read pause while it reads the stream: reads and
    // hands on what came; false when the stream has ended (end_window_stream
    // said so, or the port is no longer served).
    virtual bool read_stream_on_window() { return false; }
    // Window thread, after a device's read for the window: hands on what it
    // read in the same wake-up. A stream leaves no pause empty: an empty one
    // means the line went quiet, and the reader watches it again. A failure
    // is the reader's to find and tell, after what came before it. Returns
    // what read_stream_on_window returns.
    bool after_window_read(bool got, bool failed);

private:
    void window_turn();

    RxHandover handover_;
    std::atomic<bool> open_{false};
    std::atomic<int> pause_ms_{kReadPauseLiveMs};
    // Reader thread only; set afresh for each connection.
    std::chrono::steady_clock::time_point last_read_{};
    mutable std::mutex tx_mutex_;
    std::vector<std::uint8_t> tx_buf_;
    std::atomic<bool> window_stream_{false};
    std::atomic<std::chrono::steady_clock::time_point> stream_read_at_{};
    std::unique_ptr<QTimer> window_timer_;  // window thread
};
