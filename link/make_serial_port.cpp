#include "link/make_serial_port.h"

#include "link/qt_serial_port.h"

std::unique_ptr<SerialPort> make_serial_port() { return std::make_unique<QtSerialPort>(); }
