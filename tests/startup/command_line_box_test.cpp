// The command line's answer as a box (how the Windows build answers, having
// no terminal): what the box shows for a mistake, help and the version.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include "app/command_line.h"
#include "app/command_line_box.h"

namespace {

// The text the user reads in the box.
QString shown_text(QMessageBox& box) {
    QTextDocument doc;
    doc.setHtml(box.text());
    return doc.toPlainText();
}

}  // namespace

TEST(CommandLineBox, ShowsTheReasonOrTheAnswerWithTheUsageAsWritten) {
    struct Case {
        QStringList args;
        int exit_status;
        QMessageBox::Icon icon;
        QStringList shows;
    };
    const Case cases[] = {
        // A file dropped on the program.
        {{"C:/Users/ana/site 42/VEH_WAVE.DAT"}, 2, QMessageBox::Critical,
         {"loopclient.exe: Unexpected argument 'C:/Users/ana/site 42/VEH_WAVE.DAT'.\n",
          "Usage: loopclient.exe [options]", "--port <name>", "--connect"}},
        {{"--prot", "COM3"}, 2, QMessageBox::Critical, {"Unknown option 'prot'.", "--port <name>"}},
        {{"--help"}, 0, QMessageBox::Information, {"Usage: loopclient.exe [options]", "--port <name>", "--version"}},
        {{"--version"}, 0, QMessageBox::Information, {"loopclient.exe 1.2.3"}},
    };
    for (const Case& c : cases) {
        const CommandLine cl = parse_command_line(QStringList{"C:/Program Files/Q/loopclient.exe"} + c.args, "1.2.3");
        ASSERT_EQ(cl.exit_status, c.exit_status) << c.args.join(' ').toStdString();
        const auto box = make_command_line_box(command_line_box(cl));
        EXPECT_EQ(box->icon(), c.icon) << c.args.join(' ').toStdString();
        EXPECT_EQ(box->windowTitle(), "loopclient");
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        const QString text = shown_text(*box);
        for (const QString& part : c.shows)
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " not in:\n" << text.toStdString();
        // The options' descriptions stay in their column.
        if (text.contains("--port <name>")) {
            const QString port_line = text.section("--port <name>", 1).section('\n', 0, 0);
            EXPECT_TRUE(port_line.startsWith("  ")) << port_line.toStdString();
        }
    }
}
