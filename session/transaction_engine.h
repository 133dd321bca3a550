// The command transactions of a session: the slot table, the user command
// waiting behind its version query, the answers recorded as they arrive,
// and the outcome each slot's end means. No port, no view: the session
// sends, polls and shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/transactions.h"
#include "session/outcome.h"

class TransactionEngine {
public:
    // A user command starts with its version query. `limit`: the ticks a
    // request may wait (see CmdSlot).
    void begin_user_command(std::uint8_t code, std::int32_t limit = kTimeoutTicks);
    // Arms `slot`: its request goes next.
    void arm(int slot, std::int32_t limit = kTimeoutTicks) { cmd_state_arm(table_, slot, limit); }
    // Forgets `slot` without an outcome (a stop nobody waits for any more).
    void forget(int slot) { cmd_state_reset(table_, slot); }
    // Ends every waiting transaction; the commands that were waiting.
    std::vector<Command> end_all();

    // A complete command frame with a good check value: the answer is
    // recorded in its slot. True for an answer whose data the session
    // decodes (version, parameter blocks, frequencies); an answer shorter
    // than its decoder reads is dropped as a whole, and the waiting
    // transaction then ends in its time-out. `slot` is set to the slot the
    // answer was recorded in (-1: none).
    bool record(std::uint8_t code, const std::uint8_t* payload, std::size_t count, int* slot = nullptr);

    // One poll visit of `slot` (see cmd_state_visit).
    SlotVisit visit(int slot) { return cmd_state_visit(table_, slot); }
    // The command `slot` belongs to: the user command for the version slot.
    Command command_of_slot(int slot) const;
    // The command of a frame with `code` (the user command for a version
    // query it waits behind).
    Command command_of_frame(std::uint8_t code) const;
    // What a completed write slot's reply means.
    Outcome write_outcome(int slot, std::int32_t reply) const;
    // What the version answer means for the user command behind it.
    Outcome version_outcome() const;

    bool any_waiting() const { return cmd_state_any_pending(table_); }
    bool waiting(int slot) const { return table_.at(static_cast<std::size_t>(slot)).pending != 0; }
    // The reply recorded in `slot` and not yet acted on (0: none).
    std::int32_t reply(int slot) const { return table_.at(static_cast<std::size_t>(slot)).reply; }
    std::uint8_t user_command() const { return user_cmd_; }
    const CmdStateTable& table() const { return table_; }
    const DeviceVersion& device_version() const { return version_; }

private:
    CmdStateTable table_{};
    std::uint8_t user_cmd_ = 0;
    DeviceVersion version_{};
};
