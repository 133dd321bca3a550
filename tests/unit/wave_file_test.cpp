// The waveform file layer: day folders, appending, every failure reported
// instead of passed over, and files read back into records.
#include "wave/wave_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "files/system_error.h"

namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

struct WaveFileTest : ::testing::Test {
    QTemporaryDir tmp;
    QString base() const { return QDir::toNativeSeparators(tmp.path()); }
    QString file(const QDate& d, const char* name) const {
        return day_folder_path(base(), d) + QDir::separator() + QString::fromLatin1(name);
    }
    const QDate day1{2024, 3, 5};
    const QDate day2{2024, 3, 6};
};

TEST_F(WaveFileTest, DayFolderNameUsesThePlatformSeparator) {
    EXPECT_EQ(day_folder_path("base", day1), QString("base") + QDir::separator() + "2024-03-05");
    EXPECT_EQ(day_folder_path("b", QDate(999, 12, 31)), QString("b") + QDir::separator() + "0999-12-31");
}

// The day folder of a root is one level below it, written with one
// separator; other folders lose a trailing separator and become absolute.
TEST_F(WaveFileTest, BaseDirectoryOfARootAndOfOtherFolders) {
    const QString sep = QDir::separator();
    const QString root = QDir::rootPath();  // "/" or "C:/"
    const QString root_native = QDir::toNativeSeparators(root);
    const QString day = QStringLiteral("2024-03-05");
    const struct {
        QString dir;
        QString day_folder;
    } cases[] = {
        {root, root_native + day},
        {tmp.path(), base() + sep + day},
        {tmp.path() + QStringLiteral("/"), base() + sep + day},
        {tmp.path() + QStringLiteral("/sub/.."), base() + sep + day},
    };
    for (const auto& c : cases)
        EXPECT_EQ(day_folder_path(wave_base_dir(c.dir), day1), c.day_folder) << c.dir.toStdString();
    // A relative folder is taken from the current directory.
    EXPECT_EQ(wave_base_dir(QStringLiteral("rel")),
              QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("rel"))));
}

TEST_F(WaveFileTest, AppendsOnTheSameDayAndStartsANewFolderAfterMidnight) {
    ASSERT_EQ(write_wave_file(base(), day1, kSaveNowFileName, "1&2&3&4&5&6&7&8&9 \r\n"), "");
    ASSERT_EQ(write_wave_file(base(), day1, kSaveNowFileName, "0&0&0&0&0&0&0&0&0 \r\n"), "");
    EXPECT_EQ(read_all(file(day1, kSaveNowFileName)), "1&2&3&4&5&6&7&8&9 \r\n0&0&0&0&0&0&0&0&0 \r\n");

    ASSERT_EQ(write_wave_file(base(), day2, kSaveNowFileName, "5&5&5&5&5&5&5&5&5 \r\n"), "");
    EXPECT_EQ(read_all(file(day2, kSaveNowFileName)), "5&5&5&5&5&5&5&5&5 \r\n");
    EXPECT_EQ(read_all(file(day1, kSaveNowFileName)).count('\n'), 2);
    EXPECT_FALSE(QFileInfo::exists(file(day1, kAutosaveFileName)));
}

