/*
 * Pairs the serial port class picked at compile time with a network one and hands both to one
 * AnySerialPort, which the caller owns.
 */
#include "link/make_serial_port.h"

#include "link/any_serial_port.h"
#include "link/net_serial_port.h"
#ifdef _WIN32
#include "link/win_serial_port.h"
#else
#include "link/posix_serial_port.h"
#endif

std::unique_ptr<SerialPort> make_serial_port() {
#ifdef _WIN32
    auto local = std::make_unique<WinSerialPort>();
#else
    auto local = std::make_unique<PosixSerialPort>();
#endif
    return std::make_unique<AnySerialPort>(std::move(local), std::make_unique<NetSerialPort>());
}
