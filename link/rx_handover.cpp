#include "link/rx_handover.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <cstring>

RxHandover::RxHandover(SinkFn sink, DroppedFn dropped, LostFn lost)
    : sink_(std::move(sink)),
      dropped_fn_(std::move(dropped)),
      lost_fn_(std::move(lost)),
      ctx_(new QObject),
      ring_(new std::uint8_t[kFirstCapacity]) {}

RxHandover::~RxHandover() {
    // Drops a delivery that may still be posted.
    delete ctx_;
}

void RxHandover::post_locked() {
    if (posted_) return;
    posted_ = true;
    QMetaObject::invokeMethod(ctx_, [this] { deliver_on_window_thread(); }, Qt::QueuedConnection);
}

std::size_t RxHandover::grow_locked(std::size_t n) {
    if (capacity_ - size_ >= n || capacity_ == kCapacity) return capacity_ - size_;
    std::size_t grown = capacity_;
    while (grown - size_ < n && grown < kCapacity) grown *= 2;
    grown = std::min(grown, kCapacity);
    // The bytes kept move to the front of the new ring, in order.
    std::unique_ptr<std::uint8_t[]> ring(new std::uint8_t[grown]);
    const std::size_t first = std::min(size_, capacity_ - head_);
    std::memcpy(ring.get(), ring_.get() + head_, first);
    std::memcpy(ring.get() + first, ring_.get(), size_ - first);
    ring_ = std::move(ring);
    capacity_ = grown;
    head_ = 0;
    return capacity_ - size_;
}

void RxHandover::push(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    append_locked(data, n);
    // A full ring still posts: the window must learn of the loss.
    post_locked();
}

void RxHandover::append(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    append_locked(data, n);
}

void RxHandover::post() {
    std::lock_guard<std::mutex> lock(mutex_);
    post_locked();
}

void RxHandover::append_locked(const std::uint8_t* data, std::size_t n) {
    const std::size_t room = grow_locked(n);
    const std::size_t keep = std::min(n, room);
    if (keep < n) {
        dropped_unreported_ += n - keep;
        dropped_total_ += n - keep;
    }
    std::size_t tail = (head_ + size_) % capacity_;
    std::size_t left = keep;
    while (left > 0) {
        const std::size_t run = std::min(left, capacity_ - tail);
        std::memcpy(ring_.get() + tail, data, run);
        data += run;
        left -= run;
        tail = (tail + run) % capacity_;
    }
    size_ += keep;
}

void RxHandover::push_lost(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_pending_) return;  // the first reason is the one that counts
    lost_pending_ = true;
    lost_reason_ = reason;
    post_locked();
}

void RxHandover::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = 0;
    size_ = 0;
    dropped_unreported_ = 0;
    lost_pending_ = false;
    lost_reason_.clear();
}

std::size_t RxHandover::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

std::size_t RxHandover::capacity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

std::uint64_t RxHandover::dropped_total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_total_;
}

void RxHandover::deliver_on_window_thread() {
    // A sink that lets window events run (a modal box) must not get later
    // bytes before the rest of the chunk it is working through: such a
    // nested delivery is skipped and made up for below.
    if (delivering_) {
        delivery_skipped_ = true;
        // This event is used up; the outer delivery posts anew.
        std::lock_guard<std::mutex> lock(mutex_);
        posted_ = false;
        return;
    }
    std::size_t n = 0;
    std::uint64_t report = 0;
    bool lost = false;
    std::string lost_reason;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_ = false;
        n = std::min(size_, kChunk);
        std::size_t copied = 0;
        while (copied < n) {
            const std::size_t run = std::min(n - copied, capacity_ - head_);
            std::memcpy(chunk_.data() + copied, ring_.get() + head_, run);
            copied += run;
            head_ = (head_ + run) % capacity_;
        }
        size_ -= n;
        // The rest goes in its own event, so that timers and painting get
        // their turn between chunks.
        if (size_ > 0) post_locked();
        // The loss is told once the window has caught up with what was kept.
        if (size_ == 0 && dropped_unreported_ > 0) {
            report = dropped_unreported_;
            dropped_unreported_ = 0;
        }
        // The loss comes after the last bytes received before it.
        if (size_ == 0 && lost_pending_) {
            lost = true;
            lost_pending_ = false;
            lost_reason.swap(lost_reason_);
        }
    }
    delivering_ = true;
    if (n > 0 && sink_) sink_(chunk_.data(), n);
    delivering_ = false;
    if (report > 0 && dropped_fn_) dropped_fn_(report);
    if (lost && lost_fn_) lost_fn_(lost_reason);
    if (delivery_skipped_) {
        delivery_skipped_ = false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (size_ > 0) post_locked();
    }
}
