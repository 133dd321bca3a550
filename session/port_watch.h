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

class QTimer;

// A port as the platform describes it. The serial number and the vendor and
// product ids are empty or 0 where the platform does not tell them (a
// pseudo-terminal, a built-in port).
struct PortId {
    std::string name;
    std::string serial;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// The ports present that may be `watched` come back; `watched` among them
// whenever a port of that name exists, listed by the platform or not. An
// empty `watched` asks for every port with its ids.
using PortLister = std::function<std::vector<PortId>(const std::string& watched)>;

// The platform's ports. Outside Windows: Qt SerialPort's list with serial
// numbers and USB ids, and a device path that exists counts as present even
// when it is not listed (pseudo-terminals, links to a port); when the
// watched path exists, the list is not read at all. On Windows: the names
// the port selector lists (Windows itself gives a re-plugged adapter its
// old name back). A network port counts as present always: the reconnection
// finds out by connecting.
std::vector<PortId> system_ports(const std::string& watched);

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

    PortLister lister = system_ports;
    // Tries to reconnect under `name`; true when that worked. A port that is
    // back but cannot be opened yet (device permissions not set up, another
    // program quicker) is tried again at the next look.
    std::function<bool(const std::string& name)> attempt;

    // Starts watching for `lost` (its name, and its ids where known).
    void start(const PortId& lost);
    void stop();
    bool watching() const;
    // The description of `name` from the lister (only the name when the
    // lister does not know it): the identity to watch for once it is lost.
    PortId identify(const std::string& name) const;
    // One look: what the timer does.
    void look();

private:
    QTimer* timer_ = nullptr;
    PortId lost_;
};
