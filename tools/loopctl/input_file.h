// The files loopctl reads. A parameter file or a port list is small and read
// whole, so it is read only when it is a regular file of at most
// kMaxSmallFile bytes: a device, a FIFO or a huge file named by mistake would
// otherwise be read into memory for as long as it gives bytes. A waveform
// file or a recording can be any size and is streamed (wave/wave_file.h,
// rx_record.h); it too must be a regular file, because it is read twice:
// once to check it whole, once to use it.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

inline constexpr long long kMaxSmallFile = 1024 * 1024;

// Empty when `path` names a regular file (or a link to one) or nothing at all
// (opening it then says why); otherwise "cannot read <path>: not a regular
// file".
std::string not_regular_file(const std::string& path);

// The whole of a small file, or nothing with `error` naming the file and the
// cause: it cannot be opened, is not a regular file, or is larger than
// kMaxSmallFile. A UTF-8 byte-order mark at its start (Notepad and
// PowerShell 5's Out-File write one) is left out.
std::optional<QByteArray> read_small_file(const std::string& path, std::string& error);

// The UTF-8 byte-order mark, and whether `text` starts with it.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
bool starts_with_bom(const char* text, std::size_t size);

// The lines of a text file as editors write them: a line ends at LF, CR LF
// or a lone CR (old Mac editors, some exports). A last line without an end
// counts; the line ends are not part of the lines.
std::vector<QByteArray> text_lines(const QByteArray& text);
