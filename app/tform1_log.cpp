// Event log of the window.
#include "app/tform1.h"

void TForm1::BitBtn4Click() {}
void TForm1::event_log_frame() {}
void TForm1::event_log_limit() {}
