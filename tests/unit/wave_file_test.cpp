// The waveform file layer: day folders, appending, and every failure
// reported instead of passed over.
#include "wave/wave_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <vector>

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

TEST_F(WaveFileTest, AShortWriteIsAnError) {
    if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string err = append_line("/dev/full", std::string(100000, 'x'));
    EXPECT_NE(err, "");
    EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
}

}  // namespace
