// Command codes and the transaction table of the command channel.
#pragma once

#include <array>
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

struct CmdSlot {
    std::int32_t reply = 0;
    std::int32_t pending = 0;
    std::int32_t ticks = 0;
};

using CmdStateTable = std::array<CmdSlot, 22>;
using DeviceVersion = std::array<std::uint8_t, 6>;

void cmd_state_arm(CmdStateTable& t, int slot);
void cmd_state_reset(CmdStateTable& t, int slot);
