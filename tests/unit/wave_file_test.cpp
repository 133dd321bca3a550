// The waveform file layer: day folders, appending, every failure reported
// instead of passed over, and files read back into records.
#include "wave/wave_file.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "files/system_error.h"

namespace {

// Answers with the text "<missing>" when the file cannot be opened, so a comparison with expected
// content fails and shows why, and a missing file is never taken for an empty one.
QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// Googletest builds a new fixture for every test, so each one starts with an empty temporary
// folder, which QTemporaryDir removes afterwards. Files and day folders of one test are never seen
// by another; cases looped over inside one test do share the folder.
struct WaveFileTest : ::testing::Test {
    QTemporaryDir tmp;
    // Qt gives tmp.path() with forward slashes. The tests compare whole paths and search for them
    // in error texts, so the base is turned into the platform's spelling first.
    QString base() const { return QDir::toNativeSeparators(tmp.path()); }
    // Only puts the path together; neither the day folder nor the file is created by asking for
    // it.
    QString file(const QDate& d, const char* name) const {
        return day_folder_path(base(), d) + QDir::separator() + QString::fromLatin1(name);
    }
    // Two consecutive dates, so that going from one to the other is a midnight passing. Some tests
    // spell the first as "2024-03-05" by hand and have to change with it.
    const QDate day1{2024, 3, 5};
    const QDate day2{2024, 3, 6};
};

TEST_F(WaveFileTest, DayFolderNameUsesThePlatformSeparator) {
    EXPECT_EQ(day_folder_path("base", day1), QString("base") + QDir::separator() + "2024-03-05");
    // The year is padded to four digits: 999 gives "0999".
    EXPECT_EQ(day_folder_path("b", QDate(999, 12, 31)), QString("b") + QDir::separator() + "0999-12-31");
}

// The day folder of a root is one level below it, written with one
// separator; other folders lose a trailing separator and become absolute.
TEST_F(WaveFileTest, BaseDirectoryOfARootAndOfOtherFolders) {
    const QString sep = QDir::separator();
    // A root already ends in its separator, so the expected text below is root_native + day with
    // nothing between, for example "/2024-03-05", while the other cases need sep.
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
    // The folder "sub" is never created, so the ".." behind it has to be resolved without "sub"
    // being on disk.
    for (const auto& c : cases)
        EXPECT_EQ(day_folder_path(wave_base_dir(c.dir), day1), c.day_folder) << c.dir.toStdString();
    // A relative folder is taken from the current directory.
    EXPECT_EQ(wave_base_dir(QStringLiteral("rel")),
              QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("rel"))));
}

TEST_F(WaveFileTest, AppendsOnTheSameDayAndStartsANewFolderAfterMidnight) {
    // Nothing has made the day folder yet, so this first write has to create it. An empty string
    // means success; the reads further down make sense only after that, hence ASSERT.
    ASSERT_EQ(write_wave_file(base(), day1, kSaveNowFileName, "1&2&3&4&5&6&7&8&9 \r\n"), "");
    ASSERT_EQ(write_wave_file(base(), day1, kSaveNowFileName, "0&0&0&0&0&0&0&0&0 \r\n"), "");
    EXPECT_EQ(read_all(file(day1, kSaveNowFileName)), "1&2&3&4&5&6&7&8&9 \r\n0&0&0&0&0&0&0&0&0 \r\n");

    ASSERT_EQ(write_wave_file(base(), day2, kSaveNowFileName, "5&5&5&5&5&5&5&5&5 \r\n"), "");
    EXPECT_EQ(read_all(file(day2, kSaveNowFileName)), "5&5&5&5&5&5&5&5&5 \r\n");
    // Still the two lines from before: the write for the second day added nothing to the first
    // day's file.
    EXPECT_EQ(read_all(file(day1, kSaveNowFileName)).count('\n'), 2);
    EXPECT_FALSE(QFileInfo::exists(file(day1, kAutosaveFileName)));
}

