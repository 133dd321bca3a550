/*
 * Reads small files whole under a size limit and cuts text into lines. The reader checks the
 * file's kind, opens it, reads it, then checks the size; a failure at any step returns nothing,
 * with the cause in `error`. The splitter works on bytes already in memory.
 */
#include "tools/loopctl/input_file.h"

#include <QFile>
#include <QFileInfo>

namespace {
QString native(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }
}  // namespace

std::string not_regular_file(const std::string& path) {
    // Asked before the file is opened: opening a FIFO waits for a writer.
    const QFileInfo fi(native(path));
    if (!fi.exists() || fi.isFile()) return {};
    return "cannot read " + path + ": not a regular file";
}

std::optional<QByteArray> read_small_file(const std::string& path, std::string& error) {
    error = not_regular_file(path);
    if (!error.empty()) return std::nullopt;
    QFile f(native(path));
    if (!f.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path + ": " + f.errorString().toStdString();
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since it was looked at.
    QByteArray all = f.read(kMaxSmallFile + 1);
    // An empty file also reads as an empty array, so the error state is what tells a failed read.
    if (f.error() != QFileDevice::NoError) {
        error = "cannot read " + path + ": " + f.errorString().toStdString();
        return std::nullopt;
    }
    if (all.size() > kMaxSmallFile) {
        error = "cannot read " + path + ": larger than 1 MiB";
        return std::nullopt;
    }
    // Dropped after the size check, so the mark's three bytes count towards the limit.
    if (starts_with_bom(all.constData(), static_cast<std::size_t>(all.size()))) all.remove(0, 3);
    return all;
}

bool starts_with_bom(const char* text, std::size_t size) {
    return size >= 3 && text[0] == kUtf8Bom[0] && text[1] == kUtf8Bom[1] && text[2] == kUtf8Bom[2];
}

std::vector<QByteArray> text_lines(const QByteArray& text) {
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.mid(start, i - start));
        // Taking CR LF as one end keeps "a\r\nb" at two lines, with no empty one between.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // "a\n" leaves `start` at the size and adds nothing here; "a\nb" adds "b".
    if (start < text.size()) lines.push_back(text.mid(start));
    return lines;
}
