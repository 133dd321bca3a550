// The real port of the platform the client runs on: its serial port, or a
// detector on the network (rfc2217://HOST:PORT, tcp://HOST:PORT).
#pragma once

#include <memory>

#include "link/serial_port.h"

// Must be called on the window thread: received data is delivered to the
// thread that creates the port.
std::unique_ptr<SerialPort> make_serial_port();
