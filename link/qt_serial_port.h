// The real serial port, through Qt SerialPort.
#pragma once

#include "link/serial_port.h"

class QtSerialPort : public SerialPort {
public:
    std::string open() override { return "Error opening serial port"; }
    void close() override {}
    bool is_open() const override { return false; }
    bool write_byte(std::uint8_t) override { return false; }
};
