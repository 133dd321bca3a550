// The system's reason for a failed Win32 call, as text a user can read
// (FormatMessage), for the messages of the Windows serial port.
#pragma once

#include <string>

#include "link/open_error.h"

// The text of a Win32 error code (GetLastError()), UTF-8, on one line with
// no line break or full stop at its end: "Access is denied". A code the
// system has no text for reads "system error 1234".
std::string win_error_text(unsigned long code);

// A port that could not be opened, with the system's reason ("COM7", "File
// not found"). A port held by another program and one the user may not
// open read differently from a missing one.
OpenError win_open_error(const std::string& name, unsigned long code);
