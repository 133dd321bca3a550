#include "link/port_list.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QFileInfo>
#include <QSerialPortInfo>
#endif

QStringList serial_port_names() {
    QStringList names;
#ifdef _WIN32
    // Read with the registry API itself: the value names there look like
    // \Device\Serial0, which QSettings would take for key paths.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t value_name[256];
        DWORD name_len = 256;
        wchar_t data[256];
        DWORD data_size = sizeof(data);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, value_name, &name_len, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &data_size);
        if (rc == ERROR_MORE_DATA) continue;  // not a port name of ours: too long
        if (rc != ERROR_SUCCESS) break;       // ERROR_NO_MORE_ITEMS or unreadable
        if (type != REG_SZ) continue;
        std::size_t chars = data_size / sizeof(wchar_t);
        while (chars > 0 && data[chars - 1] == L'\0') --chars;
        names << QString::fromWCharArray(data, static_cast<int>(chars));
    }
    RegCloseKey(key);
#else
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.systemLocation();
#endif
    return names;
}

std::vector<PortId> system_ports(const std::string& watched) {
    std::vector<PortId> out;
#ifdef _WIN32
    // Windows gives a re-plugged adapter its old COM number back (it keys
    // the number to the adapter's serial number itself): the registry's
    // list of names is all the watch needs, and it is cheap to read.
    (void)watched;
    for (const QString& name : serial_port_names()) out.push_back(PortId{name.toStdString(), {}, 0, 0});
#else
    // The cheap case first: the device path is there again.
    if (!watched.empty() && watched[0] == '/' && QFileInfo::exists(QString::fromStdString(watched))) {
        out.push_back(PortId{watched, {}, 0, 0});
        return out;
    }
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortId id;
        id.name = info.systemLocation().toStdString();
        id.serial = info.serialNumber().toStdString();
        if (info.hasVendorIdentifier()) id.vendor = info.vendorIdentifier();
        if (info.hasProductIdentifier()) id.product = info.productIdentifier();
        out.push_back(std::move(id));
    }
#endif
    return out;
}
