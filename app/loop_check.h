// The survey's reads of the connected detector, made through the window's
// own commands: the check's steps (survey/detector_check.h) driven by the
// core's commands and their ends. The first read is refused as any of the
// window's commands is (not connected, a waveform streaming), with its box;
// after it, the reads' boxes are the check's: what failed goes into the
// reading, not into a box.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "session/outcome.h"
#include "survey/detector_check.h"

class ClientCore;

class LoopCheckRun {
public:
    explicit LoopCheckRun(ClientCore& core);

    // Starts the reads; `done` gets what was read, or nothing when the
    // first read was refused or never went out.
    void start(std::function<void(std::optional<DetectorReading>)> done);
    bool running() const { return check_.has_value(); }

    // Whether the box the window is about to show is that of one of the
    // check's reads, to be left out (asked once per box).
    bool takes_box();

private:
    void ended(const Outcome& o);
    void advance();
    void finish();

    ClientCore& core_;
    QObject context_;
    QTimer pause_;
    std::optional<DetectorCheck> check_;
    std::function<void(std::optional<DetectorReading>)> done_;
    Command asked_ = Command::other;
    bool waiting_ = false;
    bool first_ = true;
    bool refused_ = false;
    bool drop_box_ = false;
};
