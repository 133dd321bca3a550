// Waiting for a condition while the event loop runs: the tests' one way to
// let time pass. A deadline only ends a wait that would otherwise hang; no
// test passes or fails by how long something took.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <functional>

// Generous: the sanitized build on a busy machine is many times slower.
inline constexpr int kWaitDeadlineMs = 30000;

// Runs the event loop of this thread until pred() holds; false when the
// deadline came first. Called from inside a recorded box it is that box's
// nested event loop.
inline bool run_until(const std::function<bool()>& pred, int deadline_ms = kWaitDeadlineMs) {
    const QDeadlineTimer deadline(deadline_ms);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (pred()) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(1);
    }
}
