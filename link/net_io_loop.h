// The one thread that serves every network connection of the process: a
// poll (WSAPoll on Windows) over all their sockets, so that a fleet of a
// thousand detectors costs one thread and a thousand sockets, not a
// thousand threads.
//
// A connection is a Client: the loop calls its step() when its socket is
// ready for what it asked, when its time is up or when it was woken, and
// step() answers what to wait for next. Steps run one at a time, on the
// loop's thread, and must not block.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "link/net_socket.h"

namespace net {

// Whole milliseconds from `now` until `t`, for a step's Want::ms: rounded
// up, so that the wait never ends before `t`. Rounded down, a step that
// finds less than a millisecond left would ask for 0 and be stepped again
// at once, over and over, until the time is up.
inline int ms_until(std::chrono::steady_clock::time_point t, std::chrono::steady_clock::time_point now) {
    if (t <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(t - now).count());
}

class IoLoop {
public:
    // What a client waits for after a step.
    struct Want {
        Socket sock = kNoSocket;  // the socket to wait on
        bool read = false;
        bool write = false;
        int ms = -1;        // < 0: no time limit
        bool done = false;  // serve it no more (it has told its end)
    };

    class Client {
    public:
        virtual ~Client() = default;
        // Loop thread.
        virtual Want step() = 0;
    };

    // The process's loop; its thread starts with the first client.
    static IoLoop& instance();
    ~IoLoop();
    IoLoop(const IoLoop&) = delete;
    IoLoop& operator=(const IoLoop&) = delete;

    // Serves `c` from now on; its first step comes at once. False with the
    // reason when the loop cannot run.
    bool add(Client* c, std::string& error);
    // Serves `c` no more: on return no step of it runs or will run (one
    // under way is waited for), and the loop no longer waits on its socket,
    // so that closing the socket ends the connection. Not from a step.
    void remove(Client* c);
    // `c` has something to do (data to send): its step comes soon. Any
    // thread; nothing for a client not served.
    void wake(Client* c);
    // Runs a step of `c` on the calling thread, now: the owner's thread
    // reading a stream at its own pauses, in its own wake-ups. Never at the
    // same time as a step of `c` on the loop's thread (one under way is
    // waited for); the loop then waits for what this step asked. False, with
    // no step, for a client not served. Not from a step.
    bool step_here(Client* c);

    // Clients served now (for tests and benchmarks).
    std::size_t clients() const;

private:
    IoLoop() = default;
    struct Entry {
        Want want;
        std::int64_t due_ms = -1;  // on the loop's clock; < 0: none
        bool woken = true;
        std::uint64_t id = 0;
    };
    bool start_locked(std::string& error);
    // With `lock` held: runs the step of `c` without it, `marker` naming
    // `c` meanwhile; the lock is held again on return.
    Want step_marked(Client* c, Client*& marker, std::unique_lock<std::mutex>& lock);
    void run();
    void signal();

    mutable std::mutex mutex_;
    std::unordered_map<Client*, Entry> entries_;
    // The client whose step runs on the loop's thread, the one whose step
    // runs on its owner's (step_here), and the news that either has ended.
    Client* stepping_ = nullptr;
    Client* stepping_here_ = nullptr;
    bool skipped_here_ = false;  // the loop passed that one over meanwhile
    std::condition_variable stepped_;
    std::uint64_t next_id_ = 1;
    bool quit_ = false;
    Socket wake_ = kNoSocket;  // a datagram socket talking to itself
    std::thread thread_;
};

}  // namespace net
