// Test fixtures shared by the widget tests: a dialog recorder and a window
// bound to an in-memory port.
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/dialogs.h"
#include "app/tform1.h"
#include "link/memory_port.h"

// Keeps every box's text, in order, with its kind.
class DialogRecorder : public Dialogs {
public:
    void error_box(const QString& text) override {
        errors << text;
        all << ("error: " + text);
        if (on_box) on_box();
    }
    void message_box(const QString& text) override {
        messages << text;
        all << ("message: " + text);
        if (on_box) on_box();
    }
    void clear() {
        errors.clear();
        messages.clear();
        all.clear();
    }
    QStringList errors;
    QStringList messages;
    QStringList all;
    // Runs while a box is "open", like the nested event loop of a modal box.
    std::function<void()> on_box;
};

// A shown window on an in-memory port; timers are stopped so that tests
// drive the polls by hand.
struct FormFixture {
    MemoryPort port;
    DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;

    FormFixture() {
        form = std::make_unique<TForm1>(&port, &dialogs);
        form->show();
        form->Timer1->stop();
        form->Timer2->stop();
    }
};
