#include "app/command_line_box.h"

#include <QMessageBox>

namespace {

// Courier New is on every Windows; the usage's columns need a fixed width.
QString pre(const QString& text) {
    return QStringLiteral("<pre style=\"font-family: 'Courier New', monospace\">%1</pre>").arg(text.trimmed().toHtmlEscaped());
}

}  // namespace

CommandLineBox command_line_box(const CommandLine& cl) {
    CommandLineBox box;
    box.error = cl.text_to_stderr;
    // The text begins with the program's name: "loopclient: <reason>" for a
    // mistake, "Usage: loopclient ..." for help, "loopclient 1.0.0" for the
    // version.
    const QString first = cl.text.section(QLatin1Char('\n'), 0, 0);
    box.title = QStringLiteral("loopclient");
    if (box.error) {
        const QString rest = cl.text.section(QLatin1Char('\n'), 1);
        box.text = QStringLiteral("<p>%1</p>").arg(first.toHtmlEscaped()) + pre(rest);
    } else if (first.startsWith(QLatin1String("Usage:"))) {
        box.text = pre(cl.text);
    } else {
        box.text = QStringLiteral("<p>%1</p>").arg(first.toHtmlEscaped());
    }
    return box;
}

std::unique_ptr<QMessageBox> make_command_line_box(const CommandLineBox& box) {
    auto b = std::make_unique<QMessageBox>(box.error ? QMessageBox::Critical : QMessageBox::Information, box.title,
                                           box.text, QMessageBox::Ok);
    b->setTextFormat(Qt::RichText);
    return b;
}

bool command_line_answer_in_box() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}
