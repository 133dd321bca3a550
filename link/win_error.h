// The system's reason for a failed Win32 call as the Windows serial port
// gives it (the text itself comes from files/system_error).
#pragma once

#include <string>

#include "files/system_error.h"  // win_error_text
#include "link/open_error.h"

// A port that could not be opened, with the system's reason ("COM7", "File
// not found"). A port held by another program and one the user may not
// open read differently from a missing one.
OpenError win_open_error(const std::string& name, unsigned long code);
