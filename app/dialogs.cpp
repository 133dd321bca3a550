/*
 * Shows the Dialogs boxes as modal Qt boxes, each call returning only once the user has answered.
 * They take their title from the application and their parent from the active window, so the
 * application object must exist first.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

void QtDialogs::error_box(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.exec();
}

void QtDialogs::message_box(const QString& text) {
    // A plain box: results and time-outs carry no icon.
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool QtDialogs::question_box(const QString& text) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // Enter or Esc on an unread box must not write.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // Only Yes gives true; Esc or closing the box counts as No.
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::text_box(const QString& text) {
    bool ok = false;
    const QString answer = QInputDialog::getText(QApplication::activeWindow(), QApplication::applicationName(), text,
                                                 QLineEdit::Normal, QString(), &ok);
    // `ok` tells Cancel from an empty line accepted with OK, which comes back as an empty string.
    if (!ok) return std::nullopt;
    return answer;
}
