// The count panels draw their text from the font's glyphs, not through a
// QLabel: they must show exactly what a QLabel with the same frame, font
// and centring shows, for every count they may show, and follow a font
// change.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include "app/count_label.h"
#include "support/wait.h"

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

// A new count repaints only inside the frame: what the window then holds is
// what a whole repaint of the panel gives, old digits gone, frame intact.
TEST(CountLabel, ANewCountOnScreenIsAWholeRepaint) {
    QWidget host;
    host.resize(140, 60);
    CountLabel count(&host);
    count.setGeometry(10, 10, 105, 30);
    count.setText("Rx: 99999999");
    host.show();
    ASSERT_TRUE(run_until([&] { return host.windowHandle() != nullptr && host.windowHandle()->isExposed(); }));
    QScreen* screen = host.screen();
    for (const QString& text : {"Rx: 1", "Rx: 123456", "Rx: 1234567890", "Tx: 0"}) {
        SCOPED_TRACE(text.toStdString());
        count.setText(text);
        QApplication::processEvents();
        const QImage on_screen = screen->grabWindow(host.winId(), 10, 10, 105, 30).toImage();
        EXPECT_EQ(on_screen.convertToFormat(QImage::Format_RGB32),
                  count.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// A screen reader reads the panels as it reads a label: the same role and
// name, and the value a label has; the name follows each new count.
TEST(CountLabel, ReadsAsALabelToAssistiveTechnology) {
    QWidget host;
    CountLabel count(&host);
    QLabel label(&host);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&count);
    QAccessibleInterface* l = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(l, nullptr);
    for (const QString text : {"Rx: 44565", "Tx: 9", "Rx: 0", ""}) {
        SCOPED_TRACE(text.toStdString());
        count.setText(text);
        label.setText(text);
        EXPECT_EQ(a->role(), l->role());
        EXPECT_EQ(a->text(QAccessible::Name), text);
        EXPECT_EQ(a->text(QAccessible::Name), l->text(QAccessible::Name));
        EXPECT_EQ(a->text(QAccessible::Value), l->text(QAccessible::Value));
    }
    // A name given by hand wins over the text, as for a label.
    count.setText("Rx: 7");
    label.setText("Rx: 7");
    count.setAccessibleName("Received bytes");
    label.setAccessibleName("Received bytes");
    EXPECT_EQ(a->text(QAccessible::Name), "Received bytes");
    EXPECT_EQ(a->text(QAccessible::Name), l->text(QAccessible::Name));
}
