#include "session/port_watch.h"

#include <QFileInfo>
#ifndef _WIN32
#include <QSerialPortInfo>
#endif
#include <QTimer>

#include "link/net_port_name.h"
#include "link/port_list.h"

std::vector<PortId> system_ports(const std::string& watched) {
    std::vector<PortId> out;
    // A network port has nothing to list: whether its server is back shows
    // only by connecting, which the port does without blocking.
    if (parse_net_port(watched)) {
        out.push_back(PortId{watched, {}, 0, 0});
        return out;
    }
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

std::string find_returned(const PortId& lost, const std::vector<PortId>& present) {
    for (const PortId& p : present)
        if (p.name == lost.name) return p.name;
    // Without a serial number one adapter cannot be told from another of
    // the same make: only the name counts then.
    if (lost.serial.empty()) return {};
    for (const PortId& p : present) {
        if (p.serial != lost.serial) continue;
        const bool ids_known = lost.vendor && lost.product && p.vendor && p.product;
        if (ids_known && (p.vendor != lost.vendor || p.product != lost.product)) continue;
        return p.name;
    }
    return {};
}

PortWatch::PortWatch(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setInterval(kIntervalMs);
    connect(timer_, &QTimer::timeout, this, &PortWatch::look);
}

void PortWatch::start(const PortId& lost) {
    lost_ = lost;
    timer_->start();
}

void PortWatch::stop() { timer_->stop(); }

bool PortWatch::watching() const { return timer_->isActive(); }

PortId PortWatch::identify(const std::string& name) const {
    // An empty name asks for the whole list, ids included.
    if (lister)
        for (const PortId& p : lister({}))
            if (p.name == name) return p;
    return PortId{name, {}, 0, 0};
}

void PortWatch::look() {
    if (!watching() || !lister || !attempt) return;
    const std::string name = find_returned(lost_, lister(lost_.name));
    if (name.empty()) return;
    if (attempt(name)) stop();
}
