// The waveform files: one line of records appended per write, in a folder
// named by the date under the base directory. Every function returns an
// empty text on success, else the error to show to the user.
#pragma once

#include <QDate>
#include <QIODevice>
#include <QString>
#include <cstdint>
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

// Reads a waveform file record by record, with memory that does not grow
// with the file or with a line: a week's capture saved as one line is
// several gigabytes.
//
// Every line must end in CR LF (LF or CR alone, as an editor may leave
// them, count as well; a byte-order mark at the start is skipped) and hold
// records (sample_record_from_text), each followed by one space. What
// breaks this stops the reading with the cause and its line: a line
// without its line end (the file breaks off), a record without its space,
// anything that is not a record, a file that cannot be read.
class WaveRecordReader {
public:
    enum class Item { record, line_end, end, error };

    // Reads `in` from where it stands; `in` outlives the reader.
    explicit WaveRecordReader(QIODevice& in);

    // The next record, the end of a line, the end of the file, or what is
    // wrong ("line 3: record 2 is not a sample record: ..."). After the end
    // or an error it stays there.
    Item next();
    // After an error on a line: leaves the rest of that line behind, so
    // that next() goes on with the line after it. False when there is
    // none (the file ends or cannot be read).
    bool skip_damaged_line();
    const SampleRecord& record() const { return record_; }
    const std::string& error() const { return error_; }
    // Bytes taken from `in` so far; right after a line end, where the next
    // line starts.
    qint64 consumed() const { return consumed_ - (pending_ >= 0 ? 1 : 0); }

private:
    int get();  // a byte, or -1 at the end or when `in` cannot be read
    Item fail(const std::string& why, bool line_ended);
    void start_line();

    QIODevice& in_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, len_ = 0;
    qint64 consumed_ = 0;
    int pending_ = -2;  // a byte read ahead after a CR, -1 for the end, or -2
    bool unreadable_ = false;
    std::int64_t line_no_ = 1;
    std::int64_t record_no_ = 0;  // records finished on this line
    bool line_started_ = false;
    bool line_ended_ = false;  // the error came with its line's end
    std::string token_;
    SampleRecord record_{};
    std::string error_;
    bool done_ = false;
};

// A whole waveform file read back (small files: the tests): the records of
// each whole line, in file order. A damaged line is left out and named in
// `problems` ("line 3: ..."), and the reading goes on with the next one.
// `error` is set when the file cannot be opened or read.
struct WaveFileContents {
    std::vector<std::vector<SampleRecord>> lines;
    std::vector<std::string> problems;
    std::string error;
};
WaveFileContents read_wave_file(const QString& path);
