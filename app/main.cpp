#include <QApplication>

#include "app/dialogs.h"
#include "app/tform1.h"
#include "link/qt_serial_port.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QtSerialPort port;
    QtDialogs dialogs;
    TForm1 form(&port, &dialogs);
    form.show();
    return app.exec();
}
