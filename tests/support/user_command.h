// A user command of the parameter tab by its code (17, 36, 37, 40, 41, 51),
// for tests that go through them in tables: the core's command for it, with
// the panels' input where it writes (the window's start values unless
// given).
#pragma once

#include <cstdint>

#include "device/transactions.h"
#include "session/client_core.h"
#include "session/param_pages.h"

inline void start_user_command(ClientCore& core, std::uint8_t code,
                               const LoopPairInput& loops = loop_pair_form(loop_pairs_at_start()),
                               const GeneralParams& general = {}) {
    switch (code) {
    case cmd_get_version: core.query_version(); break;
    case cmd_get_loop_info: core.query_loop_info(); break;
    case cmd_get_dual_loop_param: core.read_loop_pairs(); break;
    case cmd_set_dual_loop_param: core.write_loop_pairs(loops); break;
    case cmd_get_others_param: core.read_general(); break;
    case cmd_set_others_param: core.write_general(general); break;
    default: break;
    }
}
