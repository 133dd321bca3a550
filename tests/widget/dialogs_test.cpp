// The real boxes, shown: a result is a plain box with an OK button and no
// icon, an error has the error icon and a single Cancel button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "app/dialogs.h"

namespace {

struct Shown {
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString text;
};

// Shows the box and looks at it while it is open, then closes it.
Shown look_at(const std::function<void()>& show) {
    Shown s;
    QTimer::singleShot(0, [&s] {
        // Whatever is found, every open box is closed, so the test cannot hang.
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b != nullptr && b->isVisible()) box = b;
        if (box == nullptr) return;
        s.seen = box == QApplication::activeModalWidget();
        s.icon = box->icon();
        s.buttons = box->standardButtons();
        s.text = box->text();
        box->done(0);
    });
    show();
    return s;
}

TEST(Dialogs, ResultBoxIsPlainWithOk) {
    QtDialogs d;
    const Shown s = look_at([&] { d.message_box("Parameter setting successful!"); });
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.icon, QMessageBox::NoIcon);
    EXPECT_EQ(s.buttons, QMessageBox::Ok);
    EXPECT_EQ(s.text, "Parameter setting successful!");
}

TEST(Dialogs, ErrorBoxHasTheErrorIconAndCancel) {
    QtDialogs d;
    const Shown s = look_at([&] { d.error_box("Data sending failed!"); });
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.icon, QMessageBox::Critical);
    EXPECT_EQ(s.buttons, QMessageBox::Cancel);
    EXPECT_EQ(s.text, "Data sending failed!");
}

}  // namespace
