/*
 * Decides whether a decoded answer belongs to a panel or to a pending write check, and lists what
 * a write would change. One check exists at a time, shared by both panels: start_check() sets it
 * waiting, keep() marks it answered, and take_answer() hands it over once and clears it.
 */
#include "session/write_guard.h"

#include "device/param_set.h"

namespace {

int index_of(ParamPanel p) { return p == ParamPanel::loop_pairs ? 0 : 1; }

std::vector<FieldChange> field_changes(const ParamSet& detector, const ParamSet& wanted) {
    std::vector<FieldChange> out;
    // The detector's set comes first, so `from` is the value it holds now and `to` the one the
    // write would bring.
    for (const ParamChange& c : param_changes(detector, wanted))
        out.push_back({c.from.id.title(), c.from.text(), c.to.text()});
    return out;
}

}  // namespace

std::vector<FieldChange> loop_pair_changes(const LoopPairs& detector, const LoopPairs& wanted) {
    return field_changes(ParamSet::of(detector), ParamSet::of(wanted));
}

std::vector<FieldChange> general_changes(const GeneralParams& detector, const GeneralParams& wanted) {
    // RS485 is not on show, but written all the same: the user must hear of
    // it like any other field.
    return field_changes(ParamSet::of(detector), ParamSet::of(wanted));
}

void WriteGuard::new_connection() {
    // The check goes too, or an answer from the new detector could complete a write begun on the
    // old one.
    read_[0] = read_[1] = false;
    check_ = Check::none;
}

void WriteGuard::panel_read(ParamPanel p) { read_[index_of(p)] = true; }

bool WriteGuard::was_read(ParamPanel p) const { return read_[index_of(p)]; }

void WriteGuard::start_check(ParamPanel p) {
    // Replaces a check of the other panel, whose answer keep() then no longer takes.
    checked_ = p;
    check_ = Check::waiting;
}

void WriteGuard::drop_check() { check_ = Check::none; }

bool WriteGuard::keep(ParamPanel p) {
    if (check_ == Check::none || checked_ != p) return false;
    check_ = Check::answered;
    return true;
}

bool WriteGuard::take_answer(ParamPanel p) {
    if (check_ != Check::answered || checked_ != p) return false;
    check_ = Check::none;
    return true;
}
