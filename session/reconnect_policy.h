// When the automatic reconnection may try a port that it can find only by
// connecting (a device server), and which connections count as the port
// being back.
//
// A device server keeps listening while the adapter behind it is unplugged:
// it accepts each connection and closes it at once. Tried at every look of
// the port watch, that is a reconnection and a loss several times a second.
// So the attempts back off: the first at once (when the lost connection had
// held 10 s), then after 1 s, 2 s, 4 s and so on up to 30 s, each wait drawn
// within 10 % either side so that the clients of a whole cabinet do not
// knock in step. A connection counts as
// the port being back only once it has held for a second; one that ends
// sooner was a failed attempt. A connection that held 10 s, or the user's
// own connect, starts the back-off afresh.
//
// The clock and the random source are the caller's to replace (tests run it
// on fake time); by default a monotonic clock and the system's generator.
#pragma once

#include <QtGlobal>
#include <functional>

class ReconnectPolicy {
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;
    // Uniform in [0, 1).
    using Random = std::function<double()>;

    static constexpr qint64 kFirstWaitMs = 1000;
    static constexpr qint64 kMaxWaitMs = 30000;
    // Each wait is drawn within this share of its step, either side (and
    // never past kMaxWaitMs).
    static constexpr double kJitter = 0.1;
    // A connection that ends sooner was a failed attempt.
    static constexpr qint64 kTrialMs = 1000;
    // A connection that held this long starts the back-off afresh.
    static constexpr qint64 kHeldMs = 10000;

    ReconnectPolicy();

    Clock clock;
    Random random;

    // The user connected: the next loss starts afresh, and the connection
    // counts from now.
    void reset();
    // Whether an attempt may start now.
    bool due() const { return clock() >= next_; }
    // An attempt failed, or ended within the trial: the next one waits the
    // next step.
    void failed();
    // An attempt connected now.
    void connected() { connected_at_ = clock(); }
    // How long the connection made last has held.
    qint64 held_ms() const { return clock() - connected_at_; }
    bool past_trial() const { return held_ms() >= kTrialMs; }
    // A connection that counted was lost now: one that held kHeldMs is
    // tried again at once, from the first step; a shorter one waits as a
    // failed attempt does.
    void lost();

    // Failed attempts (and short connections) since the back-off started afresh.
    int failures() const { return failures_; }
    // How long until the next attempt may start (0: now).
    qint64 wait_ms() const { return next_ > clock() ? next_ - clock() : 0; }
    // The step after `failures` failures, before the jitter: 1 s, 2 s, 4 s, ... 30 s.
    static qint64 step_ms(int failures);

private:
    int failures_ = 0;
    qint64 next_ = 0;
    qint64 connected_at_ = 0;
};
