#include "session/wave_writer.h"

#include <QDir>

#include "wave/wave_file.h"
#include "wave/wave_folder.h"

WaveWriter::WaveWriter() : base_dir(wave_base_dir(QDir::currentPath())), fallback_dir(default_wave_fallback_dir()) {}

std::string WaveWriter::write(const char* file_name, const std::string& line) {
    return write_wave_file_or_fallback(base_dir, fallback_dir, clock(), file_name, line, pump, tell);
}

std::string WaveWriter::write_autosave(const SampleStore& s) {
    std::string line = std::move(autosave_line_);
    line.clear();
    append_record_line(line, s.wave_autosave_buf.data() + 1, kHistWrap);
    const std::string err = write(kAutosaveFileName, line);
    autosave_line_ = std::move(line);
    return err;
}

std::string WaveWriter::write_save_now(const SampleStore& s) {
    std::string line;
    append_record_line(line, s.wave_save_list.data() + 1, s.wave_save_count);
    return write(kSaveNowFileName, line);
}
