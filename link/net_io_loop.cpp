#include "link/net_io_loop.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

namespace net {

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

IoLoop& IoLoop::instance() {
    static IoLoop loop;
    return loop;
}

IoLoop::~IoLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    signal();
    if (thread_.joinable()) thread_.join();
    close_socket(wake_);
}

bool IoLoop::start_locked(std::string& error) {
    if (thread_.joinable()) return true;
    if (wake_ == kNoSocket) wake_ = make_wake_socket(error);
    if (wake_ == kNoSocket) return false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        error = "Unable to create read thread";
        return false;
    }
    return true;
}

bool IoLoop::add(Client* c, std::string& error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!start_locked(error)) return false;
        Entry e;
        e.id = next_id_++;
        entries_[c] = e;
    }
    signal();
    return true;
}

void IoLoop::remove(Client* c) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stepped_.wait(lock, [this, c] { return stepping_ != c && stepping_here_ != c; });
        entries_.erase(c);
    }
    // The network thread may be waiting on the client's socket: a wait
    // holds on to the socket, so that closing it would not end the
    // connection (no FIN to the server) until the thread next woke.
    signal();
}

IoLoop::Want IoLoop::step_marked(Client* c, Client*& marker, std::unique_lock<std::mutex>& lock) {
    // Without the lock: the owners' threads go on meanwhile (a write wakes
    // its port), and a removal of this one, or another step of it, waits.
    marker = c;
    lock.unlock();
    const Want w = c->step();
    lock.lock();
    marker = nullptr;
    stepped_.notify_all();
    return w;
}

bool IoLoop::step_here(Client* c) {
    std::unique_lock<std::mutex> lock(mutex_);
    stepped_.wait(lock, [this, c] { return stepping_ != c && stepping_here_ != c; });
    auto it = entries_.find(c);
    if (it == entries_.end()) return false;
    const Want w = step_marked(c, stepping_here_, lock);
    it = entries_.find(c);
    if (it == entries_.end()) return true;
    if (w.done) {
        entries_.erase(it);
        return true;
    }
    Entry& e = it->second;
    const std::int64_t due = w.ms < 0 ? -1 : now_ms() + w.ms;
    // The loop waits with what it knew: it is told only when this step asks
    // for more (a socket, or a sooner time) or the loop passed it over
    // meanwhile, not when it asks for less.
    const bool more = skipped_here_ || (w.read && !e.want.read) || (w.write && !e.want.write) ||
                      (w.sock != e.want.sock) || (due >= 0 && (e.due_ms < 0 || due < e.due_ms));
    skipped_here_ = false;
    e.want = w;
    e.due_ms = due;
    lock.unlock();
    if (more) signal();
    return true;
}

void IoLoop::wake(Client* c) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(c);
        if (it == entries_.end() || it->second.woken) return;
        it->second.woken = true;
    }
    signal();
}

std::size_t IoLoop::clients() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

void IoLoop::signal() { send_wake(wake_); }

void IoLoop::run() {
    std::vector<PollEntry> polled;
    std::vector<std::pair<Client*, std::uint64_t>> who;
    std::vector<Client*> due;
    std::string error;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (quit_) return;
        // The clients that are due now take their step, and say what they
        // wait for next.
        const std::int64_t t = now_ms();
        due.clear();
        for (auto& [c, e] : entries_)
            if (e.woken || (e.due_ms >= 0 && t >= e.due_ms)) due.push_back(c);
        for (Client* c : due) {
            auto it = entries_.find(c);
            if (it == entries_.end()) continue;
            // Its owner steps it now: it is looked at again once that step
            // has said what it waits for (and tells the loop).
            if (c == stepping_here_) {
                skipped_here_ = true;
                continue;
            }
            it->second.woken = false;
            const Want w = step_marked(c, stepping_, lock);
            it = entries_.find(c);
            if (it == entries_.end()) continue;
            if (w.done) {
                entries_.erase(it);
                continue;
            }
            it->second.want = w;
            it->second.due_ms = w.ms < 0 ? -1 : now_ms() + w.ms;
        }
        // Then one wait for all: the wake-up socket first, then each
        // socket that waits for something. One that waits for neither is
        // left out, so that a connection that failed meanwhile does not
        // end every wait at once while its owner pauses; its step finds
        // the failure.
        polled.clear();
        who.clear();
        polled.push_back({wake_, true, false, false});
        std::int64_t next = -1;
        bool woken = false;
        for (const auto& [c, e] : entries_) {
            if (c == stepping_here_) {
                skipped_here_ = true;
                continue;
            }
            woken = woken || e.woken;
            if (e.due_ms >= 0) next = next < 0 ? e.due_ms : std::min(next, e.due_ms);
            if ((!e.want.read && !e.want.write) || e.want.sock == kNoSocket) continue;
            polled.push_back({e.want.sock, e.want.read, e.want.write, false});
            who.emplace_back(c, e.id);
        }
        const int ms = woken ? 0 : next < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, next - now_ms()));
        lock.unlock();
        const bool ok = poll_sockets(polled, ms, error);
        lock.lock();
        if (polled[0].ready) drain_wake(wake_);
        if (!ok) continue;
        for (std::size_t i = 1; i < polled.size(); ++i) {
            if (!polled[i].ready) continue;
            const auto it = entries_.find(who[i - 1].first);
            // Removed while the loop waited, or another client since.
            if (it == entries_.end() || it->second.id != who[i - 1].second) continue;
            it->second.woken = true;
        }
    }
}

}  // namespace net
