// The simulated detector behind the port seam, in the process that uses it:
// what the client writes reaches the detector model, and what the model
// says (answers, the waveform stream, vehicle events) comes back as received
// bytes, as from the simulator on a line, but on a clock the caller drives.
// It is an in-memory port besides (written bytes, names that exist, refused
// writes, a lost line, bytes injected by hand), so a test can talk to the
// detector and still break the line under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "link/memory_port.h"
#include "tools/detector_model.h"
#include "tools/detector_settings.h"

class QObject;

class ModelPort : public MemoryPort {
public:
    explicit ModelPort(const DetectorSettings& settings = {});
    ~ModelPort() override;

    // The detector itself: what it holds (loop_pairs, general, loop_counts)
    // and whether it streams.
    DetectorModel& detector() { return model_; }

    OpenError open() override;
    void close() override;
    bool write_byte(std::uint8_t b) override;

    // When the detector's answers arrive. By hand (the default), they wait
    // until answer() hands them over, as a line's would until the client
    // reads; on the event loop, each is posted to this thread's event loop
    // as soon as its command is complete.
    bool answer_on_event_loop = false;

    // Hands over the answers made since the last call, in order, as one
    // delivery; false when there was none. A closed port has none: what was
    // under way to a client that left is lost, as on a line.
    bool answer();
    bool answers_waiting() const { return !pending_.empty(); }

    // Lets `ms` of the detector's time pass: the sample frames of the stream
    // (back to back, paced at the port's baud rate, 10 bit times a byte) and
    // the event frames of the vehicles that left their loops meanwhile are
    // handed over in one delivery, answers not yet handed over first. The
    // stream starts with the acknowledgement of a start (or with streaming
    // set on the detector) and ends with that of a stop.
    void run_for(double ms);

    // What the client should have recorded of each sample frame handed over
    // ("mask&v1&...&v8"), in order.
    std::vector<std::string> records;

private:
    void post_answer();

    DetectorModel model_;
    CommandAssembler rx_;
    // Answers made, not yet handed over.
    std::vector<std::uint8_t> pending_;
    // The detector's clock (s), and when the line has sent the last frame.
    double now_ = 0;
    double line_free_at_ = 0;
    // Posted answers die with it.
    std::unique_ptr<QObject> context_;
};
