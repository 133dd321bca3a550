#include "session/port_watch.h"

#include <QTimer>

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
    if (!watching() || !lister) return;
    const std::string name = find_returned(lost_, lister(lost_.name));
    if (!name.empty()) emit returned(name);
}
