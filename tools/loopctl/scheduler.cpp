#include "tools/loopctl/scheduler.h"

#include <QEventLoop>
#include <algorithm>
#include <limits>
#include <memory>

#include "tools/loopctl/loopctl.h"

Scheduler::Scheduler() {
    clock_.start();
    deadline_timer_.setSingleShot(true);
    // A coarse timer may fire early; a deadline is a promise of "not before".
    deadline_timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline_timer_, &QTimer::timeout, &context_, [this] { look(); });
    // Ctrl-C ends every wait at once.
    on_stop_signal([this] { look(); });
}

Scheduler::~Scheduler() { on_stop_signal(nullptr); }

bool Scheduler::Until::await_ready() const { return done() || g_stop; }

void Scheduler::Until::await_suspend(std::coroutine_handle<> h) {
    // The awaiter lives in the suspended coroutine's frame until it resumes.
    s->waits_.push_back({owner, &done, deadline, h});
    s->arm();
}

Scheduler::Until Scheduler::until(const void* owner, std::function<bool()> done, int deadline_ms) {
    return Until{this, owner, std::move(done), now() + deadline_ms};
}

void Scheduler::wake(const void* owner) {
    woken_.insert(owner);
    if (look_queued_) return;
    look_queued_ = true;
    QTimer::singleShot(0, &context_, [this] { look(); });
}

void Scheduler::look() {
    look_queued_ = false;
    std::set<const void*> woken;
    woken.swap(woken_);
    // Resumed tasks add waits of their own: pick the due ones out first.
    // A wait is looked at for what woke its owner, for its deadline, and
    // for a stop signal; the others stay as they are.
    std::vector<std::coroutine_handle<>> ready;
    const qint64 t = now();
    for (std::size_t i = 0; i < waits_.size();) {
        const Wait& w = waits_[i];
        if (g_stop || t >= w.deadline || (woken.count(w.owner) && (*w.done)())) {
            ready.push_back(w.h);
            waits_[i] = waits_.back();
            waits_.pop_back();
        } else {
            ++i;
        }
    }
    resume(ready);
}

void Scheduler::resume(std::vector<std::coroutine_handle<>>& ready) {
    for (const auto h : ready) h.resume();
    if (after_resume_) after_resume_();
    arm();
}

void Scheduler::arm() {
    if (waits_.empty()) {
        deadline_timer_.stop();
        return;
    }
    qint64 first = std::numeric_limits<qint64>::max();
    for (const Wait& w : waits_) first = std::min(first, w.deadline);
    const qint64 in = std::clamp<qint64>(first - now(), 0, std::numeric_limits<int>::max());
    deadline_timer_.start(static_cast<int>(in));
}

void Scheduler::run(int count, int jobs, const std::function<Task<int>(int)>& task,
                    const std::function<void(int, int)>& finished) {
    std::vector<std::unique_ptr<Task<int>>> running(static_cast<std::size_t>(count));
    int next = 0, active = 0, ended = 0;
    QEventLoop loop;
    // Starts tasks while there is room, and hands on those that ended. A
    // task may end without ever waiting (a port that does not open).
    auto settle = [&] {
        bool again = true;
        while (again) {
            again = false;
            for (int i = 0; i < next; ++i) {
                auto& t = running[static_cast<std::size_t>(i)];
                if (t && t->done()) {
                    const int status = t->value();
                    t.reset();
                    --active;
                    ++ended;
                    finished(i, status);
                }
            }
            while (active < jobs && next < count) {
                auto& t = running[static_cast<std::size_t>(next)];
                t = std::make_unique<Task<int>>(task(next));
                ++next;
                ++active;
                t->start();
                again = again || t->done();
            }
        }
        if (ended == count) loop.quit();
    };
    after_resume_ = settle;
    settle();
    if (ended < count) loop.exec();
    after_resume_ = nullptr;
    deadline_timer_.stop();
}
