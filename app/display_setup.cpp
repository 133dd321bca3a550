/*
 * Sets Qt's switch against X11 shared-memory uploads unless already set.
 */
#include "app/display_setup.h"

#include <QByteArray>
#include <QtGlobal>

void prefer_plain_image_upload() {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", QByteArray("1"));
}
