// A command written as straight-line code that waits without blocking: a
// coroutine that returns a T. Many of them share one event loop (one per
// detector); each waits with `co_await scheduler.until(...)` and is resumed
// by the scheduler when what it waits for has happened.
//
// A Task starts when it is awaited (or when the scheduler starts it, for the
// outermost one) and resumes whoever awaited it when it ends.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

template <typename T>
class [[nodiscard]] Task {
public:
    struct promise_type {
        std::optional<T> value;
        std::coroutine_handle<> continuation;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                const auto next = h.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_value(T v) { value = std::move(v); }
        // The commands report failures as values; an exception is a bug.
        void unhandled_exception() { std::terminate(); }
    };

    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (h_) h_.destroy();
    }

    // Awaited: runs until it ends, then gives its value.
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        h_.promise().continuation = awaiting;
        return h_;
    }
    T await_resume() { return std::move(*h_.promise().value); }

    // The outermost task: started by hand, its value read once done().
    void start() { h_.resume(); }
    bool done() const { return h_.done(); }
    const T& value() const { return *h_.promise().value; }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
    std::coroutine_handle<promise_type> h_;
};
