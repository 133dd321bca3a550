// Reads a waveform file ("IM_VEH_WAVE.DAT", "VEH_WAVE.DAT") record by record,
// with memory that does not grow with the file or with a line: a week's
// capture saved as one line is several gigabytes.
//
// Every line must end in CR LF (LF or CR alone, as an editor may leave
// them, count as well; a byte-order mark at the start is skipped) and hold records of nine decimal fields
// joined by "&" (mask 0 to 255, values 0 to 1023), each followed by one
// space. The first thing found that breaks this ends the reading with the
// cause and its line: a line without its line end (the file breaks off),
// a record without its space, anything that is not a record.
#pragma once

#include <QIODevice>
#include <cstdint>
#include <string>
#include <vector>

#include "wave/sample_store.h"

class WaveRecordReader {
public:
    enum class Item { record, line_end, end, error };

    // Reads `in` from where it stands; `in` outlives the reader.
    explicit WaveRecordReader(QIODevice& in);

    // The next record, the end of a line, the end of the file, or what is
    // wrong ("line 3: record 2 is not a sample record: ..."). After the end
    // or an error it stays there.
    Item next();
    const SampleRecord& record() const { return record_; }
    const std::string& error() const { return error_; }
    // Bytes taken from `in` so far; right after a line end, where the next
    // line starts.
    qint64 consumed() const { return consumed_ - (pending_ >= 0 ? 1 : 0); }

private:
    int get();  // a byte, or -1 at the end
    Item fail(const std::string& why);

    QIODevice& in_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, len_ = 0;
    qint64 consumed_ = 0;
    int pending_ = -2;  // a byte read ahead after a CR, or -2
    std::int64_t line_no_ = 1;
    std::int64_t record_no_ = 0;  // records finished on this line
    bool line_started_ = false;
    std::string token_;
    SampleRecord record_{};
    std::string error_;
    bool done_ = false;
};
