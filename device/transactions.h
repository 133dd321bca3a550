// Command codes and the transaction table of the command channel.
//
// A user command runs as a version query first; the 100 ms poll turns what
// the receive path recorded into completions, time-outs and second steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum CmdCode : std::uint8_t {
    cmd_get_version = 17,
    cmd_get_dual_loop_param = 36,
    cmd_set_dual_loop_param = 37,
    cmd_get_others_param = 40,
    cmd_set_others_param = 41,
    cmd_get_loop_info = 51,
    cmd_wave_start = 80,
    cmd_wave_stop = 81,
    cmd_ack = 172,
};

// Acknowledgement status bytes.
enum AckStatus : std::uint8_t {
    ack_ok = 0x00,
    ack_verify_error = 0xE1,
    ack_flash_error = 0xE5,
};

enum CmdSlotIndex : int {
    slot_get_dual_loop_param = 1,
    slot_set_dual_loop_param = 2,
    slot_version = 5,
    slot_get_others_param = 6,
    slot_set_others_param = 7,
    slot_wave_start = 12,
    slot_wave_stop = 13,
    slot_get_loop_info = 15,
};

// The order in which the poll visits the slots in use.
inline constexpr std::array<int, 8> kPolledSlots = {
    slot_get_dual_loop_param, slot_set_dual_loop_param, slot_version,   slot_get_others_param,
    slot_set_others_param,    slot_wave_start,          slot_wave_stop, slot_get_loop_info,
};

// A waiting slot times out on the visit that counts this many ticks (its
// limit): the serial line's 2 s. A slot armed with another limit (a detector
// on the network) waits that many instead.
inline constexpr std::int32_t kTimeoutTicks = 20;

struct CmdSlot {
    std::int32_t reply = 0;
    std::int32_t pending = 0;
    std::int32_t ticks = 0;
    std::int32_t limit = kTimeoutTicks;
};

using CmdStateTable = std::array<CmdSlot, 22>;
using DeviceVersion = std::array<std::uint8_t, 6>;

void cmd_state_arm(CmdStateTable& t, int slot, std::int32_t limit = kTimeoutTicks);
void cmd_state_reset(CmdStateTable& t, int slot);
// Whether any slot waits for its answer (the poll has work).
bool cmd_state_any_pending(const CmdStateTable& t);

// Whether `reply` ends the transaction of `slot` (1 for every slot; the two
// write slots also end on the verify and flash error statuses).
bool reply_completes(int slot, std::int32_t reply);

enum class SlotOutcome {
    idle,       // not waiting: nothing happened
    waiting,    // counted one more tick
    completed,  // reply recorded; `reply` tells which
    timed_out,  // the limit's tick without a completing reply
};

struct SlotVisit {
    SlotOutcome outcome = SlotOutcome::idle;
    std::int32_t reply = 0;
};

// One poll visit of a slot. A recorded reply is acted on before the tick is
// counted, so an answer that came in just before the last count still
// completes the transaction instead of being wiped by the time-out. The slot
// is reset before returning on completion and on time-out, so that a box the
// caller shows afterwards (during which the poll may run again) reports it
// only once.
SlotVisit cmd_state_visit(CmdStateTable& t, int slot);

// The slot an acknowledgement (payload byte 0 = acknowledged code, byte 1 =
// status) completes and the reply it records; slot -1 when it counts for
// nothing (unknown code, or an error status for waveform start/stop).
struct AckEffect {
    int slot = -1;
    std::int32_t reply = 0;
};
AckEffect ack_effect(std::uint8_t acked_code, std::uint8_t status);

// Least number of payload bytes each answer's decoder reads; a shorter
// answer is ignored as a whole. 0 for codes that are not decoded.
std::size_t answer_min_payload(std::uint8_t code);

// Whether the detector is of the kind this client serves.
bool version_is_compatible(const DeviceVersion& v);
