#include "wave/wave_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files/whole_file.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

QString day_folder_path(const QString& base_dir, const QDate& date) {
    return base_dir + QDir::separator() + date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString wave_base_dir(const QString& dir) {
    QString d = QDir::toNativeSeparators(QDir(dir).absolutePath());
    if (d.endsWith(QDir::separator())) d.chop(1);
    return d;
}

namespace {

std::string quoted(const QString& path) { return "\"" + path.toStdString() + "\""; }

// The path as the file system takes it. A narrow std::string would be read
// in the ANSI code page on Windows, which mangles a user folder such as
// C:\Users\Jürgen; wide there, and Qt's own encoding of file names elsewhere.
std::filesystem::path native_path(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

std::string write_all(QFile& f, const std::string& data) {
    // A disk that fills up takes what it has room for and reports nothing;
    // only the next write fails, with the reason the user needs to see.
    const char* p = data.data();
    qint64 left = static_cast<qint64>(data.size());
#ifdef Q_OS_UNIX
    // Straight to the descriptor: the reason comes from errno itself, which
    // Qt's wrapper does not always carry over after a partial write.
    const int fd = f.handle();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) return "nothing could be written";
        p += n;
        left -= n;
    }
#else
    while (left > 0) {
        const qint64 n = f.write(p, left);
        if (n <= 0) return f.errorString().toStdString();
        p += n;
        left -= n;
    }
    if (!f.flush()) return f.errorString().toStdString();
#endif
    return {};
}

}  // namespace

std::string create_folder(const QString& path) {
    if (QFileInfo(path).isDir()) return {};
    std::error_code ec;
    std::filesystem::create_directory(native_path(path), ec);
    if (ec) return "Cannot create the folder " + quoted(path) + ": " + ec.message();
    return {};
}

std::string ensure_folder(const QString& path, const std::function<void()>& pump, int tries) {
    if (std::string err = create_folder(path); !err.empty()) return err;
    for (int i = 0; i < tries; ++i) {
        if (QFileInfo(path).isDir()) return {};
        if (pump) pump();
        QThread::msleep(10);
    }
    if (QFileInfo(path).isDir()) return {};
    return "The folder " + quoted(path) + " is not available";
}

WaveWriteStep wave_write_step = nullptr;

std::string append_line(const QString& path, const std::string& data) {
    // A file's first line is a file of its own, written whole or not at
    // all: a failed first write leaves no empty file behind. Another
    // writer may make the file meanwhile; the line is then appended to it.
    if (!QFileInfo::exists(path)) {
        WholeFileWriter first(path, WholeFileWriter::Existing::keep);
        if (first.open() && first.write(data) && first.commit()) return {};
        if (!first.found_existing()) return "Cannot write " + quoted(path) + ": " + first.reason();
    }
    QFile f(path);
    // Unbuffered: the line is one block already, and every write reaches
    // the disk (and its error) at once.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        return "Cannot open " + quoted(path) + ": " + f.errorString().toStdString();
    }
    const qint64 before = f.size();
    const std::string why = wave_write_step ? wave_write_step(f, data) : write_all(f, data);
    if (!why.empty()) {
        std::string err = "Cannot write " + quoted(path) + ": " + why;
        if (!f.isSequential()) f.resize(before);
        f.close();
        return err;
    }
    f.close();
    if (f.error() != QFileDevice::NoError) {
        return "Cannot write " + quoted(path) + ": " + f.errorString().toStdString();
    }
    return {};
}

std::string write_wave_file(const QString& base_dir, const QDate& date, const char* file_name, const std::string& line,
                            const std::function<void()>& pump) {
    const QString folder = day_folder_path(base_dir, date);
    std::string err = ensure_folder(folder, pump);
    if (!err.empty()) return err;
    return append_line(folder + QDir::separator() + QString::fromLatin1(file_name), line);
}

namespace {
// The longest text a record can be: nine fields of at most four digits and
// the eight "&" between them. Anything longer is refused without reading on.
constexpr std::size_t kMaxRecordText = 9 * 4 + 8;
constexpr std::size_t kChunk = 64 * 1024;
// The UTF-8 byte-order mark an editor may put at the start.
constexpr char kBom[] = "\xEF\xBB\xBF";
}  // namespace

