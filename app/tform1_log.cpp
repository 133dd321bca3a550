// The event log of the window.
#include "app/tform1.h"

void TForm1::BitBtn4Click() { core.event_log_clear(); }

void TForm1::log_append(const QString& line) { Memo1->add_line(line); }

void TForm1::log_clear() { Memo1->clear_lines(); }