TEST_F(WaveFileTest, ExistingContentIsNeverTruncated) {
    ASSERT_TRUE(QDir(base()).mkdir("2024-03-05"));
    QFile f(file(day1, kAutosaveFileName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("older line\r\n");
    f.close();
    ASSERT_EQ(write_wave_file(base(), day1, kAutosaveFileName, "x \r\n"), "");
    EXPECT_EQ(read_all(file(day1, kAutosaveFileName)), "older line\r\nx \r\n");
}

TEST_F(WaveFileTest, FailuresAreReportedWithTheirPath) {
    struct Case {
        const char* what;
        QDate date;
        std::function<QString()> setup;  // returns the base directory to use
    };
    const std::vector<Case> cases = {
        {"base directory missing", day1, [&] { return base() + QDir::separator() + "missing"; }},
        {"a file occupies the day folder's path", day1,
         [&] {
             QFile f(day_folder_path(base(), day1));
             f.open(QIODevice::WriteOnly);
             return base();
         }},
        {"a folder occupies the file's path", day2,
         [&] {
             QDir(base()).mkpath(file(day2, kSaveNowFileName));
             return base();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString b = c.setup();
        const std::string err = write_wave_file(b, c.date, kSaveNowFileName, "1&1&1&1&1&1&1&1&1 \r\n");
        EXPECT_NE(err, "");
        EXPECT_NE(err.find(day_folder_path(b, c.date).toStdString()), std::string::npos) << err;
    }
}

// A device that is always full: the error names the file and gives the
// system's words. (Wine shows no /dev/full to a Windows program.)
TEST_F(WaveFileTest, AShortWriteIsAnError) {
    if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string err = append_line("/dev/full", std::string(100000, 'x'));
    EXPECT_NE(err, "");
    EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
    EXPECT_NE(err.find(disk_full_text()), std::string::npos) << err;
}

// What the client writes, read back: every line whole, its records in order.
TEST_F(WaveFileTest, ReadsBackWhatWasWritten) {
    const std::vector<SampleRecord> first = {{0x03, {512, 498, 0, 0, 0, 0, 0, 0}},
                                             {0xFF, {1023, 0, 1, 10, 100, 999, 7, 1023}}};
    const std::vector<SampleRecord> second = {{0x80, {0, 0, 0, 0, 0, 0, 0, 1}}};
    for (const auto* records : {&first, &second}) {
        std::string line;
        append_record_line(line, records->data(), static_cast<int>(records->size()));
        ASSERT_EQ(write_wave_file(base(), day1, kAutosaveFileName, line), "");
    }
    // The same file as it lies on disk, written out by hand.
    ASSERT_EQ(read_all(file(day1, kAutosaveFileName)),
              "3&512&498&0&0&0&0&0&0 255&1023&0&1&10&100&999&7&1023 \r\n128&0&0&0&0&0&0&0&1 \r\n");

    const WaveFileContents c = read_wave_file(file(day1, kAutosaveFileName));
    EXPECT_EQ(c.error, "");
    EXPECT_TRUE(c.problems.empty());
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0], first);
    EXPECT_EQ(c.lines[1], second);
}

// Damaged lines are named and left out; the whole lines around them still
// come through.
TEST_F(WaveFileTest, DamagedLinesAreReportedAndLeftOut) {
    const SampleRecord kOne{1, {5, 0, 0, 0, 0, 0, 0, 0}};
    struct Case {
        const char* what;
        QByteArray bytes;
        std::size_t whole_lines;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"a last line cut short", "1&5&0&0&0&0&0&0&0 \r\n1&5&0&0&0&0&0&0&0 1&5&0&", 1,
         "line 2: cut short, no CR LF at its end"},
        {"a field that is no number", "1&5&0&0&0&0&0&0&0 \r\n1&5&x&0&0&0&0&0&0 \r\n1&5&0&0&0&0&0&0&0 \r\n", 2,
         "line 2: record 1 is not a sample record: \"1&5&x&0&0&0&0&0&0\""},
        {"a value above 1023", "1&5&0&0&0&0&0&0&1024 \r\n1&5&0&0&0&0&0&0&0 \r\n", 1,
         "line 1: record 1 is not a sample record: \"1&5&0&0&0&0&0&0&1024\""},
        {"a mask above 255", "256&5&0&0&0&0&0&0&0 \r\n", 0,
         "line 1: record 1 is not a sample record: \"256&5&0&0&0&0&0&0&0\""},
        {"eight fields", "1&5&0&0&0&0&0&0&0 1&5&0&0&0&0&0&0 \r\n", 0,
         "line 1: record 2 is not a sample record: \"1&5&0&0&0&0&0&0\""},
        {"an empty field", "1&5&0&&0&0&0&0&0 \r\n", 0, "line 1: record 1 is not a sample record: \"1&5&0&&0&0&0&0&0\""},
        {"a sign", "1&+5&0&0&0&0&0&0&0 \r\n", 0, "line 1: record 1 is not a sample record: \"1&+5&0&0&0&0&0&0&0\""},
        {"no space after the last record", "1&5&0&0&0&0&0&0&0\r\n", 0,
         "line 1: record 1 has no space after it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.filePath("damaged.dat");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        const WaveFileContents got = read_wave_file(path);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.problems, std::vector<std::string>{c.problem});
        ASSERT_EQ(got.lines.size(), c.whole_lines);
        for (const auto& line : got.lines) EXPECT_EQ(line, std::vector<SampleRecord>{kOne});
    }
}

TEST_F(WaveFileTest, AMissingFileIsAnError) {
    const WaveFileContents c = read_wave_file(file(day1, kSaveNowFileName));
    EXPECT_NE(c.error.find(file(day1, kSaveNowFileName).toStdString()), std::string::npos) << c.error;
    EXPECT_TRUE(c.lines.empty());
}

// The lenient record reader: a field that is not a number, or is missing,
// reads as 0.
TEST(SampleRecordText, LenientReaderTakesAnyText) {
    const ParsedRecord whole = parse_sample_record("165&1&1023&0&512&7&99&100&1000");
    EXPECT_EQ(whole.mask, 165);
    EXPECT_EQ(whole.v, (std::array<std::int32_t, 8>{1, 1023, 0, 512, 7, 99, 100, 1000}));

    const ParsedRecord empty = parse_sample_record("");
    EXPECT_EQ(empty.mask, 0);
    EXPECT_EQ(empty.v, (std::array<std::int32_t, 8>{}));

    const ParsedRecord odd = parse_sample_record("x&12&&3a&-4&5&6&7&8");
    EXPECT_EQ(odd.mask, 0);
    EXPECT_EQ(odd.v, (std::array<std::int32_t, 8>{12, 0, 0, -4, 5, 6, 7, 8}));

    // Fewer than nine fields: a field counts only with an "&" after it.
    const ParsedRecord short_one = parse_sample_record("3&4&5");
    EXPECT_EQ(short_one.mask, 3);
    EXPECT_EQ(short_one.v, (std::array<std::int32_t, 8>{4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(text_to_int("99999999999"), 0);
}

}  // namespace
