// Waveform capture: the sample store, whether the detector streams (sample
// frames within the last 1.1 s) and whether the monitor runs (started and
// not stopped), the grace after a stop, and the autosave requests of the
// history's wraps; and the one list of those told of new samples, once per
// hand-over. No view, no timer: the session asks and shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "link/frame_codec.h"
#include "wave/sample_store.h"

// Told of the samples of each hand-over, once all of them are stored.
class SampleListener {
public:
    virtual ~SampleListener() = default;
    // `pages`: the full pages in the history now.
    virtual void samples_added(const SampleBatch& batch, int pages) = 0;
};

class Capture {
public:
    const SampleStore& store() const { return store_; }
    // Sample frames came within the last 1.1 s.
    bool active() const { return active_; }
    // The detector was told to stream and has not acknowledged a stop.
    bool running() const { return running_; }
    // Autosave on or off; read when the history wraps.
    bool autosave = false;

    // One sample frame of the stream: stored, and one more of the batch the
    // listeners are told of at end_batch(). True when it runs the monitor:
    // frames the detector had sent before it took a stop are kept, but they
    // do not start the monitor again; a stream that goes on past the grace
    // is a stream of its own and does.
    bool sample(StreamAssembler& frame);
    // The hand-over is done: the listeners are told of its samples, if any.
    void end_batch();
    // Added once; a listener must be removed before it goes.
    void listen(SampleListener* l) { listeners_.push_back(l); }
    void unlisten(SampleListener* l) { listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end()); }
    // The start click: no grace any more, and (once the request is out) a
    // new run of the store.
    void end_grace() { ticks_since_stop_ = -1; }
    void start() { sample_store_start(store_); }
    // Returns whether that changed it.
    bool set_running(bool running);
    // The detector acknowledged the stop: the grace begins.
    void stop_acknowledged() { ticks_since_stop_ = 0; }
    // The line is gone: nothing streams any more.
    void line_lost();

    // One tick of the waveform timer (100 ms): counts the silence and the
    // grace. True when an autosave snapshot is due (the request is taken).
    bool tick();
    // Nothing for the waveform timer to do.
    bool idle() const { return !active_ && !store_.wave_autosave_req; }
    // What the history's wrap does: a snapshot at the next tick.
    void request_autosave() { store_.wave_autosave_req = true; }

    // The width of a plot page in samples (0: no pages), and the full pages
    // of it in the history.
    int page_width = 0;
    int pages() const { return page_width > 0 ? store_.wave_hist_count / page_width : 0; }
    // The "save now" records written: they leave the list.
    void drop_saved(int written, std::uint32_t generation) { sample_store_drop_saved(store_, written, generation); }

private:
    SampleStore store_;
    bool active_ = false;
    bool running_ = false;
    // Waveform-timer ticks since a stop was acknowledged while sample frames
    // still come in; -1 when no stop is that recent.
    int ticks_since_stop_ = -1;
    std::vector<SampleListener*> listeners_;
    // Samples stored since the listeners were last told.
    int batch_ = 0;
};
