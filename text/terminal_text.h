// Text from files, detectors and servers on its way to a terminal or a
// spreadsheet. A label, a port name or a server's note is printed as text
// the user reads, never as commands to the terminal: an ESC, a backspace or
// a CR in it would move the cursor, wipe lines or retitle the window, and a
// NUL would cut the output short. `--json` needs none of this (its encoder
// escapes on its own).
#pragma once

#include <string>
#include <string_view>

// `text` (UTF-8) with every control character shown as an escape: NUL as
// "\0", tab, CR and LF as "\t", "\r" and "\n", any other C0 control and DEL
// as "\x1b" (two lower-case hex digits), a C1 control (U+0080 to U+009F) as
// "\u009b". A byte that is not part of valid UTF-8 (a stray continuation
// byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut
// sequence) becomes U+FFFD. Valid UTF-8 without controls comes out as it
// went in, backslashes included. With `keep_newlines` a LF stays a line
// break, for text made of lines.
std::string printable(std::string_view text, bool keep_newlines = false);
