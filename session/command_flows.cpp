/*
 * Turns a user command into a chain of requests, each sent only once the one before it has been
 * answered. Starting a command sends just a version query; answer() decodes and stores what
 * arrives, and poll() later finds the finished slots and takes the next step or emits `ended`.
 * Writes share the stored input and the last values read: a panel not yet read takes a detour
 * through a read and a comparison, which may leave a question open in `confirm_` until
 * confirm_write(), cancel_write(), a new command or a new connection clears it.
 */
#include "session/command_flows.h"

#include "device/queries.h"

namespace {

// The three read requests share this payload; sizeof makes its length 1, so each carries a single
// zero byte.
constexpr std::uint8_t kQueryPayload[1] = {0x00};

}  // namespace

// ---- starting -------------------------------------------------------------------

void CommandFlows::begin(std::uint8_t user_cmd) {
    // A new command drops a check or a question still open.
    guard_.drop_check();
    confirm_ = Confirm::none;
    line_.send_version_query(user_cmd);
}

void CommandFlows::start(std::uint8_t user_cmd) { begin(user_cmd); }

// The input is stored, not checked, because it is needed only after the version answer, and again
// if a check read comes first.
void CommandFlows::start_write(const LoopPairInput& input) {
    loop_input_ = input;
    begin(cmd_set_dual_loop_param);
}

void CommandFlows::start_write(const GeneralParams& input) {
    general_input_ = input;
    begin(cmd_set_others_param);
}

// ---- answers ----------------------------------------------------------------------

void CommandFlows::answer(std::uint8_t code, const std::uint8_t* p, std::size_t count) {
    int slot = -1;
    const bool decoded = tx_.record(code, p, count, &slot);
    // Timing hears of the answer before the decode test, so one that cannot be decoded still
    // counts as an answer there.
    timing_.answered(slot);
    if (!decoded) return;
    switch (code) {
    case cmd_get_dual_loop_param:
        // Stored before the guard is asked: when keep() holds the answer back for a write's check,
        // nothing is shown and the panel is not marked as read, but write_after_check() compares
        // against this value.
        pairs_read_ = loop_pairs_from_answer(p);
        if (guard_.keep(ParamPanel::loop_pairs)) return;
        emit events_.loop_pairs_answered(pairs_read_);
        guard_.panel_read(ParamPanel::loop_pairs);
        break;
    case cmd_get_others_param:
        general_read_ = general_from_answer(p);
        if (guard_.keep(ParamPanel::general)) return;
        emit events_.general_answered(general_read_);
        guard_.panel_read(ParamPanel::general);
        break;
    case cmd_get_loop_info: {
        const auto lines = loop_info_lines(p);
        emit events_.memo(QString::fromStdString(lines[0] + "\n" + lines[1]));
        // Kept here because the Outcome is built later, when poll() finds the slot completed.
        frequencies_ = loop_frequencies(p);
        break;
    }
    default: break;  // the version is acted on by the poll
    }
}

void CommandFlows::poll() {
    // Every slot is reset inside the visit, before its end is told: whoever
    // hears of it may run this poll again.
    for (const int slot : kPolledSlots) {
        const SlotVisit v = tx_.visit(slot);
        if (v.outcome == SlotOutcome::timed_out) {
            timing_.unanswered(slot);
            emit ended({tx_.command_of_slot(slot), Result::timed_out});
            continue;
        }
        if (v.outcome != SlotOutcome::completed) continue;

        switch (slot) {
        case slot_set_dual_loop_param:
        case slot_set_others_param:
            emit ended(tx_.write_outcome(slot, v.reply));
            break;
        case slot_get_dual_loop_param:
        case slot_get_others_param: {
            const ParamPanel p = slot == slot_get_dual_loop_param ? ParamPanel::loop_pairs : ParamPanel::general;
            // A read made for a write's check does not end as a read command; the write goes on
            // from here and tells its own end.
            if (guard_.take_answer(p)) {
                write_after_check(p);
                break;
            }
            Outcome o{tx_.command_of_slot(slot), Result::ok};
            if (p == ParamPanel::loop_pairs)
                o.data = pairs_read_;
            else
                o.data = general_read_;
            emit ended(o);
            break;
        }
        case slot_version:
            after_version();
            break;
        case slot_wave_start:
            emit ended({Command::wave_start, Result::ok});
            break;
        case slot_wave_stop:
            emit ended({Command::wave_stop, Result::ok});
            break;
        case slot_get_loop_info: {  // the lines are already shown
            Outcome o{Command::loop_info, Result::ok};
            o.data = frequencies_;
            emit ended(o);
            break;
        }
        default:
            break;
        }
    }
}

