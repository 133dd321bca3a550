// Every file loopctl writes, on a disk that is full or has a few kB left: a
// small tmpfs the test mounts (as root; it skips where it cannot). Each
// kind of file is written whole or not at all: the old file keeps every
// byte, no temporary is left beside it, loopctl exits 7 naming the file and
// the system's reason. A new survey history appears whole or not at all,
// and an existing one holds its rounds or one more, at every level of free
// space. Linux only (the mounts).
#ifdef __linux__
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "support/loopctl_process.h"
#include "support/scratch_disk.h"
#include "tools/loopctl/fleet.h"

namespace {

using namespace loopctl_test;

const char* kNoSpace = "No space left on device";

// Two simulated detectors on TCP ports, a folder of the test's own for the
// inputs and the outputs that must succeed, and the small disk.
class FullDisk : public ::testing::Test {
protected:
    QTemporaryDir work;
    QTemporaryDir mount_point;
    SimProcess sims;
    std::unique_ptr<ScratchDisk> disk;

    void SetUp() override {
        disk = std::make_unique<ScratchDisk>(mount_point.path());
        const std::string why = disk->mount("size=2m,mode=0755");
        if (!why.empty()) GTEST_SKIP() << "a full disk needs a small tmpfs, and mounting is not allowed here (" << why << ")";
        ASSERT_TRUE(sims.start_tcp(QStringLiteral(DETECTOR_SIM_PATH), work.filePath("stats"), 2, {}));
    }
    void TearDown() override {
        sims.stop();
        disk.reset();  // unmounted before the folder goes
    }

    QString full(const QString& name) const { return mount_point.filePath(name); }
    QString url(int i) const { return sims.urls.value(i); }

    // Every file on the disk but the filler, with its contents.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> m;
        QDirIterator it(mount_point.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            if (QFileInfo(p).fileName() != "filler") m[QDir(mount_point.path()).relativeFilePath(p).toStdString()] = read_all(p).toStdString();
        }
        return m;
    }
    static std::string names(const std::map<std::string, std::string>& m) {
        std::string s;
        for (const auto& [name, bytes] : m) s += name + " (" + std::to_string(bytes.size()) + " bytes) ";
        return s;
    }
};

// A waveform file's line: enough records for a page image of some size.
QByteArray wave_line(int n) {
    QByteArray line;
    for (int i = 0; i < n; ++i)
        line += "255&" + QByteArray::number(i * 37 % 1024) + "&" + QByteArray::number(i * 11 % 1024) + "&3&4&5&6&7&8 ";
    return line + "\r\n";
}

TEST_F(FullDisk, EveryKindOfFileIsWrittenWholeOrNotAtAll) {
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QFile wave(work.filePath("w.DAT"));
    write_file(wave, wave_line(900));
    const QString fleet_file =
        QString::fromStdString(capture_file_names({url(0).toStdString(), url(1).toStdString()})[0]);
    struct Case {
        const char* what;
        QString file;   // on the full disk, relative
        QByteArray old;  // what it holds before; empty: no file yet
        QStringList args;
        const char* also;  // more the message says
        std::vector<long long> rooms;  // no room, and room for part of the file
    };
    const QString db = work.filePath("h.sqlite");
    const Case cases[] = {
        {"survey page", "r.html", "<p>old report</p>\n",
         {"--port", url(0), "survey", "--db", db, "--report", full("r.html")}, "", {0, 4096}},
        {"survey spreadsheet", "r.csv", "old,csv\n", {"--port", url(0), "survey", "--db", db, "--csv", full("r.csv")}, "", {0}},
        {"view page", "page.png", "old png", {"view", wave.fileName(), "--out", full("page.png")}, "", {0, 4096}},
        {"recording", "s.rec", "# loopctl record 1\n0 7e\n",
         {"--port", url(0), "record", full("s.rec"), "--seconds", "2", "--start-wave"}, "nothing was recorded there", {0, 4096}},
        {"capture, first line", day + "/IM_VEH_WAVE.DAT", "",
         {"--port", url(0), "capture", "--seconds", "2", "--out", mount_point.path()}, "samples was written", {0, 4096}},
        {"capture, appended", day + "/IM_VEH_WAVE.DAT", "1&1&0&0&0&0&0&0&0 \r\n",
         {"--port", url(0), "capture", "--seconds", "2", "--out", mount_point.path()}, "samples was written", {0, 4096}},
        {"capture of a fleet", day + "/" + fleet_file, "",
         {"--port", url(0), "--port", url(1), "capture", "--seconds", "2", "--out", mount_point.path()},
         "samples was written", {0, 4096}},
    };
    for (const Case& c : cases) {
        for (const long long room : c.rooms) {
            SCOPED_TRACE(std::string(c.what) + ", room " + std::to_string(room));
            ASSERT_TRUE(QDir().mkpath(full(day)));
            if (!c.old.isEmpty()) {
                QFile old(full(c.file));
                write_file(old, c.old);
            }
            const auto before = files();
            ASSERT_EQ(disk->fill(room), "");
            const loopctl_test::Result r = loopctl(c.args, work.path());
            EXPECT_EQ(r.code, 7) << r.err.toStdString();
            const std::string err = r.err.toStdString();
            EXPECT_NE(err.find(full(c.file).toStdString()), std::string::npos) << err;
            EXPECT_NE(err.find(kNoSpace), std::string::npos) << err;
            EXPECT_NE(err.find(c.also), std::string::npos) << err;
            EXPECT_EQ(err.find("Unknown error"), std::string::npos) << err;
            // The old file byte for byte, and nothing else: no temporary,
            // no empty file.
            const auto after = files();
            EXPECT_TRUE(after == before) << "before: " << names(before) << "\nafter: " << names(after);
            ASSERT_EQ(disk->free_up(), "");
            QDir(full(day)).removeRecursively();
            QFile::remove(full(c.file));
        }
    }
}

