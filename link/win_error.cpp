#include "link/win_error.h"

#include <windows.h>

OpenError win_open_error(const std::string& name, unsigned long code) {
    std::string reason = win_error_text(code);
    // Windows refuses a port that another program has open with "access
    // denied", which alone reads like a matter of rights.
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
        return OpenError::held(name, reason + " (is the port open in another program?)");
    return OpenError::cannot(name, reason);
}
