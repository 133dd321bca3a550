#include "session/write_guard.h"

#include <QStringList>

namespace {

const char* const kPairNames[kLoopPairs] = {"L1+L2", "L3+L4", "L5+L6", "L7+L8"};
const char* const kLoopFieldNames[kLoopFields] = {"front loop length (dm)", "rear loop length (dm)",
                                                  "loop distance (dm)", "speeding threshold (km/h)"};

void add_if_changed(std::vector<FieldChange>& out, std::string name, int detector, int wanted) {
    if (detector != wanted) out.push_back({std::move(name), std::to_string(detector), std::to_string(wanted)});
}

void add_if_changed(std::vector<FieldChange>& out, std::string name, bool detector, bool wanted, const char* off,
                    const char* on) {
    if (detector != wanted) out.push_back({std::move(name), detector ? on : off, wanted ? on : off});
}

int index_of(ParamPanel p) { return p == ParamPanel::loop_pairs ? 0 : 1; }

}  // namespace

std::vector<FieldChange> loop_pair_changes(const LoopPairs& detector, const LoopPairs& wanted) {
    std::vector<FieldChange> out;
    for (int g = 0; g < kLoopPairs; ++g) {
        const std::string pair = std::string(kPairNames[g]) + " ";
        add_if_changed(out, pair + "direction", detector[g].direction, wanted[g].direction);
        add_if_changed(out, pair + "lane", detector[g].lane, wanted[g].lane);
        for (int f = 0; f < kLoopFields; ++f)
            add_if_changed(out, pair + kLoopFieldNames[f], detector[g].values[f], wanted[g].values[f]);
    }
    return out;
}

std::vector<FieldChange> general_changes(const GeneralParams& d, const GeneralParams& w) {
    std::vector<FieldChange> out;
    add_if_changed(out, "Output delay time (x10 ms)", d.output_delay, w.output_delay);
    add_if_changed(out, "Pulse width", d.pulse_width, w.pulse_width);
    add_if_changed(out, "Offset", d.offset, w.offset);
    add_if_changed(out, "Range", d.range, w.range);
    add_if_changed(out, "Amplitude", d.amplitude, w.amplitude);
    add_if_changed(out, "Ratio", d.ratio, w.ratio);
    add_if_changed(out, "Output setting", d.contact_nc, w.contact_nc, "NO", "NC");
    add_if_changed(out, "Presence output mode", d.combinational, w.combinational, "Normal", "Combinational");
    add_if_changed(out, "Leave interval time (x10 ms)", d.leave_interval, w.leave_interval);
    add_if_changed(out, "Loop mode", d.dual_loops, w.dual_loops, "Single loop", "Dual loops");
    add_if_changed(out, "Speeding detection", d.speeding, w.speeding, "off", "on");
    // Not on show, but written all the same: the user must hear of it.
    add_if_changed(out, "RS485 data output", d.rs485, w.rs485, "Disable", "Enable");
    return out;
}

QString overwrite_question(const std::vector<FieldChange>& changes) {
    QStringList lines;
    lines << QStringLiteral("These values were not read from the detector. Writing changes:");
    lines << QString();
    for (const FieldChange& c : changes)
        lines << QString::fromStdString(c.name) + QStringLiteral(": ") + QString::fromStdString(c.detector) +
                     QStringLiteral(" \u2192 ") + QString::fromStdString(c.wanted);
    lines << QString();
    lines << QStringLiteral("Write them to the detector?");
    return lines.join(QLatin1Char('\n'));
}

void WriteGuard::new_connection() {
    read_[0] = read_[1] = false;
    check_ = Check::none;
}

void WriteGuard::panel_read(ParamPanel p) { read_[index_of(p)] = true; }

bool WriteGuard::was_read(ParamPanel p) const { return read_[index_of(p)]; }

void WriteGuard::start_check(ParamPanel p) {
    checked_ = p;
    check_ = Check::waiting;
}

void WriteGuard::drop_check() { check_ = Check::none; }

bool WriteGuard::keep(const LoopPairs& detector) {
    if (check_ == Check::none || checked_ != ParamPanel::loop_pairs) return false;
    detector_pairs_ = detector;
    check_ = Check::answered;
    return true;
}

bool WriteGuard::keep(const GeneralParams& detector) {
    if (check_ == Check::none || checked_ != ParamPanel::general) return false;
    detector_general_ = detector;
    check_ = Check::answered;
    return true;
}

bool WriteGuard::take_answer(ParamPanel p) {
    if (check_ != Check::answered || checked_ != p) return false;
    check_ = Check::none;
    return true;
}
