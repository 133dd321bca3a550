#include "session/wave_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "wave/wave_file.h"
#include "wave/wave_folder.h"

WaveWriter::WaveWriter(QObject* parent)
    : QObject(parent),
      base_dir(wave_base_dir(QDir::currentPath())),
      fallback_dir(default_wave_fallback_dir()),
      timer_(new QTimer(this)) {
    timer_->setInterval(kRetryMs);
    connect(timer_, &QTimer::timeout, this, &WaveWriter::retry);
}

std::string WaveWriter::write_now(const WaveJob& job) {
    const char* name = job.autosave ? kAutosaveFileName : kSaveNowFileName;
    return write_wave_file_or_fallback(base_dir, fallback_dir, clock(), name, job.line, {}, tell);
}

bool WaveWriter::folder_ready() const {
    const QString folder = day_folder_path(base_dir, clock());
    // A folder that cannot be made is not waited for: the write reports it,
    // or takes the fallback, at once.
    if (!create_folder(folder).empty()) return true;
    return QFileInfo(folder).isDir();
}

std::optional<std::string> WaveWriter::submit(WaveJob& job) {
    if (queue_.empty() && folder_ready()) return write_now(job);
    queue_.push_back({std::move(job), 0});
    timer_->start();
    return std::nullopt;
}

void WaveWriter::retry() {
    while (!queue_.empty()) {
        Queued& q = queue_.front();
        if (!folder_ready() && ++q.looks < kRetries) return;
        const WaveJob job = std::move(q.job);
        queue_.pop_front();
        const std::string err = write_now(job);
        emit written(job, err);
    }
    timer_->stop();
}

namespace {

// A table of the store, or empty records where the store has made none yet
// (no sample came): what the table would have held.
const SampleRecord* table(const std::vector<SampleRecord>& t) {
    static const std::vector<SampleRecord> none(kAutosaveSlots);
    return t.empty() ? none.data() : t.data();
}

}  // namespace

std::optional<std::string> WaveWriter::write_autosave(const SampleStore& s) {
    WaveJob job;
    job.autosave = true;
    job.line = std::move(autosave_line_);
    job.line.clear();
    append_record_line(job.line, table(s.wave_autosave_buf) + 1, kHistWrap);
    auto result = submit(job);
    // A write done at once leaves the line with the job: its buffer serves
    // the next snapshot.
    if (result) autosave_line_ = std::move(job.line);
    return result;
}

std::optional<std::string> WaveWriter::write_save_now(const SampleStore& s) {
    WaveJob job;
    append_record_line(job.line, table(s.wave_save_list) + 1, s.wave_save_count);
    job.save_count = s.wave_save_count;
    job.save_generation = s.save_generation;
    return submit(job);
}
