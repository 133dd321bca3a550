#include "app/dialogs.h"

#include <QApplication>
#include <QMessageBox>

void QtDialogs::error_box(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.exec();
}

void QtDialogs::message_box(const QString& text) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
