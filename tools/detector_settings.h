// How the simulated detector behaves: its faults and its loops, as named
// settings. detector_sim reads them from its command line; a test that talks
// to the detector in its own process (ModelPort) sets them by name. One
// parser gives each option its one meaning for both.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// How the detector acknowledges a parameter write (37, 41).
enum class WriteAck : std::uint8_t {
    judged = 0x00,        // 0x00 for a block with a good check value, 0xE1 otherwise
    verify_error = 0xE1,  // always 0xE1, nothing stored
    flash_error = 0xE5,   // always 0xE5, nothing stored
};

struct DetectorSettings {
    // Reports version 24.3.13.2.130.162: a detector of another kind.
    bool incompatible = false;
    // Ignores every command: no answers, no start or stop.
    bool silent = false;
    // Commands, by code, that get no answer; the others are answered.
    std::set<std::uint8_t> no_answer_to;
    // The check value of every frame sent is wrong.
    bool bad_crc = false;
    WriteAck write_ack = WriteAck::judged;
    // Event frames as vehicles pass.
    bool events = true;
    // Seed of the waveforms and the traffic.
    unsigned seed = 1;
    // Loop counts that replace the defaults, by channel (0: no oscillation).
    std::array<std::optional<std::uint16_t>, 8> loop_count{};
    // Each answer to the frequency query varies every non-zero count at
    // random by up to this many percent either way (0: steady).
    double loop_jitter_pct = 0;
    // The first this many requests of a code get no answer, as if the answer
    // were lost on the line; the request itself is acted on (a write is
    // stored).
    std::map<std::uint8_t, int> drop_answers;
};

// One option of the command line that sets a detector setting: its name,
// the name of its value (empty for a flag) and its line of help.
struct DetectorOption {
    const char* name;
    const char* value;
    const char* help;
};

const std::vector<DetectorOption>& detector_options();

// Whether `name` is one of detector_options(), and whether it takes a value.
bool is_detector_option(const std::string& name);
bool detector_option_takes_value(const std::string& name);

// Applies option `name` with `value` (ignored by a flag) to `s`: empty, or
// what is wrong (e.g. "--loop-count gives channel 2 twice").
std::string apply_detector_option(const std::string& name, const std::string& value, DetectorSettings& s);

// Settings from options as detector_sim takes them ({"--loop-count", "3=0",
// "--refuse-e5"}), from the defaults on; what is wrong goes to `error`
// (nothing else is read after it).
DetectorSettings detector_settings(const std::vector<std::string>& args, std::string& error);
