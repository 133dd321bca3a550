// The answer to the command line in a box. On Windows the client is a
// GUI-subsystem program: what it prints goes nowhere, so a mistake would end
// it silently with status 2 (a file dropped on the program, "Open with", a
// shortcut with a leftover argument). There the answer to a mistake,
// --help and --version is shown in a box instead; elsewhere it stays on the
// terminal.
#pragma once

#include <QString>
#include <memory>

#include "app/command_line.h"

class QMessageBox;

// Whether this platform shows the answer in a box rather than printing it.
bool command_line_answer_in_box();

// What the box shows: a mistake with an error icon, its reason on top and
// the usage below; help and version as information. `text` is rich text:
// the usage keeps its columns in a fixed-width font and its "<name>".
struct CommandLineBox {
    bool error = false;
    QString title;
    QString text;
};
CommandLineBox command_line_box(const CommandLine& cl);

// The box, ready to be shown with exec(); an application object must exist.
std::unique_ptr<QMessageBox> make_command_line_box(const CommandLineBox& box);
