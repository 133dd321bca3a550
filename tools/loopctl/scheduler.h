// One event loop for many detectors: each detector's command is a Task that
// waits for a condition of its own session; the scheduler looks at the
// waiting conditions when a session shows something and on a slow tick, and
// resumes the tasks whose condition holds or whose deadline has passed.
// Nothing runs on a thread of its own.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <vector>

#include "tools/loopctl/task.h"

class Scheduler {
public:
    Scheduler();

    // co_await until(done, ms): true when `done` held, false when the
    // deadline passed or a stop signal came first.
    struct Until {
        Scheduler* s;
        std::function<bool()> done;
        qint64 deadline;  // on the scheduler's clock
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> h);
        bool await_resume() const { return done(); }
    };
    Until until(std::function<bool()> done, int deadline_ms);

    // Something a task may wait for has changed: look soon, from the event
    // loop, never from inside the caller (a session's callback).
    void wake();

    // Runs task(i) for every i below `count`, at most `jobs` at once, in
    // order; `finished(i)` is told as each ends. Returns when all have.
    void run(int count, int jobs, const std::function<Task<int>(int)>& task,
             const std::function<void(int, int)>& finished);

    qint64 now() const { return clock_.elapsed(); }

private:
    struct Wait {
        std::function<bool()>* done;
        qint64 deadline;
        std::coroutine_handle<> h;
    };
    bool due(const Wait& w) const;
    void poll();

    QElapsedTimer clock_;
    QTimer tick_;
    QObject context_;
    bool poll_queued_ = false;
    std::vector<Wait> waits_;
    std::function<void()> after_poll_;
};