// The rounds a history holds, after SQLite's own check of the whole file;
// -1 when it fails.
int rounds_in(const QString& path) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "ok") {
            sqlite3_finalize(s);
            s = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM round", -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                n = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

// From no room to room for all: the levels in between fail in different
// places (the new file, its journal, the schema, the round).
const long long kRooms[] = {0, 4096, 8192, 16384, 24576, 32768, 49152, 65536, 131072};

TEST_F(FullDisk, ANewHistoryAppearsWholeOrNotAtAll) {
    bool failed = false, made = false;
    for (const long long room : kRooms) {
        SCOPED_TRACE("room " + std::to_string(room));
        ASSERT_EQ(disk->fill(room), "");
        const loopctl_test::Result r = loopctl({"--port", url(0), "survey", "--db", full("new.sqlite")}, work.path());
        ASSERT_EQ(disk->free_up(), "");
        if (r.code == 7) {
            failed = true;
            EXPECT_TRUE(r.err.contains(full("new.sqlite"))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(kNoSpace)) << r.err.toStdString();
            // No file, or (the round failing after the file was made) a
            // whole history without a round: never an empty file, never a
            // temporary.
            const auto left = files();
            if (!left.empty()) {
                EXPECT_EQ(left.size(), 1u) << names(left);
                EXPECT_EQ(rounds_in(full("new.sqlite")), 0) << names(left);
            }
        } else {
            made = true;
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(rounds_in(full("new.sqlite")), 1);
            EXPECT_EQ(files().size(), 1u) << names(files());
        }
        QFile::remove(full("new.sqlite"));
    }
    // The levels reach both sides.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(made);
}

TEST_F(FullDisk, AHistoryHoldsItsRoundsOrOneMoreAtEveryLevel) {
    const QString db = full("h.sqlite");
    const loopctl_test::Result first = loopctl({"--port", url(0), "survey", "--db", db}, work.path());
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    int rounds = 1;
    bool failed = false, stored = false;
    for (const long long room : kRooms) {
        SCOPED_TRACE("room " + std::to_string(room));
        ASSERT_EQ(disk->fill(room), "");
        const loopctl_test::Result r = loopctl({"--port", url(0), "survey", "--db", db}, work.path());
        ASSERT_EQ(disk->free_up(), "");
        const int now = rounds_in(db);
        if (r.code == 7) {
            failed = true;
            EXPECT_TRUE(r.err.contains(kNoSpace)) << r.err.toStdString();
            EXPECT_EQ(now, rounds);
        } else {
            stored = true;
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(now, ++rounds);
        }
        EXPECT_EQ(files().size(), 1u) << names(files());
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(stored);
}

}  // namespace
#endif
