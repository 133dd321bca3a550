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
    if (f.error() != QFileDevice::NoError) {
        error = "cannot read " + path + ": " + f.errorString().toStdString();
        return std::nullopt;
    }
    if (all.size() > kMaxSmallFile) {
        error = "cannot read " + path + ": larger than 1 MiB";
        return std::nullopt;
    }
    return all;
}
