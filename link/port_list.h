// Which serial ports the port selector offers. Which typed names the connect
// button accepts is link/port_name.h.
#pragma once

#include <QString>
#include <QStringList>

// The serial ports present. On Windows: the string data of the values under
// HKEY_LOCAL_MACHINE\hardware\devicemap\serialcomm, in the registry's
// enumeration order (an unreadable key gives an empty list). Elsewhere: the
// device paths (/dev/ttyUSB0, ...) of the ports Qt SerialPort finds, in its
// order. Pseudo-terminals are not listed; their paths can be typed.
QStringList serial_port_names();
