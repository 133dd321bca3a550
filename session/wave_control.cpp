/*
 * Sends the start and stop requests of the waveform stream and keeps the monitor's state in step
 * with what the detector really does. Sending changes no running state: that follows from an
 * acknowledgement through command_ended(), from samples through sample() and end_handover(), or
 * from line_lost(). File writes start in tick() and save_now(), and both end in written(), either
 * directly or through the writer's signal.
 */
#include "session/wave_control.h"

#include "device/transactions.h"

void WaveControl::start(std::uint8_t mask) {
    capture_.end_grace();
    emit events_.wave_restarted();
    const std::uint8_t payload[] = {0x00, mask, 0x01};
    line_.send_request(slot_wave_start, cmd_wave_start, payload, sizeof payload);
    capture_.start();
}

void WaveControl::stop() {
    const std::uint8_t payload[] = {0x00};
    line_.send_request(slot_wave_stop, cmd_wave_stop, payload, sizeof payload);
}

void WaveControl::abandon_stop() { line_.forget_request(slot_wave_stop); }

// A refused or timed-out command leaves the monitor as it was.
void WaveControl::command_ended(const Outcome& o) {
    if (!o.ok()) return;
    if (o.command == Command::wave_start) start_acknowledged();
    if (o.command == Command::wave_stop) stop_acknowledged();
}

void WaveControl::start_acknowledged() {
    emit events_.channels_free(false);
    emit events_.wave_history_reset();
    set_running(true);
}

void WaveControl::stop_acknowledged() {
    emit events_.channels_free(true);
    set_running(false);
    capture_.stop_acknowledged();
    ++stops_acknowledged_;
}

// Ends the run as an acknowledged stop does, but leaves stops_acknowledged_ alone, since the
// detector confirmed nothing.
void WaveControl::line_lost() {
    capture_.line_lost();
    emit events_.channels_free(true);
    set_running(false);
}

// The signal goes out only when capture_ returns true, so callers may set the same state
// repeatedly.
void WaveControl::set_running(bool running) {
    if (capture_.set_running(running)) emit events_.wave_running_changed(running);
}

bool WaveControl::sample(StreamAssembler& frame) {
    // Read before the frame goes in, because the caller asks about the state before this sample.
    const bool was_silent = !capture_.active();
    if (capture_.sample(frame)) runs_ = true;
    return was_silent;
}

void WaveControl::end_handover() {
    // However many frames a hand-over brought, the running state is announced once here: ten
    // accepted samples give one channels_free(false). end_batch() follows even when none was
    // accepted.
    if (runs_) {
        runs_ = false;
        emit events_.channels_free(false);
        set_running(true);
    }
    capture_.end_batch();
}

void WaveControl::follow_mask() {
    // Once a stop is acknowledged the boxes are the user's, also while late
    // frames come in.
    if (capture_.active() && capture_.running()) emit events_.stream_mask(capture_.store().wave_mask);
}

bool WaveControl::tick() {
    if (capture_.tick()) {
        const auto err = files_.write_autosave(capture_.store());
        // `err` holds a value when the write ended at once, and an empty text means success, so
        // both cases are reported here. A queued write gives no value and reaches written() by
        // signal.
        if (err) written(WaveJob{true, {}, 0, 0}, *err);
    }
    return capture_.idle();
}

void WaveControl::save_now() {
    const SampleStore& s = capture_.store();
    if (s.wave_save_count <= 0) {
        events_.tell_end({Command::save_now, Result::nothing_to_save});
        return;
    }
    // Samples keep arriving while the write waits; only the records in this
    // line may leave the list afterwards.
    const auto err = files_.write_save_now(s);
    if (err) written(WaveJob{false, {}, s.wave_save_count, s.save_generation}, *err);
}

void WaveControl::written(const WaveJob& job, const std::string& err) {
    Outcome o{job.autosave ? Command::autosave : Command::save_now, err.empty() ? Result::ok : Result::file_error};
    o.detail = err;
    // Counted before tell_end(), so whoever hears of the failure already sees the new total.
    if (job.autosave && !err.empty()) ++autosave_lost_;
    events_.tell_end(o);
    // Records leave the list only after a successful write; a failed one keeps them for another
    // try. If 40 were written and 5 came meanwhile, the count passed is 40.
    if (!job.autosave && err.empty()) capture_.drop_saved(job.save_count, job.save_generation);
}
