/*
 * Tracks each request in a slot of table_ and turns the slot's end into an Outcome. A user command
 * first occupies slot_version with its version query, and user_cmd_ remembers which command that
 * slot stands for. record() then files each answer under its slot, and write_outcome() or
 * version_outcome() gives the stored reply or version its meaning, so an answer must be recorded
 * before either is asked.
 */
#include "session/transaction_engine.h"

#include <algorithm>

void TransactionEngine::begin_user_command(std::uint8_t code, std::int32_t limit) {
    arm(slot_version, limit);
    user_cmd_ = code;
}

std::vector<Command> TransactionEngine::end_all() {
    std::vector<Command> ended;
    // The command is looked up before its slot is reset. Slots that are not waiting are reset as
    // well, but add nothing to the list.
    for (const int slot : kPolledSlots) {
        if (waiting(slot)) ended.push_back(command_of_slot(slot));
        cmd_state_reset(table_, slot);
    }
    return ended;
}

// The length is checked before any payload byte is read, and a code with no minimum length is
// ignored.
bool TransactionEngine::record(std::uint8_t code, const std::uint8_t* payload, std::size_t count, int* slot) {
    int unused = -1;
    int& recorded = slot ? *slot : unused;
    recorded = -1;
    const std::size_t need = answer_min_payload(code);
    if (need == 0 || count < need) return false;
    switch (code) {
    case cmd_get_version:
        std::copy(payload, payload + version_.size(), version_.begin());
        recorded = slot_version;
        break;
    case cmd_get_dual_loop_param: recorded = slot_get_dual_loop_param; break;
    case cmd_get_others_param: recorded = slot_get_others_param; break;
    case cmd_get_loop_info: recorded = slot_get_loop_info; break;
    case cmd_ack: {
        // An acknowledgement returns false even when it was recorded, because it carries no data
        // to decode; the caller learns of it through `slot`.
        const AckEffect e = ack_effect(payload[0], payload[1]);
        if (e.slot >= 0) table_[static_cast<std::size_t>(e.slot)].reply = e.reply;
        recorded = e.slot;
        return false;
    }
    default: return false;
    }
    table_[static_cast<std::size_t>(recorded)].reply = 1;
    return true;
}

Command TransactionEngine::command_of_slot(int slot) const {
    switch (slot) {
    case slot_version: return command_of(user_cmd_);
    case slot_get_dual_loop_param: return Command::read_loop_pairs;
    case slot_set_dual_loop_param: return Command::write_loop_pairs;
    case slot_get_others_param: return Command::read_general;
    case slot_set_others_param: return Command::write_general;
    case slot_wave_start: return Command::wave_start;
    case slot_wave_stop: return Command::wave_stop;
    case slot_get_loop_info: return Command::loop_info;
    default: return Command::other;
    }
}

Command TransactionEngine::command_of_frame(std::uint8_t code) const {
    // The version code alone does not tell which command is running, so user_cmd_ decides.
    return code == cmd_get_version ? command_of(user_cmd_) : command_of(code);
}

Outcome TransactionEngine::write_outcome(int slot, std::int32_t reply) const {
    // For example, reply 1 gives ok with no status, and reply 3 gives refused_by_detector with
    // detector_status 3.
    Outcome o{command_of_slot(slot), reply == 1 ? Result::ok : Result::refused_by_detector};
    // A refusal's reply is the detector's status byte.
    if (reply != 1) o.detector_status = static_cast<std::uint8_t>(reply);
    return o;
}

Outcome TransactionEngine::version_outcome() const {
    Outcome o{command_of(user_cmd_), version_is_compatible(version_) ? Result::ok : Result::incompatible_version};
    // The version goes along even when it is incompatible, so that DetectorCheck can still report
    // its number.
    o.data = version_;
    return o;
}
