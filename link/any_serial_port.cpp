/*
 * Passes calls on to one of two ports and their events back to one set of receivers. open(),
 * begin_open() and reopen() first run choose(), which picks the port by settings.name; calls such
 * as write_byte() then go to active_, which starts as the local port.
 */
#include "link/any_serial_port.h"

#include "link/net_port_name.h"

AnySerialPort::AnySerialPort(std::unique_ptr<SerialPort> local, std::unique_ptr<SerialPort> network)
    : local_(std::move(local)), network_(std::move(network)), active_(local_.get()) {
    for (SerialPort* p : {local_.get(), network_.get()}) {
        p->set_receiver([this](const std::uint8_t* data, std::size_t n) { deliver(data, n); });
        p->set_dropped_receiver([this](std::uint64_t bytes) { report_dropped(bytes); });
        // p is captured so that the cause is read from the port that was lost, whichever is active
        // by then.
        p->set_lost_receiver([this, p](const std::string& reason) { report_lost(reason, p->last_loss()); });
        p->set_note_receiver([this](const std::string& note) { report_note(note); });
        p->set_opened_receiver([this](const OpenError& error) { report_opened(error); });
    }
}

void AnySerialPort::choose() {
    SerialPort* want = parse_net_port(settings.name) ? network_.get() : local_.get();
    if (want != active_) active_->close();
    active_ = want;
    // Copied at each opening, since the chosen port has settings of its own.
    active_->settings = settings;
}

OpenError AnySerialPort::open() {
    choose();
    return active_->open();
}

bool AnySerialPort::begin_open(OpenError& error) {
    choose();
    return active_->begin_open(error);
}

OpenError AnySerialPort::reopen() {
    choose();
    return active_->reopen();
}

void AnySerialPort::set_read_pause_ms(int ms) {
    local_->set_read_pause_ms(ms);
    network_->set_read_pause_ms(ms);
}

std::vector<PortId> AnySerialPort::ports_present(const std::string& watched) const {
    return parse_net_port(watched) ? network_->ports_present(watched) : local_->ports_present(watched);
}

// Goes by the name, not active_, as the name may have changed since the last opening.
bool AnySerialPort::open_shows_device() const {
    return parse_net_port(settings.name) ? network_->open_shows_device() : local_->open_shows_device();
}
