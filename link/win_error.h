// The system's reason for a failed Win32 call, as text a user can read
// (FormatMessage), for the messages of the Windows serial port.
#pragma once

#include <string>

// The text of a Win32 error code (GetLastError()), UTF-8, on one line with
// no line break or full stop at its end: "Access is denied". A code the
// system has no text for reads "system error 1234".
std::string win_error_text(unsigned long code);

// The text of a port that could not be opened, with the system's reason,
// as the POSIX port words it: "Error opening serial port\r\n\r\nCOM7: File
// not found". A port held by another program and one the user may not open
// read differently from a missing one.
std::string win_open_error(const std::string& name, unsigned long code);
