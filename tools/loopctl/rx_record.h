// The file of a recorded session: the bytes the client received, with the
// time each piece arrived, so that a session can be played back later.
//
// A text file, one piece per line:
//
//   # loopctl record 1
//   # port /dev/ttyUSB0, 115200 baud, started 2025-03-05T14:02:11
//   0 7e1106180d0282a2....7f
//   10342 7eb2ff00...
//
// The first line names the format and its version and must be exactly as
// shown; further lines beginning with "#" are comments. Every other line is
// the time of arrival in microseconds since the port was opened (decimal,
// never decreasing), one space, and the bytes as lower-case hexadecimal
// pairs with nothing between them. A piece is what the port delivered at
// once; its bytes arrived at about that time.
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kRecordHeader = "# loopctl record 1";

struct RxPiece {
    std::int64_t t_us = 0;
    std::vector<std::uint8_t> bytes;
};

// Appends one piece line to `out`.
void append_piece_line(std::string& out, std::int64_t t_us, const std::uint8_t* data, std::size_t n);

// Reads a record file piece by piece, so that a recording of any length is
// played with the memory of one piece. A line longer than any piece can be
// is refused at once, without reading it to its end.
class RxRecordReader {
public:
    explicit RxRecordReader(const QString& path);
    // Opens the file and reads its first line; false with error() set when
    // it cannot be read or is not a record file.
    bool open();
    // The next piece; false at the end of the file, or with error() set
    // (naming the file and the line) at the first bad line.
    bool next(RxPiece& piece);
    const std::string& error() const { return error_; }

private:
    enum class Line { ok, end, too_long };
    Line read_line();

    QFile file_;
    std::string name_;
    std::string line_;
    std::int64_t line_no_ = 0;
    std::int64_t last_ = 0;
    std::string error_;
};

// Reads a whole record file into memory (for small files: the tests). On
// failure returns nothing and sets `error` to the cause, naming the line.
std::optional<std::vector<RxPiece>> read_rx_record(const QString& path, std::string& error);
