#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>

#include "app/command_line.h"
#include "app/command_line_box.h"
#include "app/dialogs.h"
#include "app/display_setup.h"
#include "app/screen_fit.h"
#include "app/tform1.h"
#include "link/make_serial_port.h"
#include "loopclient_version.h"

int main(int argc, char** argv) {
    // Read before QApplication exists: --help, --version and mistakes need
    // no display, except where they are answered in a box.
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const CommandLine cl = parse_command_line(args, QStringLiteral(LOOPCLIENT_VERSION));
    if (cl.exit_status) {
        if (command_line_answer_in_box()) {
            QApplication app(argc, argv);
            make_command_line_box(command_line_box(cl))->exec();
        } else {
            std::fputs(cl.text.toLocal8Bit().constData(), cl.text_to_stderr ? stderr : stdout);
        }
        return *cl.exit_status;
    }

    prefer_plain_image_upload();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LOOPCLIENT_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/loopclient.png")));
    // Lets the desktop match the window to its menu entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(LOOPCLIENT_APP_ID));
    const auto port = make_serial_port();
    QtDialogs dialogs;
    TForm1 form(port.get(), &dialogs);
    // Declared after the form: goes first and hands the form back.
    std::unique_ptr<ScrollingWindow> scrolling;
    show_fitted(&form, scrolling);
    apply_start_options(form, cl.options);
    return app.exec();
}
