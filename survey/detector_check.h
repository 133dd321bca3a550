// The reads a survey makes of one detector, as a sequence of steps that a
// driver runs on its own connection: loopctl's survey through its session,
// the window's check through the window's commands. The check says what to
// ask next and what each outcome does to the reading, so that both read the
// same and are judged the same (verdict.h); how a read is sent, asked again
// or given up on is the driver's.
//
// The reads: the version (every command asks it first), the loop
// frequencies three times with a pause between, then both parameter
// blocks. A read that gets no answer does not end the visit: the reads
// after it are still made, so that what can be read is judged. Only a
// version that goes unanswered or is of another kind ends it early, or the
// driver stopping it (a lost port, an interruption).
#pragma once

#include <string>

#include "session/outcome.h"
#include "survey/verdict.h"

class DetectorCheck {
public:
    // The pause between the frequency reads: long enough for a drifting
    // loop to show, short enough for a fleet.
    static constexpr int kReadPauseMs = 500;

    struct Step {
        enum Kind { ask, pause, done };
        Kind kind = done;
        Command command = Command::other;  // what to ask (ask)
        int pause_ms = 0;                  // how long to wait (pause)
    };

    // What to do next; done once every read has been made or the visit ended.
    Step next() const;
    // The command last asked for ended in `o`; `why` is how the driver says
    // its failure (kept as the reason the read was not made).
    void ended(const Outcome& o, const std::string& why);
    // The command last asked for ended with no outcome: the read failed.
    void unanswered(const std::string& why);
    // The pause is over.
    void paused();
    // The visit ends here: every read not yet made is not made, for `why`.
    void stop(const std::string& why);

    bool incompatible() const { return reading_.incompatible; }

    // What was read, the port connected. `parameters` are both blocks as
    // `params get --json` writes them; only the blocks read are kept, as a
    // block not read holds nothing of this detector's.
    DetectorReading reading(const LoopPairs& pairs, const GeneralParams& general) const;

private:
    enum class Phase { version, frequency, pause, loop_pairs, general, done };
    void read_ended(bool ok, const Outcome* o, const std::string& why);
    void set_why(SurveyRead r, const std::string& why);
    Phase phase_ = Phase::version;
    int frequency_read_ = 0;
    // The first read not yet made, as an index of SurveyRead.
    int next_read_ = 0;
    DetectorReading reading_;
};

// Starts the read `what` on a session core (ClientCore): the one place that
// knows which of the core's commands makes which read.
template <class Core>
void ask_read(Core& core, Command what) {
    switch (what) {
    case Command::version: core.query_version(); break;
    case Command::loop_info: core.query_loop_info(); break;
    case Command::read_loop_pairs: core.read_loop_pairs(); break;
    case Command::read_general: core.read_general(); break;
    default: break;
    }
}
