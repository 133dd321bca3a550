#include <QApplication>

#include "app/dialogs.h"
#include "app/tform1.h"
#include "link/make_serial_port.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto port = make_serial_port();
    QtDialogs dialogs;
    TForm1 form(port.get(), &dialogs);
    form.show();
    return app.exec();
}
