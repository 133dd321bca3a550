// Waveform files when the start folder takes no day folder: they go to the
// fallback folder, which then stays the base directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "wave/wave_file.h"
#include "wave/wave_folder.h"

namespace {

const QDate kDay{2024, 3, 5};

// A path below a plain file: no folder can be made there, whoever runs
// the test (root included) and on every platform.
QString under_a_file(const QTemporaryDir& tmp, const char* name) {
    QFile f(tmp.filePath(QStringLiteral("plain-file")));
    if (!f.exists()) {
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
    }
    return QDir::toNativeSeparators(tmp.filePath(QStringLiteral("plain-file/") + QString::fromLatin1(name)));
}

QByteArray read(const QString& base, const char* file = kSaveNowFileName) {
    QFile f(day_folder_path(base, kDay) + QDir::separator() + QString::fromLatin1(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST(WaveFolder, EachStartFolderAndFallbackGoWhereTheyShould) {
    QTemporaryDir tmp;
    const QString writable = QDir::toNativeSeparators(tmp.filePath("start"));
    ASSERT_TRUE(QDir().mkpath(writable));
    // Missing, two levels deep: made with its parents.
    const QString fallback = QDir::toNativeSeparators(tmp.filePath("docs/Loop Detector"));
    struct Case {
        const char* name;
        QString base;
        QString fallback;
        bool written;
        bool moved;  // to the fallback, and told so
    };
    const std::vector<Case> cases = {
        {"start folder writable", writable, fallback, true, false},
        {"start folder takes no folder", under_a_file(tmp, "start"), fallback, true, true},
        {"no fallback", under_a_file(tmp, "start"), QString(), false, false},
        {"fallback takes no folder either", under_a_file(tmp, "start"), under_a_file(tmp, "docs"), false, false},
        {"start folder is the fallback", under_a_file(tmp, "docs"), under_a_file(tmp, "docs"), false, false},
    };
    for (const Case& c : cases) {
        QDir(fallback).removeRecursively();
        QString base = c.base;
        QStringList told;
        const std::string err = write_wave_file_or_fallback(base, c.fallback, kDay, kSaveNowFileName, "1&2&3&4&5&6&7&8&9 \r\n", {},
                                                            [&](const QString& t) { told << t; });
        EXPECT_EQ(err.empty(), c.written) << c.name << ": " << err;
        EXPECT_EQ(base, c.moved ? c.fallback : c.base) << c.name;
        if (c.written) {
            EXPECT_EQ(read(base), "1&2&3&4&5&6&7&8&9 \r\n") << c.name;
        } else {
            EXPECT_TRUE(err.find("Cannot create the folder") != std::string::npos) << c.name << ": " << err;
        }
        ASSERT_EQ(told.size(), c.moved ? 1 : 0) << c.name;
        if (c.moved) {
            // Why, and where the files are now.
            EXPECT_TRUE(told[0].contains(day_folder_path(c.base, kDay))) << told[0].toStdString();
            EXPECT_TRUE(told[0].contains(QStringLiteral("saved in \"%1\"").arg(c.fallback))) << told[0].toStdString();
            // The next write goes straight there, untold.
            EXPECT_TRUE(write_wave_file_or_fallback(base, c.fallback, kDay, kAutosaveFileName, "x\r\n", {},
                                                    [&](const QString& t) { told << t; })
                            .empty());
            EXPECT_EQ(read(c.fallback, kAutosaveFileName), "x\r\n");
            EXPECT_EQ(told.size(), 1);
        }
    }
}
