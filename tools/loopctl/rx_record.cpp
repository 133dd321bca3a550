#include "tools/loopctl/rx_record.h"

#include <QFile>

void append_piece_line(std::string& out, std::int64_t t_us, const std::uint8_t* data, std::size_t n) {
    static const char kHex[] = "0123456789abcdef";
    out += std::to_string(t_us);
    out += ' ';
    for (std::size_t i = 0; i < n; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0x0F];
    }
    out += '\n';
}

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::vector<RxPiece>> read_rx_record(const QString& path, std::string& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path.toStdString() + ": " + f.errorString().toStdString();
        return std::nullopt;
    }
    const QByteArray all = f.readAll();
    const QList<QByteArray> lines = all.split('\n');
    if (lines.isEmpty() || lines[0].trimmed() != kRecordHeader) {
        error = path.toStdString() + ": not a loopctl record file (the first line must be \"" + kRecordHeader + "\")";
        return std::nullopt;
    }
    std::vector<RxPiece> pieces;
    std::int64_t last = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        auto bad = [&](const std::string& why) {
            error = path.toStdString() + ": line " + std::to_string(i + 1) + ": " + why;
            return std::nullopt;
        };
        const qsizetype sp = line.indexOf(' ');
        if (sp <= 0) return bad("expected a time and the bytes");
        bool ok = false;
        const qlonglong t = line.left(sp).toLongLong(&ok);
        if (!ok || t < 0) return bad("the time is not a decimal number of microseconds");
        if (t < last) return bad("the time goes backwards");
        const QByteArray hex = line.mid(sp + 1);
        if (hex.isEmpty() || hex.size() % 2 != 0) return bad("the bytes must be pairs of hexadecimal digits");
        RxPiece p;
        p.t_us = t;
        p.bytes.reserve(static_cast<std::size_t>(hex.size() / 2));
        for (qsizetype k = 0; k < hex.size(); k += 2) {
            const int hi = hex_digit(hex[k]), lo = hex_digit(hex[k + 1]);
            if (hi < 0 || lo < 0) return bad("the bytes must be pairs of hexadecimal digits");
            p.bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        }
        last = t;
        pieces.push_back(std::move(p));
    }
    return pieces;
}
