/*
 * Translates the detector's command codes into the session's Command values, and Command and
 * Result values into fixed names. Each function is a plain switch without state, so the result
 * depends on the argument alone. The names are string literals: callers may keep the pointer and
 * must not free it.
 */
#include "session/outcome.h"

// Connect, save_now and autosave never come out of here, because no command code stands for them.
// A code without a case becomes Command::other instead of an error, so a frame sent by hand with a
// known code is reported as that command.
Command command_of(std::uint8_t code) {
    switch (code) {
    case cmd_get_version: return Command::version;
    case cmd_get_loop_info: return Command::loop_info;
    case cmd_get_dual_loop_param: return Command::read_loop_pairs;
    case cmd_set_dual_loop_param: return Command::write_loop_pairs;
    case cmd_get_others_param: return Command::read_general;
    case cmd_set_others_param: return Command::write_general;
    case cmd_wave_start: return Command::wave_start;
    case cmd_wave_stop: return Command::wave_stop;
    default: return Command::other;
    }
}

const char* result_name(Result r) {
    switch (r) {
    case Result::ok: return "ok";
    case Result::timed_out: return "timed_out";
    case Result::incompatible_version: return "incompatible_version";
    case Result::refused_by_detector: return "refused_by_detector";
    case Result::refused_while_streaming: return "refused_while_streaming";
    case Result::not_connected: return "not_connected";
    case Result::send_failed: return "send_failed";
    case Result::port_lost: return "port_lost";
    case Result::bad_port_name: return "bad_port_name";
    case Result::open_failed: return "open_failed";
    case Result::cancelled: return "cancelled";
    case Result::invalid_input: return "invalid_input";
    case Result::not_confirmed: return "not_confirmed";
    case Result::file_error: return "file_error";
    case Result::nothing_to_save: return "nothing_to_save";
    case Result::needs_confirmation: return "needs_confirmation";
    }
    // Reached only when r holds a number that is no enumerator, such as one made by a cast. The
    // switch has no default, so a compiler that checks enum switches can point at a Result added
    // without a name.
    return "?";
}

const char* command_name(Command c) {
    switch (c) {
    case Command::connect: return "connect";
    case Command::version: return "version";
    case Command::loop_info: return "loop_info";
    case Command::read_loop_pairs: return "read_loop_pairs";
    case Command::write_loop_pairs: return "write_loop_pairs";
    case Command::read_general: return "read_general";
    case Command::write_general: return "write_general";
    case Command::wave_start: return "wave_start";
    case Command::wave_stop: return "wave_stop";
    case Command::save_now: return "save_now";
    case Command::autosave: return "autosave";
    case Command::other: return "other";
    }
    return "?";
}
