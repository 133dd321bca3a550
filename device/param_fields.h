// Every parameter field the user sees, one entry each: the label the window
// shows it under, the key it has in loopctl's JSON, the values it takes and
// its unit. The window's captions, the overwrite question, the invalid-edit
// message and loopctl's files and table all read these entries, so a field
// is named in one place.
#pragma once

#include <array>
#include <string>

#include "device/general_params.h"
#include "device/loop_params.h"

// The window's name of each loop pair, L1+L2 first.
inline constexpr std::array<const char*, kLoopPairs> kPairNames = {"L1+L2", "L3+L4", "L5+L6", "L7+L8"};

// How a field is set: a list of numbers, one of two buttons, a tick box, or
// an edit that takes a whole number.
enum class FieldKind { list, choice, tick, edit };

// One row of a loop-pair group box. Rows 0 and 1 are the direction and lane
// lists, rows 2 to 5 the edits (LoopPair::values in this order).
struct LoopField {
    const char* label;  // the window's caption, without its padding
    const char* key;    // JSON key
    FieldKind kind;
    ListRange range;    // lists: the items; edits: the values an edit takes
    const char* unit;   // empty: none
    // What the invalid-edit message names, and the caption's hint where it
    // has one.
    const char* noun;
    bool hinted;
};

// The edits take 1 to 255 (see loop_edit_value); the start values differ per
// row and live in LoopPair.
inline constexpr std::array<LoopField, 6> kLoopFieldTable = {{
    {"Direction NO.", "direction_no", FieldKind::list, kDirectionRange, "", "direction", false},
    {"Lane NO.", "lane_no", FieldKind::list, kLaneRange, "", "lane", false},
    {"Front loop-len", "front_loop_len_dm", FieldKind::edit, {1, 255, 10}, "dm", "front loop length", true},
    {"Rear loop-len", "rear_loop_len_dm", FieldKind::edit, {1, 255, 10}, "dm", "rear loop length", true},
    {"Loop distance", "loop_distance_dm", FieldKind::edit, {1, 255, 50}, "dm", "loop distance", false},
    {"Speeding-th", "speeding_th_kmh", FieldKind::edit, {1, 255, 120}, "km/h", "speeding threshold", true},
}};

// The value of `row` in a pair.
int loop_field_value(const LoopPair& p, int row);

// One general parameter, in the order of the panel (and of the overwrite
// question).
struct GeneralField {
    const char* label;  // the window's caption or group title
    const char* key;    // JSON key
    FieldKind kind;
    const ListRange* range;      // list
    int GeneralParams::*number;  // list
    bool GeneralParams::*flag;   // choice, tick
    const char* off;             // choice: the first button's caption; tick: unticked
    const char* on;              // choice: the second button's caption; tick: ticked
    const char* unit;            // empty: none
};

inline constexpr std::array<GeneralField, 12> kGeneralFieldTable = {{
    {"Output Delay Time", "output_delay_time_x10ms", FieldKind::list, &kOutputDelayRange, &GeneralParams::output_delay,
     nullptr, nullptr, nullptr, "x10ms"},
    {"Pulse Width", "pulse_width", FieldKind::list, &kPulseWidthRange, &GeneralParams::pulse_width, nullptr, nullptr,
     nullptr, ""},
    {"Offset", "offset", FieldKind::list, &kOffsetRange, &GeneralParams::offset, nullptr, nullptr, nullptr, ""},
    {"Range", "range", FieldKind::list, &kRangeRange, &GeneralParams::range, nullptr, nullptr, nullptr, ""},
    {"Amplitude", "amplitude", FieldKind::list, &kAmplitudeRange, &GeneralParams::amplitude, nullptr, nullptr, nullptr,
     ""},
    {"Ratio", "ratio", FieldKind::list, &kRatioRange, &GeneralParams::ratio, nullptr, nullptr, nullptr, ""},
    {"Output setting", "output_setting", FieldKind::choice, nullptr, nullptr, &GeneralParams::contact_nc, "NO", "NC",
     ""},
    {"Presence output mode", "presence_output_mode", FieldKind::choice, nullptr, nullptr,
     &GeneralParams::combinational, "Normal", "Combinational", ""},
    {"Leave Interval Time", "leave_interval_time_x10ms", FieldKind::list, &kLeaveIntervalRange,
     &GeneralParams::leave_interval, nullptr, nullptr, nullptr, "x10ms"},
    {"Loop mode", "loop_mode", FieldKind::choice, nullptr, nullptr, &GeneralParams::dual_loops, "Single loop",
     "Dual loops", ""},
    {"Speeding detection", "speeding_detection", FieldKind::tick, nullptr, nullptr, &GeneralParams::speeding, "off",
     "on", ""},
    {"RS485 data output", "rs485_data_output", FieldKind::choice, nullptr, nullptr, &GeneralParams::rs485, "Disable",
     "Enable", ""},
}};

// The general fields by name, for the window's captions.
enum class GeneralFieldId {
    output_delay, pulse_width, offset, range, amplitude, ratio, output_setting, presence_mode, leave_interval,
    loop_mode, speeding, rs485
};
inline constexpr const GeneralField& general_field(GeneralFieldId id) {
    return kGeneralFieldTable[static_cast<std::size_t>(id)];
}

// The label with its unit in brackets after it (where it has one): how
// tables and questions name a field out of its panel.
std::string field_title(const char* label, const char* unit);
inline std::string field_title(const LoopField& f) { return field_title(f.label, f.unit); }
inline std::string field_title(const GeneralField& f) { return field_title(f.label, f.unit); }

// The value of a general field as its control names it: the number of a
// list, the caption of a choice or tick.
std::string general_field_text(const GeneralField& f, const GeneralParams& p);
