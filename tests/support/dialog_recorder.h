// Boxes recorded instead of shown: every box's text, in order, with its kind.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "app/dialogs.h"
#include "support/qt_print.h"

class DialogRecorder : public Dialogs {
public:
    void error_box(const QString& text) override {
        errors << text;
        all << ("error: " + text);
        open(text);
    }
    void message_box(const QString& text) override {
        messages << text;
        all << ("message: " + text);
        open(text);
    }
    void clear() {
        errors.clear();
        messages.clear();
        all.clear();
    }
    QStringList errors;
    QStringList messages;
    QStringList all;
    // Runs while a box is "open", like the nested event loop of a modal box;
    // gets the box's text. A box opened from inside it runs it again.
    std::function<void(const QString&)> on_box;
    // Boxes open right now (more than one while they are nested).
    int open_boxes = 0;

private:
    void open(const QString& text) {
        ++open_boxes;
        if (on_box) on_box(text);
        --open_boxes;
    }
};
