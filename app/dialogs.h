// The three kinds of boxes the client shows. Everything goes through this
// interface so that tests can replace the modal boxes with a recorder.
#pragma once

#include <QString>
#include <optional>

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Error icon, a single Cancel button: refusals and rejected input.
    virtual void error_box(const QString& text) = 0;
    // OK button: results, time-outs, the compatibility refusal.
    virtual void message_box(const QString& text) = 0;
    // Question icon, Yes and No buttons, No the default: true for Yes.
    virtual bool question_box(const QString& text) = 0;
    // A line of text asked for under `text`, OK and Cancel: nothing on
    // Cancel. Boxes that need no text leave it as it is.
    virtual std::optional<QString> text_box(const QString& text) {
        (void)text;
        return std::nullopt;
    }
};

// Modal Qt message boxes. While one is open the window's event loop keeps
// running, so timers and received data are still handled.
class QtDialogs : public Dialogs {
public:
    void error_box(const QString& text) override;
    void message_box(const QString& text) override;
    bool question_box(const QString& text) override;
    std::optional<QString> text_box(const QString& text) override;
};
