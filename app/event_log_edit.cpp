#include "app/event_log_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QSignalBlocker>
#include <utility>

void LogPage::setVisible(bool visible) {
    if (visible && isHidden() && log_ != nullptr) log_->catch_up();
    QWidget::setVisible(visible);
}

EventLogEdit::EventLogEdit(LogPage* page) : QPlainTextEdit(page) { page->hold(this); }

void EventLogEdit::add_line(const QString& line) {
    // The tab widget hides the pages not in front; a window not yet shown
    // or minimised leaves its front page unhidden, and that log takes its
    // lines at once as before.
    if (parentWidget()->isHidden()) {
        kept_.append(line);
        return;
    }
    catch_up();
    append_to_document(line);
}

void EventLogEdit::append_to_document(const QString& line) {
    if (isVisible()) {
        appendPlainText(line);
        return;
    }
    // A line that nobody sees is not laid out: the editor would shape its
    // text at once only to repaint a hidden view. Kept quiet, the layout
    // leaves the new line for the first paint that shows it; the text, the
    // line count and the scroll range are the same either way.
    const QSignalBlocker unlaid(document()->documentLayout());
    appendPlainText(line);
}

void EventLogEdit::clear_lines() {
    kept_.clear();
    clear();
}

void EventLogEdit::catch_up() {
    if (kept_.isEmpty()) return;
    const QList<QString> lines = std::exchange(kept_, {});
    for (const QString& line : lines) append_to_document(line);
}

QString EventLogEdit::text() {
    catch_up();
    return toPlainText();
}

int EventLogEdit::line_count() {
    catch_up();
    return document()->isEmpty() ? 0 : document()->blockCount();
}
