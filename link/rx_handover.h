// Hands bytes read on a port's reader thread to the window thread.
//
// The reader appends into a ring; the window thread takes them out in
// chunks, one chunk per posted event, in order. The ring starts small and
// doubles when it must, up to kCapacity, so that a quiet port (a fleet holds
// one per detector) costs a few kilobytes. A window thread that falls behind
// by more than kCapacity loses the newest bytes, not the memory: what could
// not be kept is counted and reported once, when the window has caught up
// again.
//
// The reader is expected to coalesce its reads itself (a read every few tens
// of milliseconds while data flows), so that at most one event is posted per
// read and an idle line posts nothing. Posting allocates (Qt takes a queued
// call and its event from the heap): once per hand-over while none is
// outstanding, never per byte or per push. The ring's growth allocates too,
// at most eight times in a port's life.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QObject;

class RxHandover {
public:
    // About 90 s of a 115,200-baud line.
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    // What the ring starts with.
    static constexpr std::size_t kFirstCapacity = std::size_t{1} << 12;
    // Bytes handed to the sink per event at most.
    static constexpr std::size_t kChunk = 4096;

    using SinkFn = std::function<void(const std::uint8_t* data, std::size_t n)>;
    using DroppedFn = std::function<void(std::uint64_t bytes)>;
    using LostFn = std::function<void(const std::string& reason)>;

    // Constructed on the thread that is to receive: `sink`, `dropped` and
    // `lost` run there, never on the reader thread.
    RxHandover(SinkFn sink, DroppedFn dropped, LostFn lost = {});
    ~RxHandover();
    RxHandover(const RxHandover&) = delete;
    RxHandover& operator=(const RxHandover&) = delete;

    // Reader thread. Never blocks for longer than a copy. Allocates to post
    // the delivery when none is outstanding already, and when the ring
    // grows.
    void push(const std::uint8_t* data, std::size_t n);
    // Any thread, for a port that reads on both threads (the receiving
    // thread while data flows): the bytes go in after everything pushed
    // before, and wait for post() or, on the receiving thread, deliver_now().
    // The caller keeps its reads and appends in one order (one lock around
    // both), so the ring holds the line's bytes in the line's order whichever
    // thread read them. Never posts.
    void append(const std::uint8_t* data, std::size_t n);
    // Any thread: posts the delivery of what append() left waiting.
    void post();
    // Receiving thread: hands what is waiting to the sink now, as a posted
    // delivery would (one chunk; the rest posted; inside a delivery that lets
    // window events run, left to that delivery).
    void deliver_now() { deliver_on_window_thread(); }
    // Reader thread: the port is gone. `lost` is called once, after every
    // byte pushed before this call has gone to the sink. Rare, so it may
    // allocate (the reason text).
    void push_lost(const std::string& reason);
    // Any thread: forgets what was not delivered yet (port closed or opened),
    // a pending loss included.
    void clear();

    // Bytes waiting for the window thread (for tests and benchmarks).
    std::size_t pending() const;
    // Bytes dropped since construction.
    std::uint64_t dropped_total() const;
    // What the ring holds room for now (for tests and benchmarks).
    std::size_t capacity() const;

private:
    void deliver_on_window_thread();
    void post_locked();
    void append_locked(const std::uint8_t* data, std::size_t n);
    // Makes room for `n` more bytes if the limit allows; the room there is.
    std::size_t grow_locked(std::size_t n);

    SinkFn sink_;
    DroppedFn dropped_fn_;
    LostFn lost_fn_;
    QObject* ctx_ = nullptr;  // lives on the receiving thread

    mutable std::mutex mutex_;
    // Left uninitialised: only bytes the reader wrote are read.
    std::unique_ptr<std::uint8_t[]> ring_;
    std::size_t capacity_ = kFirstCapacity;
    std::size_t head_ = 0;  // index of the oldest byte
    std::size_t size_ = 0;
    std::uint64_t dropped_unreported_ = 0;
    std::uint64_t dropped_total_ = 0;
    bool posted_ = false;
    bool lost_pending_ = false;
    std::string lost_reason_;

    // Receiving thread only.
    std::array<std::uint8_t, kChunk> chunk_{};
    bool delivering_ = false;
    bool delivery_skipped_ = false;
};
