// The count panels draw their text from the font's glyphs, not through a
// QLabel: they must show exactly what a QLabel with the same frame, font
// and centring shows, for every count they may show, and follow a font
// change.
#include <gtest/gtest.h>

#include <QFont>
#include <QLabel>
#include <QWidget>

#include "app/count_label.h"

namespace {

QImage as_label(const QWidget& parent_like, const QString& text, const QSize& size, const QFont& font) {
    QWidget host;
    host.setPalette(parent_like.palette());
    QLabel label(&host);
    label.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label.setAlignment(Qt::AlignCenter);
    label.setAutoFillBackground(true);
    label.setFont(font);
    label.setGeometry(QRect(QPoint(0, 0), size));
    label.setText(text);
    return label.grab().toImage();
}

}  // namespace

TEST(CountLabel, LooksAsAQLabel) {
    const QStringList texts = {"Rx: 0", "Tx: 0", "Rx: 7", "Rx: 123456", "Tx: 1048576", "Rx: 9999999999", ""};
    QFont big;
    big.setPointSizeF(big.pointSizeF() * 1.5);
    for (const QFont& font : {QFont(), big}) {
        for (const QSize size : {QSize(105, 30), QSize(158, 45), QSize(60, 20)}) {
            for (const QString& text : texts) {
                SCOPED_TRACE(QString("%1 in %2x%3, %4 pt")
                                 .arg(text)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(font.pointSizeF())
                                 .toStdString());
                QWidget host;
                CountLabel count(&host);
                count.setGeometry(QRect(QPoint(0, 0), size));
                count.setText(text);
                // Painted once in the default font first: a later font
                // change must reach the glyphs.
                (void)count.grab();
                count.setFont(font);
                EXPECT_EQ(count.text(), text);
                EXPECT_EQ(count.grab().toImage(), as_label(host, text, size, font));
            }
        }
    }
}
