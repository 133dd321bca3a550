// Which serial ports the port selector offers, and which typed names the
// connect button accepts.
#pragma once

#include <QString>
#include <QStringList>

// The serial ports present. On Windows: the string data of the values under
// HKEY_LOCAL_MACHINE\hardware\devicemap\serialcomm, in the registry's
// enumeration order (an unreadable key gives an empty list). Elsewhere: the
// device paths (/dev/ttyUSB0, ...) of the ports Qt SerialPort finds, in its
// order. Pseudo-terminals are not listed; their paths can be typed.
QStringList serial_port_names();

// Whether a port name is worth trying to open. Names that collate at or
// before "COM", ignoring case (the empty name, "COM", "ABC"), are refused;
// COM1, com12 and ttyUSB0 pass. Outside Windows every device path (a name
// beginning with "/") passes as well, and everywhere the network ports
// rfc2217://HOST:PORT and tcp://HOST:PORT. Any other name with "://" is
// refused.
bool port_name_acceptable(const QString& name);
