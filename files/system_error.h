// The system's reason for a failed call, as text a user can read: the C
// library's words for an errno value, FormatMessage's for a Win32 code.
// Never "Unknown error": the code the call itself left is what is read.
#pragma once

#include <string>

// strerror's text of an errno value ("No space left on device"), safe to
// call from any thread.
std::string errno_text(int code);

#ifdef _WIN32
// The text of a Win32 error code (GetLastError()), UTF-8, on one line with
// no line break or full stop at its end: "Access is denied". A code the
// system has no text for reads "system error 1234".
std::string win_error_text(unsigned long code);
#endif

// What the system says of a full disk: errno's ENOSPC, or Windows'
// ERROR_DISK_FULL. For a library that reports the condition without the
// system's code (SQLite after a short write).
std::string disk_full_text();
