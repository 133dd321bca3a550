/*
 * Lists the fields where a detector's values differ from the wanted ones, and keeps a read flag
 * per panel. Beside the flags runs a single check: start_check sets it waiting, keep marks it
 * answered, take_answer clears it. None of the three touches the flags, so a checked panel still
 * counts as unread.
 */
#include "session/write_guard.h"

#include "device/param_fields.h"

namespace {

int index_of(ParamPanel p) { return p == ParamPanel::loop_pairs ? 0 : 1; }

}  // namespace

std::vector<FieldChange> loop_pair_changes(const LoopPairs& detector, const LoopPairs& wanted) {
    std::vector<FieldChange> out;
    for (int g = 0; g < kLoopPairs; ++g)
        for (std::size_t r = 0; r < kLoopFieldTable.size(); ++r) {
            const int d = loop_field_value(detector[g], static_cast<int>(r));
            const int w = loop_field_value(wanted[g], static_cast<int>(r));
            if (d != w)
                out.push_back({std::string(kPairNames[static_cast<std::size_t>(g)]) + " " +
                                   field_title(kLoopFieldTable[r]),
                               std::to_string(d), std::to_string(w)});
        }
    return out;
}

std::vector<FieldChange> general_changes(const GeneralParams& d, const GeneralParams& w) {
    // RS485 is not on show, but written all the same: the user must hear of
    // it like any other field.
    std::vector<FieldChange> out;
    for (const GeneralField& f : kGeneralFieldTable) {
        const std::string before = general_field_text(f, d);
        const std::string after = general_field_text(f, w);
        // Compares the texts, so two values that read alike give no entry.
        if (before != after) out.push_back({field_title(f), before, after});
    }
    return out;
}

void WriteGuard::new_connection() {
    read_[0] = read_[1] = false;
    // A check left over from the old connection would take the new detector's first answer for
    // that panel.
    check_ = Check::none;
}

void WriteGuard::panel_read(ParamPanel p) { read_[index_of(p)] = true; }

bool WriteGuard::was_read(ParamPanel p) const { return read_[index_of(p)]; }

void WriteGuard::start_check(ParamPanel p) {
    checked_ = p;
    check_ = Check::waiting;
}

void WriteGuard::drop_check() { check_ = Check::none; }

bool WriteGuard::keep(ParamPanel p) {
    // An answered check passes too, so a repeated answer is also kept from the panel.
    if (check_ == Check::none || checked_ != p) return false;
    check_ = Check::answered;
    return true;
}

bool WriteGuard::take_answer(ParamPanel p) {
    // Asking too early changes nothing: the check goes on waiting.
    if (check_ != Check::answered || checked_ != p) return false;
    check_ = Check::none;
    return true;
}
