// The waveform files of a session: where they go (the base directory, its
// day folders, the fallback when the base takes none) and the two writes,
// the autosave snapshot of the full history and the "save now" list.
//
// A write whose day folder is there goes out at once. One whose folder does
// not show up yet (a network or removable drive that is slow to report a new
// folder) is queued and tried again on a timer of its own, behind any write
// already waiting, and its end comes through `written`: nothing waits on the
// thread, and no event runs inside a write.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "wave/sample_store.h"

class QTimer;

// One write: which file, its line, and for "save now" the records it holds.
struct WaveJob {
    bool autosave = false;
    std::string line;
    int save_count = 0;
    std::uint32_t save_generation = 0;
};

class WaveWriter : public QObject {
    Q_OBJECT

public:
    // Time between two looks for a folder that is not there yet, and how
    // many looks a write waits at most.
    static constexpr int kRetryMs = 10;
    static constexpr int kRetries = 50;

    // The base directory is the current directory at construction.
    explicit WaveWriter(QObject* parent = nullptr);

    // Where the files go; a fallback taken replaces it.
    QString base_dir;
    // Where the files go when no day folder can be made in the base
    // directory (told once in the log); empty: nowhere else.
    QString fallback_dir;
    // The date that names the day folder: the local date unless replaced.
    std::function<QDate()> clock = [] { return QDate::currentDate(); };
    // Told the line that names a fallback taken.
    std::function<void(const QString&)> tell;

    // The store's autosave snapshot as one line of "VEH_WAVE.DAT", and the
    // "save now" records as one line of "IM_VEH_WAVE.DAT" (the records stay
    // in the store). Each gives the error text (empty: written) when the
    // write ended at once, nothing when it was queued.
    std::optional<std::string> write_autosave(const SampleStore& s);
    std::optional<std::string> write_save_now(const SampleStore& s);

    bool waiting() const { return !queue_.empty(); }

signals:
    // A queued write ended; `error` is empty when it was written.
    void written(const WaveJob& job, const std::string& error);

private:
    // The day folder is made and shows, or cannot be made at all.
    bool folder_ready() const;
    // Writes `job` now, or takes it into the queue.
    std::optional<std::string> submit(WaveJob& job);
    std::string write_now(const WaveJob& job);
    void retry();

    struct Queued {
        WaveJob job;
        int looks = 0;
    };
    std::deque<Queued> queue_;
    QTimer* timer_ = nullptr;
    // The autosave line (about 1.3 MB) reuses the buffer of the previous
    // snapshot: a fresh one each time leaves the heap holding a freed block
    // of that size for good, once the allocator serves such blocks from the
    // heap. A snapshot that is queued takes its line with it.
    std::string autosave_line_;
};
