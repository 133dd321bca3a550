#include "link/port_name.h"

#include "link/net_port_name.h"

bool port_name_acceptable(const QString& name) {
    if (parse_net_port(name.toStdString())) return true;
    // A mistyped network port is not tried as a device name.
    if (name.contains(QStringLiteral("://"))) return false;
#ifndef _WIN32
    if (name.startsWith(QLatin1Char('/'))) return true;
#endif
    if (name.isEmpty()) return false;
    // Collated in the user's locale, case folded by upper-casing both sides.
    return QString::localeAwareCompare(name.toUpper(), QStringLiteral("COM")) > 0;
}