void CommandFlows::after_version() {
    const Outcome version = tx_.version_outcome();
    const std::uint8_t user_cmd = tx_.user_command();
    // The version query shows any detector's version.
    if (user_cmd == cmd_get_version) emit events_.memo(QString::fromStdString(version_text(tx_.device_version())));
    // A version that is not ok ends any command here, so its real request never goes out. A plain
    // version query ends here too, as it has nothing more to send.
    if (!version.ok() || user_cmd == cmd_get_version) {
        emit ended(version);
        return;
    }
    switch (user_cmd) {
    case cmd_get_dual_loop_param: read_loop_pairs(); break;
    case cmd_set_dual_loop_param: write_loop_pairs(); break;
    case cmd_get_others_param: read_general(); break;
    case cmd_set_others_param: write_general(); break;
    case cmd_get_loop_info: send(slot_get_loop_info, cmd_get_loop_info, kQueryPayload, sizeof kQueryPayload); break;
    default: break;
    }
}

void CommandFlows::new_connection() {
    // Every connection is a new one: what was read before may no longer be
    // what the detector holds.
    guard_.new_connection();
    // An open question compared values from the previous connection, so confirming it now must
    // send nothing.
    confirm_ = Confirm::none;
}

std::vector<Command> CommandFlows::end_all() {
    // An answer may still come to what was ended: it times nothing.
    for (const int slot : kPolledSlots) timing_.unanswered(slot);
    // The commands are returned, not emitted, so the caller must tell their ends;
    // ClientCore::port_gone() finishes each as port_lost.
    return tx_.end_all();
}

// ---- the parameter flows ----------------------------------------------------------

void CommandFlows::read_loop_pairs() {
    send(slot_get_dual_loop_param, cmd_get_dual_loop_param, kQueryPayload, sizeof kQueryPayload);
}

void CommandFlows::read_general() {
    send(slot_get_others_param, cmd_get_others_param, kQueryPayload, sizeof kQueryPayload);
}

// Emits the invalid_input end itself, so a caller that gets nothing back must simply return, or
// the command would end twice.
std::optional<LoopPairs> CommandFlows::pairs_to_write() {
    const LoopPairsRead read = loop_pairs_from_form(loop_input_);
    if (read.pairs) return read.pairs;
    Outcome o{Command::write_loop_pairs, Result::invalid_input};
    o.field = read.rejected;
    emit ended(o);
    return std::nullopt;
}

void CommandFlows::write_loop_pairs() {
    const auto pairs = pairs_to_write();
    if (!pairs) return;
    if (!guard_.was_read(ParamPanel::loop_pairs)) {
        // The check is registered before the read goes out, so that its answer is recognised as
        // the check's and not shown as a user's read.
        guard_.start_check(ParamPanel::loop_pairs);
        read_loop_pairs();
        return;
    }
    send_write(*pairs);
}

// Unlike the loop pairs, this input already holds parameters, so there is no form to reject.
void CommandFlows::write_general() {
    if (!guard_.was_read(ParamPanel::general)) {
        guard_.start_check(ParamPanel::general);
        read_general();
        return;
    }
    send_write(general_input_);
}

void CommandFlows::send_write(const LoopPairs& pairs) {
    const auto payload = dual_loop_write_payload(pairs);
    send(slot_set_dual_loop_param, cmd_set_dual_loop_param, payload.data(), payload.size());
}

void CommandFlows::send_write(const GeneralParams& p) {
    const auto payload = others_write_payload(p);
    send(slot_set_others_param, cmd_set_others_param, payload.data(), payload.size());
}

void CommandFlows::write_after_check(ParamPanel p) {
    Outcome o;
    if (p == ParamPanel::loop_pairs) {
        const auto pairs = pairs_to_write();
        if (!pairs) return;
        o = {Command::write_loop_pairs, Result::needs_confirmation};
        o.changes = loop_pair_changes(pairs_read_, *pairs);
        // With no differences there is nothing to ask: the write still goes out, and its own slot
        // ends the command.
        if (o.changes.empty()) {
            send_write(*pairs);
            return;
        }
        // Set before `ended` is emitted, so a listener that calls confirm_write() straight away
        // finds the question open.
        confirm_ = Confirm::loop_pairs;
        confirm_pairs_ = *pairs;
    } else {
        o = {Command::write_general, Result::needs_confirmation};
        o.changes = general_changes(general_read_, general_input_);
        if (o.changes.empty()) {
            send_write(general_input_);
            return;
        }
        confirm_ = Confirm::general;
    }
    emit ended(o);
}

void CommandFlows::confirm_write() {
    const Confirm c = confirm_;
    // Cleared before sending, so a second call finds none and does not send the write twice.
    confirm_ = Confirm::none;
    if (c == Confirm::loop_pairs) send_write(confirm_pairs_);
    if (c == Confirm::general) send_write(general_input_);
}

void CommandFlows::cancel_write() {
    const Confirm c = confirm_;
    confirm_ = Confirm::none;
    if (c == Confirm::none) return;
    emit ended({c == Confirm::loop_pairs ? Command::write_loop_pairs : Command::write_general, Result::not_confirmed});
}
