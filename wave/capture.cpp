#include "wave/capture.h"

bool Capture::sample(StreamAssembler& frame) {
    sample_frame_handle(store_, frame, autosave);
    active_ = true;
    // A batch stays within one cycle of the history ring, however much one
    // hand-over carries.
    if (++batch_ == kHistWrap) end_batch();
    return ticks_since_stop_ < 0;
}

void Capture::end_batch() {
    if (batch_ == 0) return;
    const SampleBatch batch{store_, batch_};
    batch_ = 0;
    for (SampleListener* l : listeners_) l->samples_added(batch, pages());
}

bool Capture::set_running(bool running) {
    if (running == running_) return false;
    running_ = running;
    return true;
}

void Capture::line_lost() {
    active_ = false;
    store_.wave_idle_ticks = 0;
    ticks_since_stop_ = -1;
}

bool Capture::tick() {
    if (++store_.wave_idle_ticks > 10) {
        store_.wave_idle_ticks = 0;
        active_ = false;
    }
    // The grace after a stop ends when the stream has fallen silent, or
    // after as long as silence takes to be noticed.
    if (ticks_since_stop_ >= 0 && (!active_ || ++ticks_since_stop_ > 10)) ticks_since_stop_ = -1;
    if (!store_.wave_autosave_req) return false;
    // Taken first: a tick that runs while the write waits must not write the
    // same snapshot again.
    store_.wave_autosave_req = false;
    return true;
}
