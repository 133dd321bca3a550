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

#include <QString>
#include <string>
#include <vector>

#include "device/general_params.h"
#include "device/loop_params.h"

enum class ParamPanel { loop_pairs, general };

// One field a write would change.
struct FieldChange {
    std::string name;
    std::string detector;
    std::string wanted;
    bool operator==(const FieldChange&) const = default;
};

// Fields that differ, in panel order, named after the window's labels.
std::vector<FieldChange> loop_pair_changes(const LoopPairs& detector, const LoopPairs& wanted);
std::vector<FieldChange> general_changes(const GeneralParams& detector, const GeneralParams& wanted);

// The Yes/No question: one line per field, "name: detector value → new value".
QString overwrite_question(const std::vector<FieldChange>& changes);

class WriteGuard {
public:
    // A connection was opened: nothing shown has been read from it.
    void new_connection();
    // A read answer was shown in the panel.
    void panel_read(ParamPanel p);
    bool was_read(ParamPanel p) const;

    // A write of an unread panel starts its read; the answer is kept here
    // instead of being shown, so the panel keeps what the user set.
    void start_check(ParamPanel p);
    // Any other command drops a check that is still waiting.
    void drop_check();
    // Decoded answers: true when a check took the values (then they are
    // not to be shown).
    bool keep(const LoopPairs& detector);
    bool keep(const GeneralParams& detector);
    // True once: the check of `p` has its answer; the answer stays readable
    // below until the next check.
    bool take_answer(ParamPanel p);

    const LoopPairs& detector_pairs() const { return detector_pairs_; }
    const GeneralParams& detector_general() const { return detector_general_; }

private:
    enum class Check { none, waiting, answered };
    bool read_[2] = {false, false};
    ParamPanel checked_ = ParamPanel::loop_pairs;
    Check check_ = Check::none;
    LoopPairs detector_pairs_{};
    GeneralParams detector_general_{};
};
