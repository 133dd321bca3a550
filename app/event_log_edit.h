// The event log's editor, and the page it sits on. An event line costs the
// window little while the log is shown; while its page is hidden the editor
// still took each line into its document (the text, the block, the cursor,
// the scroll range), which was a fifth of what a lone event frame cost the
// window. Lines that come while the page is hidden are kept as they are
// and given to the editor just before the page is shown again, in the same
// way and in the same order, so the log then holds and shows exactly what
// it would have. The session's line limit clears the log as a whole, so
// the lines kept never exceed it.
#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

class EventLogEdit;

// A tab page that lets its log take the lines it kept before the page
// shows, while the log is still hidden.
class LogPage : public QWidget {
public:
    using QWidget::QWidget;
    void setVisible(bool visible) override;
    void hold(EventLogEdit* log) { log_ = log; }

private:
    EventLogEdit* log_ = nullptr;
};

class EventLogEdit : public QPlainTextEdit {
public:
    // On `page`, which tells it before it shows.
    explicit EventLogEdit(LogPage* page);

    void add_line(const QString& line);
    void clear_lines();
    // The kept lines into the document.
    void catch_up();

    // Everything the log holds, kept lines too.
    QString text();
    int line_count();

private:
    void append_to_document(const QString& line);

    QList<QString> kept_;
};
