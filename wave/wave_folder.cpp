/*
 * Saves a waveform line under the base directory, turning to a second folder only when the day
 * folder fails. The choice lives in the caller's `base_dir`: passed in again after a switch, it
 * leads straight to the new place, without another message.
 */
#include "wave/wave_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "wave/wave_file.h"

QString default_wave_fallback_dir() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) return {};
    return QDir::toNativeSeparators(QDir(docs).filePath(QStringLiteral("Loop Detector")));
}

std::string write_wave_file_or_fallback(QString& base_dir, const QString& fallback_dir, const QDate& date,
                                        const char* file_name, const std::string& line,
                                        const std::function<void()>& pump,
                                        const std::function<void(const QString&)>& tell) {
    const QString folder = day_folder_path(base_dir, date);
    const std::string err = ensure_folder(folder, pump);
    if (err.empty()) return append_line(folder + QDir::separator() + QString::fromLatin1(file_name), line);
    // Compared as directories, not text, so a trailing separator makes no difference.
    if (fallback_dir.isEmpty() || QDir(base_dir) == QDir(fallback_dir)) return err;
    // The day folder is created one level deep, so its parent must exist first.
    if (!QFileInfo(fallback_dir).isDir() && !QDir().mkpath(fallback_dir)) return err;
    if (!write_wave_file(fallback_dir, date, file_name, line, pump).empty()) return err;
    // Switched only after the line is written; a failed fallback leaves `base_dir` unchanged.
    base_dir = fallback_dir;
    if (tell)
        tell(QString::fromStdString(err) + QStringLiteral(". Waveform files are saved in \"%1\" instead.").arg(fallback_dir));
    return {};
}
