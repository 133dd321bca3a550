// The real boxes, shown: a result is a plain box with an OK button and no
// icon, an error has the error icon and a single Cancel button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/dialogs.h"

namespace {

struct Shown {
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString text;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

// Shows the box and looks at it while it is open, then closes it.
// With `press`, that button is clicked instead.
//
// The test cannot hang: until `show` returns, every message box that is
// open is closed a moment later (the first one after it was looked at),
// however late it appears and however many there are. A box that never
// appears leaves `seen` false.
Shown look_at(const std::function<void()>& show, QMessageBox::StandardButton press = QMessageBox::NoButton) {
    Shown s;
    bool looked = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            if (!looked) {
                looked = true;
                s.seen = box == QApplication::activeModalWidget();
                s.icon = box->icon();
                s.buttons = box->standardButtons();
                s.text = box->text();
                if (box->defaultButton()) s.default_button = box->standardButton(box->defaultButton());
                if (press != QMessageBox::NoButton && box->button(press)) {
                    box->button(press)->click();
                    continue;
                }
            }
            box->done(0);
        }
    });
    closer.start();
    show();
    closer.stop();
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

TEST(Dialogs, QuestionBoxAsksYesOrNoAndOnlyYesSaysYes) {
    QtDialogs d;
    const struct {
        QMessageBox::StandardButton press;  // NoButton: closed without a click
        bool answer;
    } cases[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}, {QMessageBox::NoButton, false}};
    for (const auto& c : cases) {
        bool answer = !c.answer;
        const Shown s = look_at([&] { answer = d.question_box("Offset: 30 \u2192 20"); }, c.press);
        ASSERT_TRUE(s.seen);
        EXPECT_EQ(s.icon, QMessageBox::Question);
        EXPECT_EQ(s.buttons, QMessageBox::Yes | QMessageBox::No);
        // Enter on a box nobody read must not write.
        EXPECT_EQ(s.default_button, QMessageBox::No);
        EXPECT_EQ(s.text, "Offset: 30 \u2192 20");
        EXPECT_EQ(answer, c.answer) << int(c.press);
    }
}

}  // namespace
