/*
 * Carries a command slot from armed to completed or timed out, with all state in the table the
 * caller passes in. ack_effect turns a received status into a slot and a reply; once that reply
 * stands in the table, cmd_state_visit ends the wait if reply_completes accepts it, or else counts
 * a tick. at() throws for a slot outside 0 to 21.
 */
#include "device/transactions.h"

void cmd_state_arm(CmdStateTable& t, int slot, std::int32_t limit) {
    t.at(static_cast<std::size_t>(slot)) = CmdSlot{0, 1, 0, limit};
}

void cmd_state_reset(CmdStateTable& t, int slot) { t.at(static_cast<std::size_t>(slot)) = CmdSlot{}; }

bool cmd_state_any_pending(const CmdStateTable& t) {
    for (const CmdSlot& s : t)
        if (s.pending != 0) return true;
    return false;
}

bool reply_completes(int slot, std::int32_t reply) {
    if (reply == 1) return true;
    const bool write_slot = slot == slot_set_dual_loop_param || slot == slot_set_others_param;
    return write_slot && (reply == ack_verify_error || reply == ack_flash_error);
}

SlotVisit cmd_state_visit(CmdStateTable& t, int slot) {
    CmdSlot& s = t.at(static_cast<std::size_t>(slot));
    if (s.pending != 1) return {};
    if (reply_completes(slot, s.reply)) {
        // Copied first, since s refers to the slot that the reset overwrites.
        const std::int32_t reply = s.reply;
        cmd_state_reset(t, slot);
        return {SlotOutcome::completed, reply};
    }
    ++s.ticks;
    // With a limit of 20, visits 1 to 19 report waiting and visit 20 times out.
    if (s.ticks >= s.limit) {
        cmd_state_reset(t, slot);
        return {SlotOutcome::timed_out, 0};
    }
    return {SlotOutcome::waiting, 0};
}

AckEffect ack_effect(std::uint8_t acked_code, std::uint8_t status) {
    switch (acked_code) {
    case cmd_set_dual_loop_param:
    case cmd_set_others_param: {
        const int slot = acked_code == cmd_set_dual_loop_param ? slot_set_dual_loop_param : slot_set_others_param;
        // Status 0 is recorded as 1, because a reply of 0 means that nothing has come yet.
        if (status == ack_ok) return {slot, 1};
        if (status == ack_verify_error || status == ack_flash_error) return {slot, status};
        return {};
    }
    case cmd_wave_start:
        return status == ack_ok ? AckEffect{slot_wave_start, 1} : AckEffect{};
    case cmd_wave_stop:
        return status == ack_ok ? AckEffect{slot_wave_stop, 1} : AckEffect{};
    default:
        return {};
    }
}

std::size_t answer_min_payload(std::uint8_t code) {
    switch (code) {
    case cmd_get_version: return 6;
    case cmd_get_dual_loop_param: return 24;
    case cmd_get_others_param: return 21;  // bytes 0..20 are read
    case cmd_get_loop_info: return 16;
    case cmd_ack: return 2;
    default: return 0;
    }
}

bool version_is_compatible(const DeviceVersion& v) {
    const bool new_enough = v[0] > 24 || (v[0] == 24 && v[1] > 3);
    const std::uint8_t hw = v[2];
    const bool board = hw <= 3 || (hw >= 13 && hw <= 15) || (hw >= 26 && hw <= 28);
    // 24.5.13.2.130.162 passes: 130 is 0x82, which has the top bit set, and 162 is 0xA2.
    return new_enough && board && v[3] == 2 && (v[4] & 0x80) != 0 && v[5] == 0xA2;
}
