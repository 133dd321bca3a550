// Waveform capture as a session runs it: the start and stop requests (sent
// through the RequestLine), the sample frames into the store, whether the
// monitor runs and the channel boxes are the user's, the autosave snapshot a
// wrap of the history asks for and the "save now" file. No port, no timer,
// no view: what changed goes to the SessionEvents, the samples to the
// capture's listeners.
#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "link/frame_codec.h"
#include "session/outcome.h"
#include "session/request_line.h"
#include "session/wave_writer.h"
#include "wave/capture.h"

class WaveControl : public QObject {
    Q_OBJECT

public:
    WaveControl(RequestLine& line, SessionEvents& events, QObject* parent = nullptr)
        : QObject(parent), line_(line), events_(events) {
        connect(&files_, &WaveWriter::written, this, &WaveControl::written);
    }

    const Capture& capture() const { return capture_; }
    WaveWriter& files() { return files_; }
    const WaveWriter& files() const { return files_; }
    void set_autosave(bool on) { capture_.autosave = on; }
    // The width of a plot page in samples (0: no pages).
    void set_page_width(int samples) { capture_.page_width = samples; }
    // Told of the samples of every hand-over (see SampleListener).
    void listen(SampleListener* l) { capture_.listen(l); }
    void unlisten(SampleListener* l) { capture_.unlisten(l); }
    std::uint64_t stops_acknowledged() const { return stops_acknowledged_; }
    std::uint64_t autosave_lost() const { return autosave_lost_; }

    // The start of the channels in `mask`: a new run of the store, and its
    // request. The stop: its request, also while samples arrive (the
    // detector streams until it is told to stop).
    void start(std::uint8_t mask);
    void stop();
    // A stop nobody waits for any more: no time-out follows it.
    void abandon_stop();
    // A command ended: the stream's acknowledgements change what capture
    // does.
    void command_ended(const Outcome& o);
    // The line is gone: nothing streams any more.
    void line_lost();
    // One sample frame. True when the stream was silent before it: the
    // waveform timer has work again.
    bool sample(StreamAssembler& frame);
    // The hand-over is done: the monitor's state, then its samples told.
    void end_handover();
    // A poll tick: while the monitor runs and samples flow, the boxes follow
    // the mask of the stream.
    void follow_mask();
    // A waveform-timer tick (100 ms). True when nothing is left to do.
    bool tick();
    // A snapshot of the history at the next tick.
    void request_autosave() { capture_.request_autosave(); }
    void save_now();

private:
    void start_acknowledged();
    void stop_acknowledged();
    void set_running(bool running);
    void written(const WaveJob& job, const std::string& err);

    RequestLine& line_;
    SessionEvents& events_;
    Capture capture_;
    WaveWriter files_;
    // A sample of this hand-over ran the monitor.
    bool runs_ = false;
    std::uint64_t stops_acknowledged_ = 0;
    std::uint64_t autosave_lost_ = 0;
};
