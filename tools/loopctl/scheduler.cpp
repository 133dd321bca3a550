#include "tools/loopctl/scheduler.h"

#include <QEventLoop>
#include <memory>

#include "tools/loopctl/loopctl.h"

namespace {
// Every wait is looked at this often even when nothing is shown: deadlines
// and conditions on the clock. Sessions show their answers at once (wake).
constexpr int kTickMs = 20;
}  // namespace

Scheduler::Scheduler() {
    clock_.start();
    tick_.setInterval(kTickMs);
    QObject::connect(&tick_, &QTimer::timeout, &context_, [this] { poll(); });
}

bool Scheduler::Until::await_ready() const { return done() || g_stop; }

void Scheduler::Until::await_suspend(std::coroutine_handle<> h) {
    // The awaiter lives in the suspended coroutine's frame until it resumes.
    s->waits_.push_back({&done, deadline, h});
}

Scheduler::Until Scheduler::until(std::function<bool()> done, int deadline_ms) {
    return Until{this, std::move(done), now() + deadline_ms};
}

void Scheduler::wake() {
    if (poll_queued_) return;
    poll_queued_ = true;
    QTimer::singleShot(0, &context_, [this] {
        poll_queued_ = false;
        poll();
    });
}

bool Scheduler::due(const Wait& w) const { return g_stop || now() >= w.deadline || (*w.done)(); }

void Scheduler::poll() {
    // Resumed tasks add waits of their own: pick the due ones out first.
    std::vector<std::coroutine_handle<>> ready;
    for (std::size_t i = 0; i < waits_.size();) {
        if (due(waits_[i])) {
            ready.push_back(waits_[i].h);
            waits_[i] = waits_.back();
            waits_.pop_back();
        } else {
            ++i;
        }
    }
    for (const auto h : ready) h.resume();
    if (after_poll_) after_poll_();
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
    after_poll_ = settle;
    settle();
    if (ended < count) {
        tick_.start();
        loop.exec();
        tick_.stop();
    }
    after_poll_ = nullptr;
}
