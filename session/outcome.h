// How a command of the session ended. Every user command, waveform start
// or stop, connection attempt and waveform file write ends in exactly one
// Outcome; the core tells it through ClientCore::command_ended, and the
// front ends show what they make of it. A front end decides on the result, never
// on a text: the window's texts come from outcome_box() (outcome_text.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "device/transactions.h"
#include "link/open_error.h"

// What was asked.
enum class Command : std::uint8_t {
    connect,           // open the selected port
    version,           // read the firmware version
    loop_info,         // read the loop frequencies
    read_loop_pairs,
    write_loop_pairs,
    read_general,
    write_general,
    wave_start,
    wave_stop,
    save_now,          // write the samples kept for "save now"
    autosave,          // write a snapshot of the full history
    other,             // a frame sent by hand
};

// How it ended.
enum class Result : std::uint8_t {
    ok,
    timed_out,                // no answer within the time-out
    incompatible_version,     // the detector is of another kind (data: its version)
    refused_by_detector,      // `detector_status` holds the status byte
    refused_while_streaming,  // the detector streams waveforms
    not_connected,
    send_failed,              // the port took only part of the frame
    port_lost,                // the port went away while it waited
    bad_port_name,            // the name cannot be a serial port
    open_failed,              // `data` holds the port's OpenError
    cancelled,                // a connect under way given up (a disconnect, a port change)
    invalid_input,            // `field` is the loop-pair edit that was rejected
    not_confirmed,            // the user answered No to the overwrite question
    file_error,               // `detail` holds the file's reason
    nothing_to_save,          // "save now" with no sample kept
    // Not an end: a write of a panel not read in this connection would
    // change `changes`. Told through ClientCore::confirmation_needed; the
    // front end answers with confirm_write() or cancel_write(), and the
    // command ends after that.
    needs_confirmation,
};

// One field a write would change, named as the overwrite question names it.
struct FieldChange {
    std::string name;
    std::string detector;
    std::string wanted;
    bool operator==(const FieldChange&) const = default;
};

using LoopFrequencies = std::array<std::int32_t, 8>;

// What a successful read returns; also the version an incompatible
// detector reported, and why a port did not open.
using OutcomeData =
    std::variant<std::monostate, DeviceVersion, LoopFrequencies, LoopPairs, GeneralParams, OpenError>;

struct Outcome {
    Outcome() = default;
    Outcome(Command c, Result r) : command(c), result(r) {}

    Command command = Command::other;
    Result result = Result::ok;
    std::uint8_t detector_status = 0;
    int field = -1;
    std::string detail;
    OutcomeData data;
    std::vector<FieldChange> changes;

    bool ok() const { return result == Result::ok; }
    // The data of type T, or null.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&data);
    }
};

// The command a user command code (cmd_get_version ... cmd_wave_stop)
// starts; Command::other for any other code.
Command command_of(std::uint8_t code);

// Short English names, for logs and tools ("timed_out", "write_general").
const char* result_name(Result r);
const char* command_name(Command c);
