// The window's controls, captions and geometry.
#include "app/tform1.h"

void TForm1::build_layout() {}
