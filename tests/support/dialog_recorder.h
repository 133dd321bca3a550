// Boxes recorded instead of shown: every box's text, in order, with its kind.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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
    // Recorded as "question: ..."; answered with `answer_yes` (No unless a
    // test says otherwise, as the real box's default button).
    bool question_box(const QString& text) override {
        questions << text;
        all << ("question: " + text);
        open(text);
        return answer_yes;
    }
    // Recorded as "text: ..."; answered with `text_answer` (none: Cancel).
    std::optional<QString> text_box(const QString& text) override {
        all << ("text: " + text);
        open(text);
        return text_answer;
    }
    std::optional<QString> text_answer;
    void clear() {
        errors.clear();
        messages.clear();
        questions.clear();
        all.clear();
    }
    QStringList errors;
    QStringList messages;
    QStringList questions;
    bool answer_yes = false;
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
