/*
 * Writes and reads the text form of a recorded session. append_piece_line makes one line from one
 * piece; RxRecordReader goes the other way, with open() checking the header line and next() then
 * parsing a piece per call. Both take their text from read_line(), which refills one shared buffer
 * and counts lines for the error messages. read_rx_record runs the same reader to the end and
 * collects the pieces.
 */
#include "tools/loopctl/rx_record.h"

#include "tools/loopctl/input_file.h"

void append_piece_line(std::string& out, std::int64_t t_us, const std::uint8_t* data, std::size_t n) {
    static const char kHex[] = "0123456789abcdef";
    out += std::to_string(t_us);
    out += ' ';
    for (std::size_t i = 0; i < n; ++i) {
        // The high half of the byte comes first: 0x7e gives index 7 and then 14, written as "7e".
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0x0F];
    }
    out += '\n';
}

namespace {

// A port hands on at most a few kilobytes at once, so a piece line is far
// shorter than this; anything longer is not a recording.
constexpr std::size_t kMaxLine = 64 * 1024;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

RxRecordReader::RxRecordReader(const QString& path) : file_(path), name_(path.toStdString()) {}

// Leaves the line in line_ without its ending. A last line that lacks a line break still counts as
// ok; end means that not one byte was left.
RxRecordReader::Line RxRecordReader::read_line() {
    line_.clear();
    ++line_no_;
    char c = 0;
    bool any = false;
    while (file_.getChar(&c)) {
        any = true;
        if (c == '\n') return Line::ok;
        // CR LF and a lone CR end a line as well.
        if (c == '\r') {
            char after = 0;
            // After a lone CR this byte already belongs to the next line, so it is put back.
            if (file_.getChar(&after) && after != '\n') file_.ungetChar(after);
            return Line::ok;
        }
        // Tested before appending, so a line of exactly 65536 bytes passes and one more byte
        // refuses it.
        if (line_.size() == kMaxLine) return Line::too_long;
        line_ += c;
    }
    return any ? Line::ok : Line::end;
}

bool RxRecordReader::open() {
    if (!file_.open(QIODevice::ReadOnly)) {
        error_ = "cannot read " + name_ + ": " + file_.errorString().toStdString();
        return false;
    }
    // An empty file gives end here and is refused below like a wrong header.
    const bool first = read_line() == Line::ok;
    if (starts_with_bom(line_.data(), line_.size())) line_.erase(0, 3);  // an editor's byte-order mark
    if (!first || trimmed(line_) != kRecordHeader) {
        error_ = name_ + ": not a loopctl record file (the first line must be \"" + kRecordHeader + "\")";
        return false;
    }
    return true;
}

bool RxRecordReader::next(RxPiece& p) {
    for (;;) {
        const Line got = read_line();
        if (got == Line::end) return false;
        // Returning false is also how the end of the file is told, so callers must look at error()
        // to tell the two apart.
        auto bad = [&](const std::string& why) {
            error_ = name_ + ": line " + std::to_string(line_no_) + ": " + why;
            return false;
        };
        if (got == Line::too_long) return bad("longer than " + std::to_string(kMaxLine) + " bytes: not a piece");
        const std::string_view line = trimmed(line_);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t sp = line.find(' ');
        if (sp == std::string_view::npos || sp == 0) return bad("expected a time and the bytes");
        // The array borrows the characters of line_ without copying, which holds because line_ is
        // not refilled before the number is parsed.
        const QByteArray time = QByteArray::fromRawData(line.data(), static_cast<qsizetype>(sp));
        bool ok = false;
        const qlonglong t = time.toLongLong(&ok);
        if (!ok || t < 0) return bad("the time is not a decimal number of microseconds");
        // Equal times are accepted, since two pieces may arrive within one microsecond.
        if (t < last_) return bad("the time goes backwards");
        // For "10342 7eb2" the space is at 5 and hex is "7eb2", giving the bytes 0x7e and 0xb2. A
        // second space would land in hex and be refused.
        const std::string_view hex = line.substr(sp + 1);
        if (hex.empty() || hex.size() % 2 != 0) return bad("the bytes must be pairs of hexadecimal digits");
        p.t_us = t;
        p.bytes.clear();
        for (std::size_t k = 0; k < hex.size(); k += 2) {
            const int hi = hex_digit(hex[k]), lo = hex_digit(hex[k + 1]);
            if (hi < 0 || lo < 0) return bad("the bytes must be pairs of hexadecimal digits");
            p.bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        }
        last_ = t;
        return true;
    }
}

std::optional<std::vector<RxPiece>> read_rx_record(const QString& path, std::string& error) {
    RxRecordReader r(path);
    if (!r.open()) {
        error = r.error();
        return std::nullopt;
    }
    std::vector<RxPiece> pieces;
    RxPiece p;
    while (r.next(p)) pieces.push_back(p);
    // Pieces read before a bad line are discarded, so the caller gets the whole recording or
    // nothing.
    if (!r.error().empty()) {
        error = r.error();
        return std::nullopt;
    }
    return pieces;
}
