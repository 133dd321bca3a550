// The detector's parameters as named fields: the JSON form of `params get`
// and `params set`, the readable table, and the check of a parameter file
// against the window's rules before anything is sent.
//
// Field names follow the window's labels, with the unit in the name:
//   loop_pairs.<L1+L2|L3+L4|L5+L6|L7+L8>.{direction_no, lane_no,
//     front_loop_len_dm, rear_loop_len_dm, loop_distance_dm, speeding_th_kmh}
//   general.{output_delay_time_x10ms, pulse_width, offset, range, amplitude,
//     ratio, output_setting ("NO"/"NC"), presence_output_mode
//     ("Normal"/"Combinational"), leave_interval_time_x10ms, loop_mode
//     ("Single loop"/"Dual loops"), speeding_detection (true/false),
//     rs485_data_output ("Disable"/"Enable")}
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>
#include <string>

#include "device/param_set.h"

// Both blocks as a JSON object {"loop_pairs": {...}, "general": {...}}.
QJsonObject params_to_json(const LoopPairs& pairs, const GeneralParams& general);

// The readable table of both blocks.
std::string params_table(const LoopPairs& pairs, const GeneralParams& general);

// A parameter file that passed the checks. Either block may be left out,
// and within a block any field: what is left out keeps what the detector
// holds.
struct ParamsFile {
    // Every field the file names.
    ParamSet fields;
    // The RS485 setting is not the user's to change in the window; a file may
    // carry it (a `params get` output does), but it is not written.
    bool rs485_ignored = false;
    // The fields a write changes: all but RS485.
    ParamSet written() const;
};

// Reads and checks a parameter file. On the first invalid field (or an
// unknown one) returns the error: "<path>: <message>", with the window's
// message for the loop-pair edits. A key given twice in one object, at any
// level, is refused with both lines ("line 3: general.offset is given twice
// (first on line 2)"), since the reader would keep only the last.
std::optional<ParamsFile> parse_params_file(const QByteArray& json, std::string& error);

// The file's written fields against what the detector holds now: one line
// per field ("= path value" or "! path: file X, detector Y"); `differ`
// counts the mismatches.
std::string params_diff(const ParamsFile& file, const LoopPairs& pairs, const GeneralParams& general, int& differ);

// What writing the file would change: one line per differing field,
// "path: detector value → file value"; `changes` counts them.
std::string params_changes(const ParamsFile& file, const LoopPairs& pairs, const GeneralParams& general,
                           int& changes);
