// A new pseudo-terminal in raw mode, for the tools that play the detector's
// end of a serial line (the simulator, loopctl replay). POSIX only.
//
// Raw mode is set through the slave side and outlives that open. Once it is
// closed again the master reads as hung up until a client opens the slave's
// path: that is how a client's arrival and departure are seen.
#pragma once

#include <string>

// The master side (non-blocking), with the slave's path in `path`; -1 with
// the reason in `error` (nothing is left open then).
int open_raw_pty(std::string& path, std::string& error);
