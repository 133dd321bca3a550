// A small tmpfs over a folder of the test's own, for the faults only a real
// file system shows: a full disk, a read-only one. The first mount moves
// the calling thread (and the processes it starts from then on) into a
// mount namespace of its own, so that no one else sees the mount and a
// crash leaves none behind; the destructor unmounts all the same. Mounting
// needs root: every call returns an empty text, or why it could not be done,
// for the test to skip with. Linux only.
#pragma once

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class ScratchDisk {
public:
    explicit ScratchDisk(const QString& dir) : dir_(QFile::encodeName(dir).toStdString()), filler_(dir_ + "/filler") {}
    ~ScratchDisk() {
#ifdef __linux__
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
#endif
    }
    ScratchDisk(const ScratchDisk&) = delete;
    ScratchDisk& operator=(const ScratchDisk&) = delete;

    std::string mount(const std::string& options) {
#ifdef __linux__
        static const std::string ns = [] {
            if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("making mounts private: ") + std::strerror(errno);
            return std::string();
        }();
        if (!ns.empty()) return ns;
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("mount tmpfs: ") + std::strerror(errno);
        mounted_ = true;
        return {};
#else
        (void)options;
        return "tmpfs mounts are a Linux feature";
#endif
    }

    std::string remount(bool read_only) {
#ifdef __linux__
        const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", flags, nullptr) != 0)
            return std::string("remount: ") + std::strerror(errno);
        return {};
#else
        (void)read_only;
        return "tmpfs mounts are a Linux feature";
#endif
    }

#ifdef __linux__
    // A filler file takes every free byte; then `room` bytes (whole pages)
    // are given back. Empty, or what went wrong.
    std::string fill(long long room = 0) {
        const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) return std::string("filler: ") + std::strerror(errno);
        static const char chunk[4096] = {};
        while (::write(fd, chunk, sizeof chunk) > 0) {
        }
        const int err = errno;
        struct stat st {};
        ::fstat(fd, &st);
        const bool cut = room <= 0 || ::ftruncate(fd, st.st_size > room ? st.st_size - room : 0) == 0;
        ::close(fd);
        if (err != ENOSPC) return std::string("filling the disk: ") + std::strerror(err);
        if (!cut) return "cannot give room back";
        return {};
    }
    // The filler gone: the disk has its room back.
    std::string free_up() {
        if (::unlink(filler_.c_str()) != 0) return std::string("filler: ") + std::strerror(errno);
        return {};
    }
    const std::string& filler() const { return filler_; }
#endif

private:
    std::string dir_;
    std::string filler_;
    bool mounted_ = false;
};
