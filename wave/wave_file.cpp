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

// The records of one line without its CR LF; false when it holds anything
// else, with the reason.
bool parse_wave_line(std::string_view line, std::vector<SampleRecord>& out, std::string& why) {
    std::size_t record_no = 0;
    while (!line.empty()) {
        ++record_no;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            why = "record " + std::to_string(record_no) + " has no space after it";
            return false;
        }
        const std::string_view text = line.substr(0, space);
        const auto r = sample_record_from_text(text);
        if (!r) {
            why = "record " + std::to_string(record_no) + " is not a sample record: \"" + std::string(text) + "\"";
            return false;
        }
        out.push_back(*r);
        line.remove_prefix(space + 1);
    }
    return true;
}

}  // namespace

WaveFileContents read_wave_file(const QString& path) {
    WaveFileContents c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        c.error = "Cannot open " + quoted(path) + ": " + f.errorString().toStdString();
        return c;
    }
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        c.error = "Cannot read " + quoted(path) + ": " + f.errorString().toStdString();
        return c;
    }
    std::string_view rest(all.constData(), static_cast<std::size_t>(all.size()));
    std::size_t line_no = 0;
    while (!rest.empty()) {
        ++line_no;
        const std::size_t end = rest.find("\r\n");
        if (end == std::string_view::npos) {
            c.problems.push_back("line " + std::to_string(line_no) + ": cut short, no CR LF at its end");
            break;
        }
        std::vector<SampleRecord> records;
        std::string why;
        if (parse_wave_line(rest.substr(0, end), records, why))
            c.lines.push_back(std::move(records));
        else
            c.problems.push_back("line " + std::to_string(line_no) + ": " + why);
        rest.remove_prefix(end + 2);
    }
    return c;
}
