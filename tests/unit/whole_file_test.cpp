// The writer every whole file goes through, on failures any file system
// gives (on Linux and under Wine alike): the file of that name keeps what it
// held, no temporary stays beside it, and the error names the file and the
// system's own reason. A full disk is shown on a real one by the loopctl
// and window tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <string>

#include "files/system_error.h"
#include "files/whole_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

class WholeFile : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }
    QStringList entries() const {
        return QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }
    static QByteArray read(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void put(const QString& p, const QByteArray& bytes) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// The system's words for a failed call, as the platform gives them.
std::string no_such_folder_text() {
#ifdef _WIN32
    return win_error_text(ERROR_PATH_NOT_FOUND);
#else
    return errno_text(ENOENT);
#endif
}

TEST_F(WholeFile, ReplacesTheFileAndLeavesNothingElse) {
    put(path("r.html"), "old");
    EXPECT_EQ(write_whole_file(path("r.html"), "new report"), "");
    EXPECT_EQ(read(path("r.html")), "new report");
    EXPECT_EQ(entries(), QStringList{"r.html"});
}

#ifndef _WIN32
// A link to the page (a web server's "latest") stays a link; the file it
// points to is the one replaced.
TEST_F(WholeFile, ALinkIsFollowed) {
    put(path("r.html"), "old");
    ASSERT_TRUE(QFile::link("r.html", path("latest.html")));
    EXPECT_EQ(write_whole_file(path("latest.html"), "new"), "");
    EXPECT_EQ(QFileInfo(path("latest.html")).symLinkTarget(), path("r.html"));
    EXPECT_EQ(read(path("r.html")), "new");
    EXPECT_EQ(entries(), (QStringList{"latest.html", "r.html"}));
}
#endif

TEST_F(WholeFile, AFileThatAppearedMeanwhileIsKeptWhenAskedTo) {
    WholeFileWriter w(path("VEH_WAVE.DAT"), WholeFileWriter::Existing::keep);
    ASSERT_TRUE(w.open()) << w.error();
    ASSERT_TRUE(w.write("mine"));
    put(path("VEH_WAVE.DAT"), "theirs");
    EXPECT_FALSE(w.commit());
    EXPECT_TRUE(w.found_existing());
    EXPECT_EQ(read(path("VEH_WAVE.DAT")), "theirs");
    EXPECT_EQ(entries(), QStringList{"VEH_WAVE.DAT"});
}

// Each failure leaves the old file (if any) as it was and no temporary.
TEST_F(WholeFile, AFailureLeavesTheOldFileAndNoTemporary) {
    struct Case {
        const char* what;
        std::function<QString()> setup;  // the path to write
        std::function<void(WholeFileWriter&)> run;
        bool fails;          // an error to name, or a writer dropped unasked
        std::string reason;  // empty: any system text
    };
    const auto whole = [](WholeFileWriter& w) { (void)(w.open() && w.write("new") && w.commit()); };
    const Case cases[] = {
        {"the folder is missing", [&] { return path("gone/r.html"); }, whole, true, no_such_folder_text()},
        {"a folder holds the name",
         [&] {
             QDir(tmp.path()).mkpath("r.html/inside");
             return path("r.html");
         },
         whole, true, ""},
        {"the writer goes before commit", [&] { return path("old.csv"); },
         [](WholeFileWriter& w) {
             ASSERT_TRUE(w.open());
             ASSERT_TRUE(w.write("half"));
         },
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(path("old.csv"), "kept");
        const QString target = c.setup();
        const QStringList before = entries();
        std::string error;
        {
            WholeFileWriter w(target);
            c.run(w);
            EXPECT_FALSE(w.committed());
            error = w.reason().empty() ? "" : w.error();
        }
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(read(path("old.csv")), "kept");
        EXPECT_EQ(!error.empty(), c.fails) << error;
        if (c.fails) {
            EXPECT_NE(error.find(target.toStdString()), std::string::npos) << error;
            EXPECT_EQ(error.find("Unknown error"), std::string::npos) << error;
            EXPECT_EQ(error.find("system error"), std::string::npos) << error;
            if (!c.reason.empty()) {
                EXPECT_NE(error.find(": " + c.reason), std::string::npos) << error;
            }
        }
        QDir(path("r.html")).removeRecursively();
    }
}

TEST(SystemErrorText, AFullDiskReadsInTheSystemsWords) {
    EXPECT_EQ(errno_text(ENOSPC), "No space left on device");
#ifdef _WIN32
    // FormatMessage's own text, never a number.
    EXPECT_EQ(disk_full_text(), win_error_text(ERROR_DISK_FULL));
    EXPECT_EQ(disk_full_text().find("system error"), std::string::npos) << disk_full_text();
#else
    EXPECT_EQ(disk_full_text(), "No space left on device");
#endif
}

}  // namespace
