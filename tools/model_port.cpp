/*
 * Puts a detector model behind an in-memory port. Written bytes are assembled into commands, and
 * the model's replies gather in pending_ until answer() or run_for() injects them as received
 * bytes. run_for() also advances the clock and appends stream and event frames after those
 * replies.
 */
#include "tools/model_port.h"

#include <QObject>
#include <QTimer>
#include <algorithm>

ModelPort::ModelPort(const DetectorSettings& settings) : model_(settings), context_(std::make_unique<QObject>()) {}

ModelPort::~ModelPort() = default;

OpenError ModelPort::open() {
    const OpenError e = MemoryPort::open();
    // A new connection starts with a clean frame and nothing under way, as
    // the simulator's does.
    if (!e.failed()) {
        rx_.reset();
        pending_.clear();
    }
    return e;
}

void ModelPort::close() {
    MemoryPort::close();
    pending_.clear();
}

bool ModelPort::write_byte(std::uint8_t b) {
    if (!MemoryPort::write_byte(b)) return false;
    if (!command_feed(rx_, b)) return true;
    const Bytes reply = model_.handle_command(rx_);
    if (reply.empty()) return true;
    pending_.insert(pending_.end(), reply.begin(), reply.end());
    if (answer_on_event_loop) post_answer();
    return true;
}

void ModelPort::post_answer() {
    // Two commands completed before the loop runs post two calls: the first delivers both replies,
    // the second finds pending_ empty.
    QTimer::singleShot(0, context_.get(), [this] { answer(); });
}

bool ModelPort::answer() {
    if (pending_.empty() || !is_open()) return false;
    // Taken out first: the client may answer it by writing again.
    const Bytes out = std::move(pending_);
    pending_.clear();
    inject(out);
    return true;
}

void ModelPort::run_for(double ms) {
    const double end = now_ + ms / 1000.0;
    Bytes out = std::move(pending_);
    pending_.clear();
    std::vector<std::string> made;
    std::vector<Bytes> events;
    auto take_events = [&](double t) {
        events.clear();
        model_.poll_events(t, events);
        for (const Bytes& e : events) out.insert(out.end(), e.begin(), e.end());
    };
    const double byte_time = 10.0 / std::max(1, settings.baud);
    // After a pause in the stream this lies behind now_; left there, the loop would make frames
    // for the silent time.
    line_free_at_ = std::max(line_free_at_, now_);
    // A frame begun before end goes out whole, so line_free_at_ may pass end and delay the next
    // call's first frame: at 9600 baud, 20 bytes take about 20.8 ms.
    while (model_.streaming && line_free_at_ < end) {
        take_events(line_free_at_);
        std::string record;
        const Bytes f = model_.sample_frame(line_free_at_, record);
        out.insert(out.end(), f.begin(), f.end());
        made.push_back(std::move(record));
        line_free_at_ += static_cast<double>(f.size()) * byte_time;
    }
    take_events(end);
    now_ = end;
    // Nobody on the line: the detector runs on and nobody hears it.
    if (!is_open() || out.empty()) return;
    // Added after the return above, so frames lost to a closed port leave no record.
    records.insert(records.end(), made.begin(), made.end());
    inject(out);
}
