// Waveform files on a file system that refuses them: a read-only base
// directory and a full disk, seen through the window. Whatever fails, the
// files already on disk stay as they were, byte for byte, the records that
// were not saved stay in memory, and the user is told why.
//
// Real faults need privileges when running as root (a read-only or tiny
// tmpfs); those variants skip where mounting is not allowed. The full disk
// is always also simulated through the file layer's write step.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_disk.h"
#include "support/wait.h"
#include "support/wave_fixture.h"

namespace {

const char* kSaved = "The wareform file has been saved!";
const char* kNoSpace = "No space left on device";

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// What the fixture's samples(n, first) produce as one waveform file line.
QByteArray expected_line(int n, int first) {
    QByteArray line;
    for (int i = 0; i < n; ++i) line += "1&" + QByteArray::number((first + i) % 1024) + "&0&0&0&0&0&0&0 ";
    return line + "\r\n";
}

// Earlier lines of both files in the day folder of `f.today`.
const QByteArray kEarlierSaveNow = "1&7&0&0&0&0&0&0&0 1&8&0&0&0&0&0&0&0 \r\n3&1&2&0&0&0&0&0&0 \r\n";
const QByteArray kEarlierAutosave = "255&1&2&3&4&5&6&7&8 \r\n";

void write_earlier_files(WaveFixture& f) {
    ASSERT_TRUE(QDir().mkpath(day_folder_path(f.form->core.base_dir(), f.today)));
    write_file(f.wave_file(kSaveNowFileName, f.today), kEarlierSaveNow);
    write_file(f.wave_file(kAutosaveFileName, f.today), kEarlierAutosave);
}

TEST(WaveFsFaults, ReadOnlyBaseDirectoryRefusesEveryWriteAndKeepsTheRecords) {
    WaveFixture f;
    TForm1& w = *f.form;
    const QString base = w.core.base_dir();
    ScratchDisk disk(base);  // unmounted before the fixture removes the directory
    const QDate seen = f.today;             // day folder and files exist
    const QDate fresh = f.today.addDays(1);  // day folder still to be made

    std::function<void()> repair;
    std::shared_ptr<void> restore;
    std::string reason;
    if (geteuid() != 0) {
        write_earlier_files(f);
        const QByteArray folder = QFile::encodeName(day_folder_path(base, seen));
        ASSERT_EQ(chmod(QFile::encodeName(f.wave_file(kSaveNowFileName, seen)).constData(), 0444), 0);
        ASSERT_EQ(chmod(QFile::encodeName(f.wave_file(kAutosaveFileName, seen)).constData(), 0444), 0);
        ASSERT_EQ(chmod(folder.constData(), 0555), 0);
        ASSERT_EQ(chmod(QFile::encodeName(base).constData(), 0555), 0);
        reason = std::strerror(EACCES);
        repair = [&, folder] {
            chmod(QFile::encodeName(base).constData(), 0755);
            chmod(folder.constData(), 0755);
            chmod(QFile::encodeName(f.wave_file(kSaveNowFileName, seen)).constData(), 0644);
        };
        // The fixture must be able to remove its directory, whatever fails.
        restore = std::shared_ptr<void>(nullptr, [repair](void*) { repair(); });
    } else {
        // Permissions do not stop root: only a read-only mount does.
        const std::string why = disk.mount("size=1m,mode=0755");
        if (!why.empty())
            GTEST_SKIP() << "running as root, where a read-only directory needs a read-only mount, "
                            "and mounting is not allowed here ("
                         << why << ")";
        write_earlier_files(f);
        ASSERT_EQ(disk.remount(true), "");
        reason = std::strerror(EROFS);
        repair = [&] { ASSERT_EQ(disk.remount(false), ""); };
    }

    f.samples(3, 40);
    struct Case {
        const char* what;
        QDate date;
        QString path_in_error;
    };
    const Case cases[] = {
        {"the day folder cannot be made", fresh, day_folder_path(base, fresh)},
        {"the file cannot be opened", seen, f.wave_file(kSaveNowFileName, seen)},
    };
    int boxes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.today = c.date;
        w.BitBtn15Click();
        ASSERT_EQ(f.dialogs.errors.size(), ++boxes);
        const QString err = f.dialogs.errors.back();
        EXPECT_TRUE(err.contains(c.path_in_error)) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromStdString(reason))) << err.toStdString();
        EXPECT_EQ(w.core.store().wave_save_count, 3);

        w.CheckBox7->setChecked(true);
        w.core.request_autosave();
        w.Timer2Timer();
        ASSERT_EQ(f.dialogs.errors.size(), ++boxes);
        const QString autosave_err = f.dialogs.errors.back();
        EXPECT_TRUE(autosave_err.contains(day_folder_path(base, c.date))) << autosave_err.toStdString();
        EXPECT_TRUE(autosave_err.contains(QString::fromStdString(reason))) << autosave_err.toStdString();
        w.Timer2Timer();
        EXPECT_EQ(f.dialogs.errors.size(), boxes) << "the failed snapshot was written again";
    }
    EXPECT_FALSE(QFileInfo::exists(day_folder_path(base, fresh)));
    EXPECT_EQ(read_file(f.wave_file(kSaveNowFileName, seen)), kEarlierSaveNow);
    EXPECT_EQ(read_file(f.wave_file(kAutosaveFileName, seen)), kEarlierAutosave);
    EXPECT_TRUE(f.dialogs.messages.isEmpty());

    // Writable again: the kept records go out in one line after the old ones.
    repair();
    w.BitBtn15Click();
    EXPECT_EQ(f.dialogs.messages, QStringList{kSaved});
    EXPECT_EQ(read_file(f.wave_file(kSaveNowFileName, seen)), kEarlierSaveNow + expected_line(3, 40));
    EXPECT_EQ(w.core.store().wave_save_count, 0);
}

