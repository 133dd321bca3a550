// A file written whole or not at all. Everything goes into a temporary file
// beside it (same folder, so the last step is a rename on one file system);
// every write, the flush to disk and the close are checked, and only when
// all of them succeeded does the temporary take the file's name. Until then,
// and after any failure, a file of that name is exactly as it was (or still
// missing), and the temporary is removed. A failure gives the system's own
// reason, read from the call that failed.
//
// A link at the path is followed: the file it points to is the one
// replaced, and the link stays.
//
// A writer may also stream: a recording goes piece by piece into the
// temporary, which a program killed outright leaves behind under its
// temporary name (<name>.part-XXXXXX) rather than as a half file.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

class WholeFileWriter {
public:
    // What commit() does with a file already at the path: replace it, or
    // leave it and report found_existing() (a first write that another
    // writer beat to it).
    enum class Existing { replace, keep };

    explicit WholeFileWriter(QString path, Existing existing = Existing::replace);
    // Removes the temporary unless commit() succeeded.
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Makes the temporary file. False with reason() set.
    bool open();
    // Writes all of `data`, unbuffered. False with reason() set; after a
    // failure every further call fails too.
    bool write(std::string_view data);
    // Flush to disk, close, rename into place. False with reason() set (the
    // temporary is gone), or with found_existing() under Existing::keep.
    bool commit();
    // Drops what was written: removes the temporary.
    void discard();

    const QString& path() const { return path_; }
    // Where the bytes go until commit(): empty before open().
    const QString& temp_path() const { return temp_; }
    // The system's reason for the first failure ("No space left on device").
    const std::string& reason() const { return reason_; }
    // "cannot write <path>: <reason>".
    std::string error() const;
    std::int64_t bytes_written() const { return written_; }
    bool found_existing() const { return found_existing_; }
    bool committed() const { return committed_; }

private:
    bool failed(std::string reason);
    void close_handle();

    QString path_;
    // Where the bytes end up: the path, or the file a link there points to.
    QString final_;
    Existing existing_;
    QString temp_;
    std::string reason_;
    std::int64_t written_ = 0;
    bool committed_ = false;
    bool found_existing_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// `data` as the whole file `path`, replacing any file there: empty, or the
// error ("cannot write <path>: <reason>").
std::string write_whole_file(const QString& path, std::string_view data);
