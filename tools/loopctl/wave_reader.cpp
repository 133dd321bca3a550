#include "tools/loopctl/wave_reader.h"

#include "wave/wave_file.h"

std::optional<std::vector<std::vector<SampleRecord>>> read_wave_lines(const QString& path, std::string& error) {
    WaveFileContents c = read_wave_file(path);
    if (!c.error.empty()) {
        error = c.error;
        return std::nullopt;
    }
    // A file to look at is taken whole or not at all: a damaged line may be
    // one the user wanted to see.
    const std::string name = path.toStdString();
    if (!c.problems.empty()) {
        error = name + ": " + c.problems.front();
        return std::nullopt;
    }
    if (c.lines.empty()) {
        error = name + ": the file is empty";
        return std::nullopt;
    }
    return std::move(c.lines);
}
