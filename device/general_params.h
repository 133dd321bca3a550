// General detector parameters: one 32-byte block, read with code 40 and
// written with code 41.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kGeneralBlockBytes = 32;
// A read answer is decoded from bytes 0 to 20.
inline constexpr std::size_t kGeneralAnswerBytes = 21;
inline constexpr std::size_t kGeneralWritePayload = kGeneralBlockBytes + 3;

// Item range of a drop-down list: items are "first" .. "last", one per value.
struct ListRange {
    int first;
    int last;
    int start;  // selected at start, and the fallback for an out-of-range byte
    bool contains(int v) const { return v >= first && v <= last; }
    int index_of(int v) const { return v - first; }
};

inline constexpr ListRange kOutputDelayRange{0, 100, 2};
inline constexpr ListRange kPulseWidthRange{0, 10, 1};
inline constexpr ListRange kOffsetRange{5, 100, 20};
inline constexpr ListRange kRangeRange{5, 50, 12};
inline constexpr ListRange kAmplitudeRange{2, 20, 5};
inline constexpr ListRange kRatioRange{5, 15, 8};
inline constexpr ListRange kLeaveIntervalRange{0, 50, 2};

// What the general-parameter panel shows; defaults are the start selections.
struct GeneralParams {
    bool speeding = false;       // CheckBox12
    bool contact_nc = false;     // "NC " rather than "NO "
    int output_delay = 2;        // ComboBox7
    bool rs485 = true;           // "Enable " rather than "Disable "
    int offset = 20;             // ComboBox9
    bool dual_loops = false;     // "Dual loops " rather than "Single loop"
    int pulse_width = 1;         // ComboBox8
    bool combinational = false;  // "Combinational " rather than "Normal "
    int leave_interval = 2;      // ComboBox5
    int range = 12;              // ComboBox10
    int amplitude = 5;           // ComboBox11
    int ratio = 8;               // ComboBox12
};

// Reads bytes 0..20 of a read answer. Two-state bytes read anything but 0 as
// the second state; list values outside their range read as the start value.
GeneralParams general_from_answer(const std::uint8_t* payload);

// The 32-byte block with its fixed bytes.
std::array<std::uint8_t, kGeneralBlockBytes> pack_others_block(const GeneralParams& p);

// The 35-byte write payload: 0x00, block, block check value.
std::array<std::uint8_t, kGeneralWritePayload> others_write_payload(const GeneralParams& p);