TEST_F(WaveFileTest, ExistingContentIsNeverTruncated) {
    // Made by hand so that the write meets a day folder, and a file in it, that it did not create
    // itself.
    ASSERT_TRUE(QDir(base()).mkdir("2024-03-05"));
    QFile f(file(day1, kAutosaveFileName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("older line\r\n");
    // Closing flushes the buffered line to disk before write_wave_file opens the same file on its
    // own; otherwise the order of the two lines would not be certain.
    f.close();
    ASSERT_EQ(write_wave_file(base(), day1, kAutosaveFileName, "x \r\n"), "");
    EXPECT_EQ(read_all(file(day1, kAutosaveFileName)), "older line\r\nx \r\n");
}

TEST_F(WaveFileTest, FailuresAreReportedWithTheirPath) {
    struct Case {
        const char* what;
        QDate date;
        // Runs inside the loop below, not when the table is built, so the cases meet what earlier
        // ones left in the shared temporary folder.
        std::function<QString()> setup;  // returns the base directory to use
    };
    const std::vector<Case> cases = {
        {"base directory missing", day1, [&] { return base() + QDir::separator() + "missing"; }},
        {"a file occupies the day folder's path", day1,
         [&] {
             // Opening for writing creates an empty file, which stays when f goes out of scope. It
             // keeps blocking the first day's folder, which is why the next case uses the second
             // day.
             QFile f(day_folder_path(base(), day1));
             f.open(QIODevice::WriteOnly);
             return base();
         }},
        {"a folder occupies the file's path", day2,
         [&] {
             // mkpath makes the day folder and, inside it, a folder with the wave file's own name,
             // so the day folder is fine and only opening the file can fail.
             QDir(base()).mkpath(file(day2, kSaveNowFileName));
             return base();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called once and kept, because the setup changes the disk as well as naming the base.
        const QString b = c.setup();
        const std::string err = write_wave_file(b, c.date, kSaveNowFileName, "1&1&1&1&1&1&1&1&1 \r\n");
        EXPECT_NE(err, "");
        // The day folder's path is also the beginning of the file's path, so this one search fits
        // errors that name either of them.
        EXPECT_NE(err.find(day_folder_path(b, c.date).toStdString()), std::string::npos) << err;
    }
}

// A device that is always full: the error names the file and gives the
// system's words. (Wine shows no /dev/full to a Windows program.)
TEST_F(WaveFileTest, AShortWriteIsAnError) {
    if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // /dev/full can be opened, but writing to it fails for lack of space, so the error has to come
    // from the write and not from the open.
    const std::string err = append_line("/dev/full", std::string(100000, 'x'));
    EXPECT_NE(err, "");
    EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
    EXPECT_NE(err.find(disk_full_text()), std::string::npos) << err;
}

// What the client writes, read back: every line whole, its records in order.
TEST_F(WaveFileTest, ReadsBackWhatWasWritten) {
    // The first number is the mask, the eight after it the values. The masks are written in hex
    // here but stand in the file as decimals: 0x03 as 3, 0xFF as 255, 0x80 as 128.
    const std::vector<SampleRecord> first = {{0x03, {512, 498, 0, 0, 0, 0, 0, 0}},
                                             {0xFF, {1023, 0, 1, 10, 100, 999, 7, 1023}}};
    const std::vector<SampleRecord> second = {{0x80, {0, 0, 0, 0, 0, 0, 0, 1}}};
    // One write for each list, so the first line holds two records and the second line one.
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
    // Every undamaged line in the table is this one record, which lets the loop compare each line
    // that comes through with the same value.
    const SampleRecord kOne{1, {5, 0, 0, 0, 0, 0, 0, 0}};
    struct Case {
        const char* what;
        QByteArray bytes;
        std::size_t whole_lines;
        std::string problem;
    };
    // Lines and records are counted from 1. One bad record costs the whole line: in "eight fields"
    // the first record is good, yet no line is expected.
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
        // All cases use the same path, so Truncate is needed to clear the bytes of the case
        // before.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        const WaveFileContents got = read_wave_file(path);
        // Damage inside a file goes to problems; error stays empty as long as the file itself
        // could be read.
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

// The one record reader takes exactly what record_text writes.
TEST(SampleRecordText, OnlyWhatTheClientWritesIsARecord) {
    // Digits and range are separate limits: 01023 is in range but has five digits, 9999 has four
    // digits but is above 1023. Both have to be refused, while leading zeros within four digits
    // are accepted, so 0012 reads as 12.
    const struct {
        const char* text;
        std::optional<SampleRecord> record;
    } cases[] = {
        {"165&1&1023&0&512&7&99&100&1000", SampleRecord{165, {1, 1023, 0, 512, 7, 99, 100, 1000}}},
        {"255&0&0&0&0&0&0&0&1023", SampleRecord{255, {0, 0, 0, 0, 0, 0, 0, 1023}}},
        {"0012&0&0&0&0&0&0&0&9", SampleRecord{12, {0, 0, 0, 0, 0, 0, 0, 9}}},  // four digits at most
        {"", std::nullopt},
        {"x&12&&3a&-4&5&6&7&8", std::nullopt},
        {"3&4&5", std::nullopt},                     // too few fields
        {"1&2&3&4&5&6&7&8&9&10", std::nullopt},      // too many
        {"1&2&3&4&5&6&7&8&", std::nullopt},          // an empty last field
        {"&2&3&4&5&6&7&8&9", std::nullopt},          // an empty mask
        {"1&2&3&4&5&6&7&8&01023", std::nullopt},     // five digits, though 1023
        {"1&2&3&4&5&6&7&8&+9", std::nullopt},        // a sign
        {"1&2&3&4&5&6&7&8& 9", std::nullopt},        // a space
        {"1&+-52&&abc&\xff\xff" "2&4&2&9&4", std::nullopt},
        {"256&0&0&0&0&0&0&0&0", std::nullopt},
        {"1&1024&0&0&0&0&0&0&0", std::nullopt},
        {"1&9999&0&0&0&0&0&0&0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sample_record_from_text(c.text), c.record) << '"' << c.text << '"';
}

// The reader on its own, as loopctl view streams a file: the line ends
// editors leave, the byte-order mark, where each line starts, and a
// damaged line left behind whole, whatever broke it.
TEST(WaveRecordReader, TakesEditorsLineEndsAndResumesAfterADamagedLine) {
    const SampleRecord a{1, {2, 3, 4, 5, 6, 7, 8, 9}};
    const SampleRecord b{0, {0, 0, 0, 0, 0, 0, 0, 1}};
    const std::vector<std::vector<SampleRecord>> ab = {{a}, {b}};
    // An empty line counts as a line without records. An overlong record is quoted by its first 45
    // characters and "...", and a byte-order mark is skipped only at the very start of the file.
    const struct {
        const char* what;
        QByteArray bytes;
        std::vector<std::vector<SampleRecord>> lines;
        std::vector<std::string> problems;
    } cases[] = {
        {"CR LF", "1&2&3&4&5&6&7&8&9 \r\n0&0&0&0&0&0&0&0&1 \r\n", ab, {}},
        {"LF", "1&2&3&4&5&6&7&8&9 \n0&0&0&0&0&0&0&0&1 \n", ab, {}},
        {"CR", "1&2&3&4&5&6&7&8&9 \r0&0&0&0&0&0&0&0&1 \r", ab, {}},
        {"byte-order mark", "\xEF\xBB\xBF" "1&2&3&4&5&6&7&8&9 \r\n0&0&0&0&0&0&0&0&1 \r\n", ab, {}},
        {"an empty line", "\r\n1&2&3&4&5&6&7&8&9 \r\n", {{}, {a}}, {}},
        {"no space, then a whole line", "1&2&3&4&5&6&7&8&9\r\n0&0&0&0&0&0&0&0&1 \r\n", {{b}},
         {"line 1: record 1 has no space after it"}},
        {"no space before a lone CR", "1&2&3&4&5&6&7&8&9\r0&0&0&0&0&0&0&0&1 \r", {{b}},
         {"line 1: record 1 has no space after it"}},
        {"a record far too long", QByteArray(100, '7') + " 1&2&3&4&5&6&7&8&9 \r\n0&0&0&0&0&0&0&0&1 \r\n", {{b}},
         {"line 1: record 1 is not a sample record: \"" + std::string(45, '7') + "...\""}},
        {"a mark that is not at the start", "1&2&3&4&5&6&7&8&9 \r\n\xEF\xBB\xBF" "0&0&0&0&0&0&0&0&1 \r\n", {{a}},
         {"line 2: record 1 is not a sample record: \"\xEF\xBB\xBF" "0&0&0&0&0&0&0&0&1\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // QBuffer needs an array it may change, and the table is const. The copy also serves below
        // to look up the bytes around each line end.
        QByteArray bytes = c.bytes;
        QBuffer in(&bytes);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        WaveRecordReader r(in);
        std::vector<std::vector<SampleRecord>> lines;
        std::vector<std::string> problems;
        std::vector<SampleRecord> line;
        // Ends either at the end item or when a damaged line cannot be skipped.
        for (bool going = true; going;) {
            switch (r.next()) {
            case WaveRecordReader::Item::record: line.push_back(r.record()); break;
            case WaveRecordReader::Item::line_end:
                lines.push_back(line);
                line.clear();
                // The next line starts right after this one's end, never
                // between its CR and LF.
                ASSERT_GT(r.consumed(), 0);
                // Offsets count from the first byte of the file, a byte-order mark included. In
                // the "CR LF" case the first line is 17 characters, a space, CR and LF, so
                // consumed() is 20: byte 19 is the LF and byte 20 begins the next record.
                EXPECT_TRUE(bytes[r.consumed() - 1] == '\n' || bytes[r.consumed() - 1] == '\r') << r.consumed();
                // An LF here would mean the reader stopped between CR and LF. A blank line ending
                // in LF alone would look the same, so the table has none after another line.
                EXPECT_TRUE(r.consumed() == bytes.size() || bytes[r.consumed()] != '\n') << r.consumed();
                break;
            case WaveRecordReader::Item::end: going = false; break;
            case WaveRecordReader::Item::error:
                problems.push_back(r.error());
                EXPECT_EQ(r.next(), WaveRecordReader::Item::error);  // it stays there
                // Records already read from the damaged line are dropped, so that only whole lines
                // are compared.
                line.clear();
                // The error holds until this call; true means that reading goes on with the line
                // after the damaged one.
                going = r.skip_damaged_line();
                break;
            }
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(problems, c.problems);
    }
}

// A file that fails part-way is unreadable, not a file that ends there.
TEST(WaveRecordReader, AFailedReadIsAnErrorNotTheEnd) {
    // One whole line, then the device fails, as a pulled USB stick does.
    struct Failing : QIODevice {
        // Hands out the 20 bytes of the line, in as many pieces as asked for, and then answers -1
        // for failure. A request for 100 bytes gets 20, and the next one finds nothing left and
        // gets -1.
        qint64 readData(char* data, qint64 max) override {
            const qint64 n = std::min<qint64>(max, first.size() - at);
            if (n <= 0) return -1;
            std::memcpy(data, first.constData() + at, static_cast<std::size_t>(n));
            at += n;
            return n;
        }
        qint64 writeData(const char*, qint64) override { return -1; }
        // A sequential device has no size to check against, so the failure shows only in what
        // readData returns.
        bool isSequential() const override { return true; }
        const QByteArray first = "1&2&3&4&5&6&7&8&9 \r\n";
        qint64 at = 0;
    } in;
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    WaveRecordReader r(in);
    EXPECT_EQ(r.next(), WaveRecordReader::Item::record);
    EXPECT_EQ(r.next(), WaveRecordReader::Item::line_end);
    EXPECT_EQ(r.next(), WaveRecordReader::Item::error);
    EXPECT_EQ(r.error().rfind("line 2: cannot read", 0), 0u) << r.error();
    // Unlike after a damaged line, there is no next line to go on with, so a loop like the one
    // above would end here.
    EXPECT_FALSE(r.skip_damaged_line());
}

}  // namespace
