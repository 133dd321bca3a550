// The port the program makes once at start: it opens the platform's serial
// port or a network port, whichever the name set at open() calls for, so
// that a user can switch between a cable and a device server in one run.
#pragma once

#include <memory>

#include "link/serial_port.h"

class AnySerialPort : public SerialPort {
public:
    AnySerialPort(std::unique_ptr<SerialPort> local, std::unique_ptr<SerialPort> network);

    OpenError open() override;
    OpenError reopen() override;
    bool begin_open(OpenError& error) override;
    void close() override { active_->close(); }
    bool is_open() const override { return active_->is_open(); }
    bool write_byte(std::uint8_t b) override { return active_->write_byte(b); }
    void set_read_pause_ms(int ms) override;
    // Asked of the kind of port the name calls for.
    bool open_shows_device() const override;
    bool reopen_under_way() const override { return active_->reopen_under_way(); }
    // Asked of the kind of port `watched` names.
    std::vector<PortId> ports_present(const std::string& watched) const override;

private:
    // Closes the other port and makes the one `settings.name` calls for active.
    void choose();

    std::unique_ptr<SerialPort> local_;
    std::unique_ptr<SerialPort> network_;
    SerialPort* active_;
};
