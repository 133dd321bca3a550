// "Write Parameters" on a panel whose values were never read from the
// detector would overwrite the detector with whatever the panel happens to
// show (its start values, or another detector's). The guard remembers, per
// panel, whether the panel shows what this detector holds; when it does
// not, the write reads the detector first, and the user is asked about
// every field the write would change.
//
// Connected means a new detector may be on the line: every connection
// starts with nothing read.
#pragma once

#include <string>
#include <vector>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "session/outcome.h"

enum class ParamPanel { loop_pairs, general };

// Fields that differ, in panel order, named after the window's labels.
std::vector<FieldChange> loop_pair_changes(const LoopPairs& detector, const LoopPairs& wanted);
std::vector<FieldChange> general_changes(const GeneralParams& detector, const GeneralParams& wanted);

class WriteGuard {
public:
    // A connection was opened: nothing shown has been read from it.
    void new_connection();
    // A read answer was shown in the panel.
    void panel_read(ParamPanel p);
    bool was_read(ParamPanel p) const;

    // A write of an unread panel starts its read; the answer goes to the
    // check instead of the panel, so the panel keeps what the user set.
    void start_check(ParamPanel p);
    // Any other command drops a check that is still waiting.
    void drop_check();
    // A decoded answer of `p`: true when a check took it (then it is not to
    // be shown).
    bool keep(ParamPanel p);
    // True once: the check of `p` has its answer.
    bool take_answer(ParamPanel p);

private:
    enum class Check { none, waiting, answered };
    bool read_[2] = {false, false};
    ParamPanel checked_ = ParamPanel::loop_pairs;
    Check check_ = Check::none;
};
