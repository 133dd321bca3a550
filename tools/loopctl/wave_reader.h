// Reads a waveform file ("IM_VEH_WAVE.DAT", "VEH_WAVE.DAT") back into sample
// records, one list per line (each line is one save).
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "wave/sample_store.h"

// Every line must end in CR LF and hold records of nine decimal fields
// joined by "&" (mask 0 to 255, values 0 to 1023), each followed by one
// space. A file that breaks off (a last line without its line end), holds
// anything else or nothing at all is refused with the cause and its line.
std::optional<std::vector<std::vector<SampleRecord>>> read_wave_lines(const QString& path, std::string& error);
