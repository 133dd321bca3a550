#include "tools/loopctl/wave_reader.h"

#include <QFile>
#include <string_view>

#include "wave/plot.h"

namespace {

// Empty when `rec` is a well-formed record; the fields are then read with
// the plot's own record parser.
std::string check_record(std::string_view rec) {
    int fields = 1;
    std::size_t digits = 0;
    for (const char c : rec) {
        if (c == '&') {
            if (digits == 0) return "an empty field";
            ++fields;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 4) return "a field longer than four digits";
        } else {
            return std::string("the character '") + (c >= 0x20 && c < 0x7F ? std::string(1, c) : "?") +
                   "' in a field";
        }
    }
    if (digits == 0) return "an empty field";
    if (fields != 9) return std::to_string(fields) + " fields instead of 9";
    return {};
}

}  // namespace

std::optional<std::vector<std::vector<SampleRecord>>> read_wave_lines(const QString& path, std::string& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path.toStdString() + ": " + f.errorString().toStdString();
        return std::nullopt;
    }
    const QByteArray all = f.readAll();
    if (all.isEmpty()) {
        error = path.toStdString() + ": the file is empty";
        return std::nullopt;
    }
    std::vector<std::vector<SampleRecord>> lines;
    qsizetype pos = 0;
    while (pos < all.size()) {
        const std::string where = path.toStdString() + ": line " + std::to_string(lines.size() + 1);
        const qsizetype end = all.indexOf("\r\n", pos);
        if (end < 0) {
            error = where + ": truncated (no line end)";
            return std::nullopt;
        }
        const std::string_view line(all.constData() + pos, static_cast<std::size_t>(end - pos));
        if (line.empty()) {
            error = where + ": empty line";
            return std::nullopt;
        }
        if (line.back() != ' ') {
            error = where + ": the last record is not followed by a space (the line is cut)";
            return std::nullopt;
        }
        std::vector<SampleRecord> records;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t sp = line.find(' ', at);
            const std::string_view rec = line.substr(at, sp - at);
            const std::string why = check_record(rec);
            if (!why.empty()) {
                error = where + ", record " + std::to_string(records.size() + 1) + ": " + why;
                return std::nullopt;
            }
            const ParsedRecord p = parse_sample_record(rec);
            if (p.mask > 255) {
                error = where + ", record " + std::to_string(records.size() + 1) + ": mask above 255";
                return std::nullopt;
            }
            SampleRecord r;
            r.mask = static_cast<std::uint8_t>(p.mask);
            for (std::size_t c = 0; c < 8; ++c) {
                if (p.v[c] > 1023) {
                    error = where + ", record " + std::to_string(records.size() + 1) + ": channel " +
                            std::to_string(c + 1) + " above 1023";
                    return std::nullopt;
                }
                r.v[c] = static_cast<std::uint16_t>(p.v[c]);
            }
            records.push_back(r);
            at = sp + 1;
        }
        lines.push_back(std::move(records));
        pos = end + 2;
    }
    return lines;
}
