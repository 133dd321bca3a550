#include "link/port_name.h"

bool port_name_acceptable(const QString& name) {
#ifndef _WIN32
    if (name.startsWith(QLatin1Char('/'))) return true;
#endif
    if (name.isEmpty()) return false;
    // Collated in the user's locale, case folded by upper-casing both sides.
    return QString::localeAwareCompare(name.toUpper(), QStringLiteral("COM")) > 0;
}
