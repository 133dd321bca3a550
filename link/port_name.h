// Which typed port names the connect button accepts. Apart from the port
// listing (link/port_list.h): this rule needs no serial port library, so the
// session core can check a name without linking one.
#pragma once

#include <QString>

// Whether a port name is worth trying to open. Names that collate at or
// before "COM", ignoring case (the empty name, "COM", "ABC"), are refused;
// COM1, com12 and ttyUSB0 pass. Outside Windows every device path (a name
// beginning with "/") passes as well, and everywhere the network ports
// rfc2217://HOST:PORT and tcp://HOST:PORT. Any other name with "://" is
// refused.
bool port_name_acceptable(const QString& name);
