// The window started in a folder that takes no day folder: "Save now" still
// saves, into the fallback folder, and the event log says where, once.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "support/wave_fixture.h"

TEST(WaveFallback, SaveNowGoesToTheFallbackAndTheLogSaysWhereOnce) {
    WaveFixture f;
    TForm1& w = *f.form;
    QFile plain(f.tmp.filePath("plain-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString start = QDir::toNativeSeparators(f.tmp.filePath("plain-file/start"));
    const QString fallback = QDir::toNativeSeparators(f.tmp.filePath("Documents/Loop Detector"));
    w.core.set_base_dir(start);
    w.core.set_wave_fallback_dir(fallback);

    for (int save = 0; save < 2; ++save) {
        f.samples(3);
        w.BitBtn15Click();
    }
    EXPECT_TRUE(f.dialogs.errors.isEmpty()) << f.dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(f.dialogs.messages, QStringList({"The wareform file has been saved!", "The wareform file has been saved!"}));
    EXPECT_EQ(w.core.base_dir(), fallback);
    EXPECT_EQ(f.read(kSaveNowFileName).count("\r\n"), 2);
    const QString log = w.Memo1->text();
    EXPECT_EQ(log.count(QStringLiteral("Waveform files are saved in \"%1\" instead.").arg(fallback)), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(start)) << log.toStdString();
}
