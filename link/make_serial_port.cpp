#include "link/make_serial_port.h"

#ifdef _WIN32
#include "link/win_serial_port.h"
#else
#include "link/posix_serial_port.h"
#endif

std::unique_ptr<SerialPort> make_serial_port() {
#ifdef _WIN32
    return std::make_unique<WinSerialPort>();
#else
    return std::make_unique<PosixSerialPort>();
#endif
}
