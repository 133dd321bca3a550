// The subcommands that talk to a detector, each a task on one session. They
// print into the session's result; the caller decides how a detector's
// lines reach the terminal (alone, or prefixed with its port in a fleet).
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/loopctl/params_json.h"
#include "tools/loopctl/session.h"
#include "tools/loopctl/task.h"

class CaptureProgress;

struct CommandArgs {
    std::string cmd;  // version, frequency, params, capture, ports
    bool json = false;
    std::optional<ParamsFile> params_file;  // params set
    bool dry_run = false;
    double seconds = 0;  // capture
    std::uint8_t mask = 0xFF;
    QString out_dir;  // capture: where the day folder goes
};

// The whole command on one detector: opens the port, runs the command.
// `capture_file` is the name of the waveform file a capture writes.
Task<int> run_command(Session& s, const std::string& port, int baud, const CommandArgs& a,
                      const std::string& capture_file, CaptureProgress& progress, int index);

// Reads the loop-pair block, then the general one; an exit status.
Task<int> read_both(Session& s);

// Writes the records as one line of `file_name` in the day folder under
// `dir`; the path written, or empty after reporting the failure.
QString save_samples(Session& s, const std::vector<SampleRecord>& samples, const QString& dir,
                     const std::string& file_name, int& status);

// The capture's progress on stderr: one detector as it always was
// ("samples N, frames lost L, S s left"), many added up into one line.
class CaptureProgress {
public:
    explicit CaptureProgress(int detectors);
    // Lines on a terminal overwrite each other; elsewhere one a second.
    int interval_ms() const { return tty_ ? 200 : 1000; }
    void update(int index, std::int64_t samples, std::uint64_t frames_lost, std::uint64_t bytes_dropped,
                qint64 left_s);
    // A detector that stopped capturing no longer counts as running.
    void finish(int index);
    void end();

private:
    struct Entry {
        std::int64_t samples = 0;
        std::uint64_t lost = 0, dropped = 0;
        qint64 left = 0;
    };
    void show(const std::string& text);
    bool tty_;
    bool shown_ = false;
    int detectors_;
    // Those capturing now; the counts of all, the ended ones' included.
    std::map<int, Entry> running_;
    Entry all_;
    QElapsedTimer since_shown_;
};

class RecordingPort;
class WholeFileWriter;

// `record` on its session, whose port is `recorder` writing into `file`:
// until `total_ms` (negative: until a stop signal or the port closes), then
// the recording is put in place whole (or, failing that, not at all) and
// the samples saved under `out` when it is not empty.
Task<int> run_record(Session& s, RecordingPort* recorder, WholeFileWriter& file, const std::string& port, int baud,
                     qint64 total_ms, const QString& out, std::optional<std::uint8_t> start_wave);
