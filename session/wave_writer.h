// The waveform files of a session: where they go (the base directory, its
// day folders, the fallback when the base takes none) and the two writes,
// the autosave snapshot of the full history and the "save now" list.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <string>

#include "wave/sample_store.h"

class WaveWriter {
public:
    // The base directory is the current directory at construction.
    WaveWriter();

    // Where the files go; a fallback taken replaces it.
    QString base_dir;
    // Where the files go when no day folder can be made in the base
    // directory (told once in the log); empty: nowhere else.
    QString fallback_dir;
    // The date that names the day folder: the local date unless replaced.
    std::function<QDate()> clock = [] { return QDate::currentDate(); };
    // Runs while a write waits for its folder (the window handles events).
    std::function<void()> pump;
    // Told the line that names a fallback taken.
    std::function<void(const QString&)> tell;

    // The store's autosave snapshot as one line of "VEH_WAVE.DAT"; the
    // error text, or empty.
    std::string write_autosave(const SampleStore& s);
    // The "save now" records as one line of "IM_VEH_WAVE.DAT"; the error
    // text, or empty. The records stay in the store (see drop_saved).
    std::string write_save_now(const SampleStore& s);

private:
    std::string write(const char* file_name, const std::string& line);
    // The autosave line (about 1.3 MB) reuses the buffer of the previous
    // snapshot: a fresh one each time leaves the heap holding a freed block
    // of that size for good, once the allocator serves such blocks from the
    // heap. It is taken out while in use, so a snapshot written meanwhile
    // (the write lets events run) builds its own.
    std::string autosave_line_;
};
