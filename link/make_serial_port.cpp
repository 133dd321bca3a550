#include "link/make_serial_port.h"

#include "link/posix_serial_port.h"

std::unique_ptr<SerialPort> make_serial_port() { return std::make_unique<PosixSerialPort>(); }
