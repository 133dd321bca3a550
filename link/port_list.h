// Which serial ports the port selector offers. Which typed names the connect
// button accepts is link/port_name.h.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "link/serial_port.h"

// The serial ports present. On Windows: the string data of the values under
// HKEY_LOCAL_MACHINE\hardware\devicemap\serialcomm, in the registry's
// enumeration order (an unreadable key gives an empty list). Elsewhere: the
// device paths (/dev/ttyUSB0, ...) of the ports Qt SerialPort finds, in its
// order. Pseudo-terminals are not listed; their paths can be typed.
QStringList serial_port_names();

// The platform's ports, for SerialPort::ports_present of the real ports.
// Outside Windows: Qt SerialPort's list with serial numbers and USB ids, and
// a device path that exists counts as present even when it is not listed
// (pseudo-terminals, links to a port); when the watched path exists, the
// list is not read at all. On Windows: the names the port selector lists
// (Windows itself gives a re-plugged adapter its old name back).
std::vector<PortId> system_ports(const std::string& watched);
