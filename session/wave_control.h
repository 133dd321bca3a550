// Waveform capture as a session runs it: the start and stop requests, the
// sample frames into the store, whether the monitor runs and the channel
// boxes are the user's, the autosave snapshot a wrap of the history asks
// for and the "save now" file. No port, no timer, no view: it asks for its
// requests and tells what changed through signals, and the facade sends,
// ticks and passes them on.
#pragma once

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "wave/capture.h"
#include "session/outcome.h"
#include "session/wave_writer.h"

class WaveControl : public QObject {
    Q_OBJECT

public:
    explicit WaveControl(QObject* parent = nullptr) : QObject(parent) {
        connect(&files_, &WaveWriter::written, this, &WaveControl::written);
    }

    const Capture& capture() const { return capture_; }
    WaveWriter& files() { return files_; }
    const WaveWriter& files() const { return files_; }
    void set_autosave(bool on) { capture_.autosave = on; }
    // The width of a plot page in samples (0: no pages).
    void set_page_width(int samples) { page_width_ = samples; }
    std::uint64_t stops_acknowledged() const { return stops_acknowledged_; }
    std::uint64_t autosave_lost() const { return autosave_lost_; }

    // The start of the channels in `mask`: a new run of the store, and its
    // request. The stop: its request, also while samples arrive (the
    // detector streams until it is told to stop).
    void start(std::uint8_t mask);
    void stop();
    // The detector acknowledged the start, or the stop.
    void start_acknowledged();
    void stop_acknowledged();
    // The line is gone: nothing streams any more.
    void line_lost();
    // One sample frame. True when the stream was silent before it: the
    // waveform timer has work again.
    bool sample(StreamAssembler& frame);
    // A poll tick: while the monitor runs and samples flow, the boxes follow
    // the mask of the stream.
    void follow_mask();
    // A waveform-timer tick (100 ms). True when nothing is left to do.
    bool tick();
    // A snapshot of the history at the next tick.
    void request_autosave() { capture_.request_autosave(); }
    void save_now();

signals:
    // A request to send, its slot to be armed.
    void request(int slot, std::uint8_t code, const std::vector<std::uint8_t>& payload);
    // A file write ended (autosave or save now), or "save now" found nothing.
    void ended(const Outcome& o);
    void running_changed(bool running);
    void channels_free(bool free);
    void stream_mask(std::uint8_t mask);
    void restarted();
    void history_reset();
    void pages(int pages);
    void sample_added(const SampleRecord& latest);

private:
    void set_running(bool running);
    void written(const WaveJob& job, const std::string& err);

    Capture capture_;
    WaveWriter files_;
    int page_width_ = 0;
    std::uint64_t stops_acknowledged_ = 0;
    std::uint64_t autosave_lost_ = 0;
};
