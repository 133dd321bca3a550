// Waveform files under a base folder whose name is not plain ASCII, as a
// Windows user folder often is (C:\Users\Jürgen): the day folder and the
// file must land in that very folder, and the line keeps its CR LF.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "wave/wave_file.h"

namespace {

TEST(WaveFileUnicode, FilesLandInAFolderWithNonAsciiName) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDate day{2024, 3, 5};
    // Latin-1 letters, one outside Latin-1, and CJK: each code page breaks
    // on some of them.
    for (const QString& name : {QStringLiteral(u"J\u00fcrgen M\u00fc\u00dfig"), QStringLiteral(u"\u0141\u00f3d\u017a"),
                                QStringLiteral(u"\u6d4b\u8bd5")}) {
        SCOPED_TRACE(name.toStdString());
        const QString base = QDir::toNativeSeparators(tmp.filePath(name));
        ASSERT_TRUE(QDir().mkdir(base));
        ASSERT_EQ(write_wave_file(base, day, kSaveNowFileName, "1&2&3&4&5&6&7&8&9 \r\n"), "");
        ASSERT_EQ(write_wave_file(base, day, kSaveNowFileName, "0&0&0&0&0&0&0&0&0 \r\n"), "");

        // Exactly one entry, the day folder, inside the folder that was asked for.
        EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"2024-03-05"});
        QFile f(day_folder_path(base, day) + QDir::separator() + kSaveNowFileName);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "1&2&3&4&5&6&7&8&9 \r\n0&0&0&0&0&0&0&0&0 \r\n");
    }
    // Nothing was created beside them under a mangled name.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
}

}  // namespace
