// One event loop for many detectors: each detector's command is a Task that
// waits for a condition of its own session. A wait ends when what it waits
// for is told: its session wakes the scheduler from the session's signals
// (a command ended, the port was lost, what the session shows changed, a
// sample frame came), and the scheduler looks at that session's waits; or
// when its deadline passes, told by the scheduler's one timer; or on a stop
// signal (Ctrl-C). Nothing looks at a wait in between, and nothing runs on
// a thread of its own.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <set>
#include <vector>

#include "tools/loopctl/task.h"

class Scheduler {
public:
    Scheduler();
    ~Scheduler();

    // co_await until(owner, done, ms): true when `done` held, false when the
    // deadline passed or a stop signal came first. `done` is looked at when
    // the wait begins and each time `owner` is woken.
    struct Until {
        Scheduler* s;
        const void* owner;
        std::function<bool()> done;
        qint64 deadline;  // on the scheduler's clock
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> h);
        bool await_resume() const { return done(); }
    };
    Until until(const void* owner, std::function<bool()> done, int deadline_ms);

    // Something the waits of `owner` wait for has changed: look at them
    // soon, from the event loop, never from inside the caller (a session's
    // callback).
    void wake(const void* owner);

    // Runs task(i) for every i below `count`, at most `jobs` at once, in
    // order; `finished(i)` is told as each ends. Returns when all have.
    void run(int count, int jobs, const std::function<Task<int>(int)>& task,
             const std::function<void(int, int)>& finished);

    qint64 now() const { return clock_.elapsed(); }

private:
    struct Wait {
        const void* owner;
        std::function<bool()>* done;
        qint64 deadline;
        std::coroutine_handle<> h;
    };
    void look();
    void resume(std::vector<std::coroutine_handle<>>& ready);
    void arm();

    QElapsedTimer clock_;
    // The one timer: fires at the earliest deadline of all waits.
    QTimer deadline_timer_;
    QObject context_;
    bool look_queued_ = false;
    std::set<const void*> woken_;
    std::vector<Wait> waits_;
    std::function<void()> after_resume_;
};
