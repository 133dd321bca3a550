// The event log of the window.
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "app/tform1.h"

void TForm1::BitBtn4Click() { core.event_log_clear(); }

void TForm1::log_append(const QString& line) {
    if (Memo1->isVisible()) {
        Memo1->appendPlainText(line);
        return;
    }
    // A line that nobody sees is not laid out: the editor would shape its
    // text at once only to repaint a hidden view. Kept quiet, the layout
    // leaves the new line for the first paint that shows it; the text, the
    // line count and the scroll range are the same either way.
    const QSignalBlocker unlaid(Memo1->document()->documentLayout());
    Memo1->appendPlainText(line);
}

void TForm1::log_clear() { Memo1->clear(); }
