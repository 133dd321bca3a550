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
#include <string>
#include <vector>

#include "tools/loopctl/task.h"

// How many detectors are talked to at once. Each holds its port open while
// its turn lasts (a capture its file too), so the open-file limit bounds
// them; and each costs memory while it runs, so a long list runs this many
// at a time unless --jobs says otherwise.
inline constexpr int kDefaultAtOnce = 1024;
// Files a detector may hold open at once, and those kept for the rest of
// the program (its output, a history, a report, the event loop's own).
inline constexpr int kFilesPerDetector = 2;
inline constexpr int kFilesKept = 64;
// The most the open-file limit allows at once (at least 1).
int most_at_once();
// How many at once for `count` detectors when `jobs` were asked for (0 or
// less: the default): never more than the limit allows, nor than `count`.
int at_once(int jobs, int count);
// Why --jobs `jobs` is refused when it is above most_at_once().
std::string jobs_above_limit(int jobs);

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

    // Runs task(i) for every i below `count`, at most at_once(jobs, count)
    // at once, in order; `finished(i)` is told as each ends. Returns when
    // all have. Only the tasks under way are held.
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