// A full disk, simulated through the write step or real on a small tmpfs.
struct FullDisk {
    virtual ~FullDisk() = default;
    virtual void fill() = 0;
    virtual void free_up() = 0;
};

// Writes the first half of the line, then fails as a full disk does.
std::string half_then_full(QFile& f, const std::string& data) {
    f.write(data.data(), static_cast<qint64>(data.size() / 2));
    f.flush();
    return kNoSpace;
}

struct SimulatedFullDisk : FullDisk {
    ~SimulatedFullDisk() override { wave_write_step = nullptr; }
    void fill() override { wave_write_step = half_then_full; }
    void free_up() override { wave_write_step = nullptr; }
};

// The base directory is a 1 MB tmpfs; a filler file takes every free byte.
// The files written before still have room up to the end of their last
// page, so a long line gets part-way before the disk refuses it.
struct TmpfsFullDisk : FullDisk {
    explicit TmpfsFullDisk(const QString& base) : disk(base) {}
    void fill() override { ASSERT_EQ(disk.fill(), ""); }
    void free_up() override { ASSERT_EQ(disk.free_up(), ""); }
    ScratchDisk disk;
};

class WaveFullDisk : public ::testing::TestWithParam<const char*> {};

TEST_P(WaveFullDisk, FailedWritesLeaveTheFilesIntactAndKeepTheRecords) {
    WaveFixture f;
    TForm1& w = *f.form;
    std::unique_ptr<FullDisk> disk;
    if (std::string(GetParam()) == "simulated") {
        disk = std::make_unique<SimulatedFullDisk>();
    } else {
        auto t = std::make_unique<TmpfsFullDisk>(w.core.base_dir());
        const std::string why = t->disk.mount("size=1m,mode=0755");
        if (!why.empty()) GTEST_SKIP() << "a real full disk needs a small tmpfs, and mounting is not allowed here (" << why << ")";
        disk = std::move(t);
    }
    write_earlier_files(f);
    const QString save_now = f.wave_file(kSaveNowFileName, f.today);
    const QString autosave = f.wave_file(kAutosaveFileName, f.today);

    // Save now: about 100 kB, far more than the room left.
    constexpr int kKept = 5000;
    f.samples(kKept, 1);
    disk->fill();
    w.BitBtn15Click();
    ASSERT_EQ(f.dialogs.errors.size(), 1);
    EXPECT_TRUE(f.dialogs.errors[0].contains(save_now)) << f.dialogs.errors[0].toStdString();
    EXPECT_TRUE(f.dialogs.errors[0].contains(kNoSpace)) << f.dialogs.errors[0].toStdString();
    EXPECT_TRUE(f.dialogs.messages.isEmpty());
    EXPECT_EQ(read_file(save_now), kEarlierSaveNow);  // no half line
    EXPECT_EQ(w.core.store().wave_save_count, kKept);

    disk->free_up();
    w.BitBtn15Click();
    EXPECT_EQ(f.dialogs.errors.size(), 1);
    EXPECT_EQ(f.dialogs.messages, QStringList{kSaved});
    EXPECT_EQ(read_file(save_now), kEarlierSaveNow + expected_line(kKept, 1));
    EXPECT_EQ(w.core.store().wave_save_count, 0);

    // Autosave: the wrap's snapshot meets the full disk.
    w.CheckBox7->setChecked(true);
    disk->fill();
    f.samples(kHistWrap + 1 - kKept, kKept + 1);
    ASSERT_TRUE(w.core.store().wave_autosave_req);
    w.Timer2Timer();
    ASSERT_EQ(f.dialogs.errors.size(), 2);
    EXPECT_TRUE(f.dialogs.errors[1].contains(autosave)) << f.dialogs.errors[1].toStdString();
    EXPECT_TRUE(f.dialogs.errors[1].contains(kNoSpace)) << f.dialogs.errors[1].toStdString();
    EXPECT_EQ(read_file(autosave), kEarlierAutosave);
    disk->free_up();
    w.Timer2Timer();
    EXPECT_EQ(f.dialogs.errors.size(), 2);
    EXPECT_EQ(read_file(autosave), kEarlierAutosave) << "the failed snapshot was written again";
    EXPECT_EQ(read_file(save_now), kEarlierSaveNow + expected_line(kKept, 1));
}

