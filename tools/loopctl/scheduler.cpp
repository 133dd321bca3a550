#include "tools/loopctl/scheduler.h"

#include <QEventLoop>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "tools/loopctl/args.h"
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
    jobs = at_once(jobs, count);
    // The tasks under way, in the order they started.
    std::vector<std::pair<int, std::unique_ptr<Task<int>>>> running;
    running.reserve(static_cast<std::size_t>(jobs));
    int next = 0, ended = 0;
    QEventLoop loop;
    // Starts tasks while there is room, and hands on those that ended. A
    // task may end without ever waiting (a port that does not open).
    auto settle = [&] {
        bool again = true;
        while (again) {
            again = false;
            for (std::size_t k = 0; k < running.size();) {
                if (!running[k].second->done()) {
                    ++k;
                    continue;
                }
                const int i = running[k].first;
                const int status = running[k].second->value();
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
                ++ended;
                finished(i, status);
            }
            while (static_cast<int>(running.size()) < jobs && next < count) {
                running.emplace_back(next, std::make_unique<Task<int>>(task(next)));
                ++next;
                running.back().second->start();
                again = again || running.back().second->done();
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

int most_at_once() {
    // Asked once: the first call raises the soft limit where it can.
    static const int most = [] {
        const std::optional<long long> files = open_file_limit();
        if (!files) return kMaxJobs;
        return static_cast<int>(std::clamp<long long>((*files - kFilesKept) / kFilesPerDetector, 1, kMaxJobs));
    }();
    return most;
}

int at_once(int jobs, int count) {
    const int asked = jobs > 0 ? jobs : kDefaultAtOnce;
    return std::max(0, std::min({asked, most_at_once(), count}));
}

std::string jobs_above_limit(int jobs) {
    const std::optional<long long> files = open_file_limit();
    return "--jobs " + std::to_string(jobs) + " is more than the open-file limit allows: at most " +
           std::to_string(most_at_once()) + " detectors at once (" + std::to_string(files.value_or(0)) +
           " open files, " + std::to_string(kFilesPerDetector) + " for each detector)";
}
