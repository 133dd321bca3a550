// Where the waveform files go when the folder the client was started in
// takes no day folder: a shortcut or a file manager may start it in a
// folder the user cannot write to, such as one under C:\Program Files.
// Then the files go to a folder of the user's own, and the user is told
// once where.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <string>

// "<Documents>/Loop Detector" with the platform's separators: the folder the
// Windows setup's shortcut starts the client in, so that both routes put
// the files in one place.
QString default_wave_fallback_dir();

// write_wave_file under `base_dir`. When the day folder cannot be made
// there, the write goes under `fallback_dir` instead (created with its
// parents when missing), which from then on is the base directory, and
// `tell` gets one line that says why and where the files go. The error of
// the first attempt is returned when there is no fallback (empty, or the
// base directory is the fallback already) or when it fails too; an error of
// the file itself, in a day folder that exists, is returned as it is.
std::string write_wave_file_or_fallback(QString& base_dir, const QString& fallback_dir, const QDate& date,
                                        const char* file_name, const std::string& line,
                                        const std::function<void()>& pump,
                                        const std::function<void(const QString&)>& tell);