INSTANTIATE_TEST_SUITE_P(Disk, WaveFullDisk, ::testing::Values("simulated", "tmpfs"),
                         [](const auto& info) { return std::string(info.param); });

// A day's first save on a full disk: the file is made whole or not at all,
// so no empty file (and no temporary) is left in the day folder; once
// there is room, the kept records make the file.
TEST(WaveFsFaults, AFirstSaveOnAFullDiskLeavesNoFile) {
    WaveFixture f;
    TForm1& w = *f.form;
    ScratchDisk disk(w.core.base_dir());
    const std::string why = disk.mount("size=1m,mode=0755");
    if (!why.empty()) GTEST_SKIP() << "a real full disk needs a small tmpfs, and mounting is not allowed here (" << why << ")";
    const QString folder = day_folder_path(w.core.base_dir(), f.today);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString save_now = f.wave_file(kSaveNowFileName, f.today);
    for (const long long room : {0LL, 8192LL}) {
        SCOPED_TRACE(room);
        ASSERT_EQ(disk.fill(room), "");
        f.samples(5000, 1);  // about 100 kB
        w.BitBtn15Click();
        ASSERT_FALSE(f.dialogs.errors.isEmpty());
        EXPECT_TRUE(f.dialogs.errors.back().contains(save_now)) << f.dialogs.errors.back().toStdString();
        EXPECT_TRUE(f.dialogs.errors.back().contains(kNoSpace)) << f.dialogs.errors.back().toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        ASSERT_EQ(disk.free_up(), "");
        w.BitBtn15Click();
        EXPECT_EQ(read_file(save_now), expected_line(5000, 1));
        EXPECT_EQ(w.core.store().wave_save_count, 0);
        QFile::remove(save_now);
        f.dialogs.messages.clear();
    }
}

std::string full_at_once(QFile&, const std::string&) { return kNoSpace; }

// The disk stays full while the box of a failed autosave is open. The
// waveform ticks go on meanwhile (a modal box runs a nested event loop) and
// the snapshots of further wraps fail too: no box opens inside the first,
// and once it is closed the event log says how many more were lost. The
// next failure is shown again. Real timer ticks; the short interval only
// makes the test quick.
TEST(WaveFsFaults, FailingAutosaveShowsOneBoxAtATime) {
    WaveFixture f;
    TForm1& w = *f.form;
    // The step is the append's: the file is there, empty.
    ASSERT_TRUE(QDir().mkpath(day_folder_path(w.core.base_dir(), f.today)));
    write_file(f.wave_file(kAutosaveFileName, f.today), {});
    wave_write_step = full_at_once;
    const std::shared_ptr<void> restore(nullptr, [](void*) { wave_write_step = nullptr; });
    w.core.set_log_clock([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 400)); });
    w.CheckBox7->setChecked(true);

    int most_open = 0;
    f.dialogs.on_box = [&](const QString&) {
        most_open = std::max(most_open, f.dialogs.open_boxes);
        if (f.dialogs.open_boxes > 1) return;
        // Three more snapshots while this box is open; the wrap asks for a
        // snapshot through this flag, and the tick takes it.
        for (int i = 0; i < 3; ++i) {
            w.core.request_autosave();
            EXPECT_TRUE(run_until([&] { return !w.core.store().wave_autosave_req; }));
        }
    };
    w.Timer2->setInterval(5);
    w.Timer2->start();
    f.samples(kHistWrap + 1);
    ASSERT_TRUE(run_until([&] { return w.core.autosave_lost() == 4 && f.dialogs.open_boxes == 0; }));
    EXPECT_EQ(most_open, 1);
    ASSERT_EQ(f.dialogs.errors.size(), 1);
    EXPECT_TRUE(f.dialogs.errors[0].contains(kNoSpace)) << f.dialogs.errors[0].toStdString();
    const QString lost_line =
        "2024-03-05 10:20:30:400 3 more autosave snapshots not written to VEH_WAVE.DAT while the error box was open";
    EXPECT_EQ(w.Memo1->text(), lost_line);

    // Closed now: the next failure has a box of its own.
    f.dialogs.on_box = nullptr;
    w.core.request_autosave();
    ASSERT_TRUE(run_until([&] { return w.core.autosave_lost() == 5; }));
    w.Timer2->stop();
    EXPECT_EQ(f.dialogs.errors.size(), 2);
    EXPECT_EQ(most_open, 1);
    // That box had no further loss behind it: no second line.
    EXPECT_EQ(w.Memo1->text(), lost_line);
    // Nothing of the failed snapshots stays behind.
    const QByteArray left = f.read(kAutosaveFileName);
    EXPECT_TRUE(left.isEmpty()) << left.left(80).toStdString();
}

}  // namespace
