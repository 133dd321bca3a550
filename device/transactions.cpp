#include "device/transactions.h"

void cmd_state_arm(CmdStateTable& t, int slot) { t.at(static_cast<std::size_t>(slot)) = CmdSlot{0, 1, 0}; }

void cmd_state_reset(CmdStateTable& t, int slot) { t.at(static_cast<std::size_t>(slot)) = CmdSlot{}; }
