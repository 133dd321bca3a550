// Watches for a serial port that was lost (cable pulled, adapter removed) to
// come back, so that the session can reconnect by itself.
//
// A few looks a second on a timer of its own, and only while watching: an
// idle or connected client pays nothing. Each look asks the port lister
// which ports are present; the lost port counts as back under its old name,
// or under a new one when the platform tells the adapter's serial number and
// the new port carries the same (a re-plugged USB adapter often comes back as
// ttyUSB1 while something still held ttyUSB0).
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_port.h"

class QTimer;

// The ports present that may be `watched` come back, as
// SerialPort::ports_present tells them.
using PortLister = std::function<std::vector<PortId>(const std::string& watched)>;

// The name under which the lost port is present again: its own name, else
// the name of a port with the same serial number (and the same vendor and
// product ids where both sides have them). Empty when it is not back.
std::string find_returned(const PortId& lost, const std::vector<PortId>& present);

class PortWatch : public QObject {
    Q_OBJECT

public:
    // Time between two looks.
    static constexpr int kIntervalMs = 250;

    explicit PortWatch(QObject* parent = nullptr);

    // Who lists the ports; nothing is found while it is empty. The session
    // asks its own port (the platform's ports for a real one).
    PortLister lister;
    // Starts watching for `lost` (its name, and its ids where known).
    void start(const PortId& lost);
    void stop();
    bool watching() const;
    // The description of `name` from the lister (only the name when the
    // lister does not know it): the identity to watch for once it is lost.
    PortId identify(const std::string& name) const;
    // One look: what the timer does.
    void look();

signals:
    // The lost port is present again, as `name`. The watch goes on until it
    // is stopped: a port that is back but cannot be opened yet (device
    // permissions not set up, another program quicker) is told again at the
    // next look.
    void returned(const std::string& name);

private:
    QTimer* timer_ = nullptr;
    PortId lost_;
};
