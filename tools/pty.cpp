/*
 * Opens the master, unlocks the slave and sets raw mode through a brief open of the slave; each
 * failure exit closes what was opened.
 */
#include "tools/pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

int open_raw_pty(std::string& path, std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        // The message is built before the close, which could change errno.
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) close(master);
        return -1;
    }
    const char* name = ptsname(master);
    // O_NOCTTY keeps the slave from becoming the controlling terminal.
    const int s = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    termios t{};
    if (s < 0 || tcgetattr(s, &t) != 0) {
        error = std::string("cannot set up ") + (name ? name : "the pseudo-terminal") + ": " + std::strerror(errno);
        if (s >= 0) close(s);
        close(master);
        return -1;
    }
    path = name;
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    close(s);
    return master;
}
