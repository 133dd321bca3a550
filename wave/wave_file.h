// The waveform files: one line of records appended per write, in a folder
// named by the date under the base directory. Every function returns an
// empty text on success, else the error to show to the user.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "wave/sample_store.h"

class QFile;

inline constexpr const char* kAutosaveFileName = "VEH_WAVE.DAT";
inline constexpr const char* kSaveNowFileName = "IM_VEH_WAVE.DAT";

// <base_dir><separator><yyyy-MM-dd>, with the platform's separator.
QString day_folder_path(const QString& base_dir, const QDate& date);

// `dir` as the base directory day_folder_path wants: absolute, with the
// platform's separators and no separator at the end. A root (/ or C:\)
// becomes "" or "C:", so that its day folder is /2025-06-01 or
// C:\2025-06-01 and not //2025-06-01.
QString wave_base_dir(const QString& dir);

// Creates the folder (one level) when it does not exist: the error text, or
// empty (the folder may take a moment more to be reported as a directory).
std::string create_folder(const QString& path);

// Creates the folder (one level) when it does not exist, then waits for it
// to be reported as a directory: `pump` runs between the tests (it lets the
// window handle its events), at most `tries` times. A folder that cannot be
// created, or that never appears, is an error; the wait always ends.
std::string ensure_folder(const QString& path, const std::function<void()>& pump = {}, int tries = 50);

// Appends data to the file, creating it when missing; never truncates. A
// write that does not complete is reported, and the file is cut back to its
// earlier size so that no half line stays behind. A missing file is made
// whole or not at all (files/whole_file.h): a failed first write leaves no
// file.
std::string append_line(const QString& path, const std::string& data);

// Writes `data` at the end of the open file `f`; returns an empty text, or
// the reason it failed.
using WaveWriteStep = std::string (*)(QFile& f, const std::string& data);
// The write step append_line uses on a file that exists. Null (always,
// outside tests) means the plain write; tests put in one that fails
// part-way, as a full disk does.
extern WaveWriteStep wave_write_step;

// The whole write of a waveform file: the day folder of `date`, then the
// line appended to <day folder>/<file_name>.
std::string write_wave_file(const QString& base_dir, const QDate& date, const char* file_name, const std::string& line,
                            const std::function<void()>& pump = {});

// A waveform file read back: the records of each whole line, in file order.
// A line that does not end in CR LF (a write cut short) or holds anything
// but records followed by one space each is left out and named in
// `problems` ("line 3: ..."). `error` is set when the file cannot be read.
struct WaveFileContents {
    std::vector<std::vector<SampleRecord>> lines;
    std::vector<std::string> problems;
    std::string error;
};
WaveFileContents read_wave_file(const QString& path);
