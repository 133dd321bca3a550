/*
 * Runs a write as open(), write() as often as needed, then commit(), in the same order on Windows
 * and POSIX. A filled temp_ means that a temporary exists and belongs to this writer; write() and
 * commit() refuse without it. Errors go through failed(), which keeps the reason and removes the
 * temporary, so later steps return false and the caller can read error() once at the end. A taken
 * name under Existing::keep sets found_existing_ instead and leaves the reason empty.
 */
#include "files/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/system_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A name beside `path` that no one else picks: <name>.part-XXXXXX.
QString temp_name(const QString& path) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString t = path + QStringLiteral(".part-");
    // bounded(36) gives 0 to 35, so the closing zero of kChars is never picked. A clash is still
    // possible and is caught by the exclusive create in open().
    for (int i = 0; i < 6; ++i) t += QLatin1Char(kChars[QRandomGenerator::global()->bounded(36)]);
    return t;
}

#ifdef _WIN32
std::wstring native(const QString& p) { return QDir::toNativeSeparators(p).toStdWString(); }
HANDLE as_handle(void* h) { return static_cast<HANDLE>(h); }
std::string last_error() { return win_error_text(GetLastError()); }
#else
QByteArray native(const QString& p) { return QFile::encodeName(p); }
std::string last_error() { return errno_text(errno); }

// The new name made lasting: a crash soon after the rename finds it.
// Some file systems cannot sync a folder; the file itself is synced.
void sync_folder(const QString& path) {
    const int dir = ::open(native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

// rename() that never replaces: EEXIST when the name is taken.
int rename_keep(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // These three mean that the flag is not supported here, so the next way is tried; any other
    // error, EEXIST included, goes back with errno as it is.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
    // A file system without it: a hard link is as exclusive.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST) return -1;
    // Nor links (FAT): the check and the rename are two steps.
    struct stat st;
    // lstat also finds a link whose target is missing, which rename() would replace.
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}
#endif

}  // namespace

WholeFileWriter::WholeFileWriter(QString path, Existing existing)
    : path_(std::move(path)), final_(path_), existing_(existing) {
    const QFileInfo fi(path_);
    if (fi.isSymbolicLink()) {
        const QString target = fi.canonicalFilePath();
        // canonicalFilePath() is empty when the target does not exist yet; the link's own target
        // is then the file to create.
        final_ = target.isEmpty() ? fi.symLinkTarget() : target;
    }
}

WholeFileWriter::~WholeFileWriter() {
    if (!committed_) discard();
}

std::string WholeFileWriter::error() const { return "cannot write " + path_.toStdString() + ": " + reason_; }

bool WholeFileWriter::failed(std::string reason) {
    // A system reason was turned into text before this call, so the clean-up below cannot change
    // it.
    if (reason_.empty()) reason_ = std::move(reason);
    discard();
    return false;
}

void WholeFileWriter::close_handle() {
#ifdef _WIN32
    if (handle_) CloseHandle(as_handle(handle_));
    handle_ = nullptr;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
}

void WholeFileWriter::discard() {
    close_handle();
    if (temp_.isEmpty()) return;
#ifdef _WIN32
    DeleteFileW(native(temp_).c_str());
#else
    ::unlink(native(temp_).constData());
#endif
    temp_.clear();
}

bool WholeFileWriter::open() {
    if (!reason_.empty() || committed_) return false;
    for (int tries = 0; tries < 100; ++tries) {
        const QString t = temp_name(final_);
#ifdef _WIN32
        const HANDLE h = CreateFileW(native(t).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
            return failed(win_error_text(e));
        }
        handle_ = h;
#else
        const int fd = ::open(native(t).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return failed(last_error());
        }
        fd_ = fd;
        // A file that is replaced keeps its permissions.
        struct stat st;
        // fchmod is not narrowed by the umask as the 0666 above is: mode 0100640 & 07777 gives
        // 0640.
        if (existing_ == Existing::replace && ::stat(native(final_).constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(fd_, st.st_mode & 07777);
#endif
        // Set only once the file is created, so discard() never deletes a file that this writer
        // did not make.
        temp_ = t;
        return true;
    }
    return failed("no free name for a temporary file beside it");
}

bool WholeFileWriter::write(std::string_view data) {
    if (!reason_.empty() || temp_.isEmpty()) return false;
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
#ifdef _WIN32
        // WriteFile counts in 32 bits, so 3 GiB goes out as three chunks of 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(as_handle(handle_), p, chunk, &n, nullptr)) return failed(last_error());
#else
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(last_error());
#endif
        // A disk that takes part of a write says why only at the next one;
        // a write that takes nothing at all would loop for ever.
        if (n == 0) return failed(disk_full_text());
        // After 4 of 10 bytes are taken, the next round offers the remaining 6.
        p += n;
        left -= static_cast<std::size_t>(n);
        written_ += static_cast<std::int64_t>(n);
    }
    return true;
}

bool WholeFileWriter::commit() {
    if (!reason_.empty() || temp_.isEmpty()) return false;
#ifdef _WIN32
    // The data on disk before the name: a crash never finds the new name
    // on a file with nothing in it.
    if (!FlushFileBuffers(as_handle(handle_))) return failed(last_error());
    // The member is cleared before the close, so that failed() does not close the handle a second
    // time.
    const HANDLE h = as_handle(handle_);
    handle_ = nullptr;
    if (!CloseHandle(h)) return failed(last_error());
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (existing_ == Existing::replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(native(temp_).c_str(), native(final_).c_str(), flags)) {
        const DWORD e = GetLastError();
        if (existing_ == Existing::keep && (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)) {
            found_existing_ = true;
            discard();
            return false;
        }
        return failed(win_error_text(e));
    }
#else
    if (::fsync(fd_) != 0) return failed(last_error());
    // As with the handle above: a closed number may already belong to a file another thread
    // opened, so it must not be closed twice.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return failed(last_error());
    const QByteArray from = native(temp_), to = native(final_);
    const int rc = existing_ == Existing::replace ? ::rename(from.constData(), to.constData())
                                                  : rename_keep(from.constData(), to.constData());
    if (rc != 0) {
        if (existing_ == Existing::keep && errno == EEXIST) {
            found_existing_ = true;
            discard();
            return false;
        }
        return failed(last_error());
    }
    sync_folder(final_);
#endif
    // The temporary's name is gone after the rename; with temp_ empty, a later write() or commit()
    // returns false.
    temp_.clear();
    committed_ = true;
    return true;
}

std::string write_whole_file(const QString& path, std::string_view data) {
    WholeFileWriter w(path);
    // Existing::replace is the default here, so found_existing_ cannot be the cause of a failure.
    if (w.open() && w.write(data) && w.commit()) return {};
    return w.error();
}
