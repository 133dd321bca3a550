#include "link/device_port.h"

#include <QTimer>

DevicePort::DevicePort()
    : handover_([this](const std::uint8_t* data, std::size_t n) { deliver(data, n); },
                [this](std::uint64_t bytes) { report_dropped(bytes); },
                [this](const std::string& reason) { report_lost(reason, loss_cause()); }),
      window_timer_(std::make_unique<QTimer>()) {
    QObject::connect(window_timer_.get(), &QTimer::timeout, [this] { window_turn(); });
}

DevicePort::~DevicePort() = default;

OpenError DevicePort::open() {
    if (open_.load()) return OpenError::of(OpenError::Kind::already_open);
    // The reader of a port that failed is still to be collected.
    close();
    if (OpenError e = open_device(); e.failed()) return e;
    return serve();
}

OpenError DevicePort::serve() {
    {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        tx_buf_.clear();
    }
    // Nothing of an earlier connection reaches the new one.
    handover_.clear();
    last_read_ = {};
    window_stream_.store(false);
    prepare_reader();
    open_.store(true);
    if (OpenError e = start_reader(); e.failed()) {
        open_.store(false);
        release_device();
        return e;
    }
    return {};
}

void DevicePort::close() {
    // Refuse further writes before anything else.
    open_.store(false);
    stop_reader();
    release_device();
    {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        tx_buf_.clear();
    }
    // Stop receiving: what was read but not yet handed over is dropped.
    handover_.clear();
}

bool DevicePort::write_byte(std::uint8_t b) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        // Tested under the lock: a reader that gives up takes it too, so no
        // byte is accepted (and counted as sent) after the port died.
        if (!open_.load()) return false;
        first = tx_buf_.empty();
        std::uint8_t wire[2];
        const std::size_t n = encode(b, wire);
        tx_buf_.insert(tx_buf_.end(), wire, wire + n);
    }
    // One wake-up per batch: the reader sends whatever has been queued by
    // the time it runs, so a frame usually goes out in one piece.
    if (first) wake_reader();
    return true;
}

bool DevicePort::take_tx(std::vector<std::uint8_t>& out) {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    if (tx_buf_.empty()) return false;
    if (out.empty()) {
        out.swap(tx_buf_);
    } else {
        out.insert(out.end(), tx_buf_.begin(), tx_buf_.end());
    }
    tx_buf_.clear();
    return true;
}

void DevicePort::requeue_front(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    std::lock_guard<std::mutex> lock(tx_mutex_);
    tx_buf_.insert(tx_buf_.begin(), data, data + n);
}

bool DevicePort::tx_queued() const {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    return !tx_buf_.empty();
}

void DevicePort::refuse_writes() {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    open_.store(false);
    tx_buf_.clear();
}

void DevicePort::lose(const std::string& reason) {
    refuse_writes();
    let_go_on_loss();
    handover_.push_lost(reason);
}

std::chrono::milliseconds DevicePort::pause_after_read(std::chrono::steady_clock::time_point now) {
    const std::chrono::milliseconds pause(pause_ms());
    const bool flowing = last_read_ != std::chrono::steady_clock::time_point{} && now - last_read_ < 2 * pause;
    last_read_ = now;
    return flowing ? pause : std::chrono::milliseconds(0);
}

void DevicePort::hand_stream_to_window(std::chrono::steady_clock::time_point now) {
    stream_read_at_.store(now);
    window_stream_.store(true);
    QMetaObject::invokeMethod(
        window_timer_.get(),
        [this] {
            // The port may have been lost or closed, or the stream ended, since.
            if (window_stream_.load() && !window_timer_->isActive()) window_timer_->start(pause_ms());
        },
        Qt::QueuedConnection);
}

void DevicePort::stop_window_stream() {
    window_stream_.store(false);
    window_timer_->stop();
}

bool DevicePort::after_window_read(bool got, bool failed) {
    if (got) handover().deliver_now();
    if (failed || !got) {
        end_window_stream();
        wake_reader();
        return false;
    }
    return true;
}

void DevicePort::window_turn() {
    if (!window_stream_.load() || !read_stream_on_window()) {
        stop_window_stream();
        return;
    }
    if (window_timer_->interval() != pause_ms()) window_timer_->setInterval(pause_ms());
}