WaveRecordReader::WaveRecordReader(QIODevice& in) : in_(in), buf_(kChunk) {
    if (in_.pos() == 0 && in_.peek(3) == QByteArray(kBom)) consumed_ = in_.read(3).size();
}

int WaveRecordReader::get() {
    if (pending_ != -2) {
        const int c = pending_;
        pending_ = -2;
        return c;
    }
    if (pos_ == len_) {
        const qint64 n = in_.read(buf_.data(), static_cast<qint64>(buf_.size()));
        if (n < 0) unreadable_ = true;
        if (n <= 0) return -1;
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
    }
    ++consumed_;
    return static_cast<unsigned char>(buf_[pos_++]);
}

WaveRecordReader::Item WaveRecordReader::fail(const std::string& why, bool line_ended) {
    error_ = "line " + std::to_string(line_no_) + ": " + why;
    line_ended_ = line_ended;
    done_ = true;
    return Item::error;
}

void WaveRecordReader::start_line() {
    ++line_no_;
    record_no_ = 0;
    line_started_ = false;
}

WaveRecordReader::Item WaveRecordReader::next() {
    if (done_) return error_.empty() ? Item::end : Item::error;
    token_.clear();
    for (;;) {
        int c = get();
        if (c < 0) {
            // A read that fails is no end of the file: what follows is unknown.
            if (unreadable_) return fail("cannot read: " + in_.errorString().toStdString(), false);
            if (line_started_) return fail("cut short, no CR LF at its end", false);
            done_ = true;
            return Item::end;
        }
        line_started_ = true;
        // The client ends its lines with CR LF; an editor may have left LF
        // or CR alone.
        if (c == '\r' || c == '\n') {
            if (c == '\r') {
                const int after = get();
                if (after != '\n') pending_ = after;
            }
            if (!token_.empty())
                return fail("record " + std::to_string(record_no_ + 1) + " has no space after it", true);
            start_line();
            return Item::line_end;
        }
        if (c == ' ') {
            ++record_no_;
            const auto r = sample_record_from_text(token_);
            if (!r)
                return fail("record " + std::to_string(record_no_) + " is not a sample record: \"" + token_ + "\"",
                            false);
            record_ = *r;
            return Item::record;
        }
        token_ += static_cast<char>(c);
        if (token_.size() > kMaxRecordText)
            return fail("record " + std::to_string(record_no_ + 1) + " is not a sample record: \"" + token_ + "...\"",
                        false);
    }
}

bool WaveRecordReader::skip_damaged_line() {
    if (error_.empty() || unreadable_) return false;
    for (bool ended = line_ended_; !ended;) {
        const int c = get();
        if (c < 0) return false;
        if (c == '\r') {
            const int after = get();
            if (after != '\n') pending_ = after;
        }
        ended = c == '\r' || c == '\n';
    }
    start_line();
    line_ended_ = false;
    error_.clear();
    done_ = false;
    return true;
}

WaveFileContents read_wave_file(const QString& path) {
    WaveFileContents c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        c.error = "Cannot open " + quoted(path) + ": " + f.errorString().toStdString();
        return c;
    }
    WaveRecordReader reader(f);
    std::vector<SampleRecord> line;
    for (;;) {
        switch (reader.next()) {
        case WaveRecordReader::Item::record:
            line.push_back(reader.record());
            continue;
        case WaveRecordReader::Item::line_end:
            c.lines.push_back(std::move(line));
            line.clear();
            continue;
        case WaveRecordReader::Item::end:
            return c;
        case WaveRecordReader::Item::error:
            break;
        }
        if (f.error() != QFileDevice::NoError) {
            c.error = "Cannot read " + quoted(path) + ": " + f.errorString().toStdString();
            return c;
        }
        c.problems.push_back(reader.error());
        line.clear();
        if (!reader.skip_damaged_line()) return c;
    }
}
