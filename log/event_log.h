// Hexadecimal log lines of the detector's event frames.
#pragma once
