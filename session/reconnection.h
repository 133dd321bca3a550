// A port lost under a connected session, and its return: what the loss
// ends and tells, the watch for the port, the reconnection when it is back,
// and for a port behind a device server the paced attempts and the trial a
// connection passes before it counts (until then what it receives is held).
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "session/command_flows.h"
#include "session/link_session.h"
#include "session/outcome.h"
#include "session/port_watch.h"
#include "session/reconnect_policy.h"
#include "session/session_events.h"
#include "session/session_log.h"
#include "session/wave_control.h"

class Reconnection : public QObject {
    Q_OBJECT

public:
    // Told once per loss while a device server takes connections and ends
    // them within the trial.
    static constexpr const char* kServerClosesNote =
        "the server accepts connections but closes them: is the device behind it unplugged?";
    // What a connection on trial may receive before it counts; the rest is
    // dropped as a window that fell behind drops it.
    static constexpr std::size_t kTrialHoldMax = 256 * 1024;

    Reconnection(SerialPort* port, LinkSession& link, CommandFlows& flows, WaveControl& wave, SessionLog& log,
                 SessionEvents& events, QObject* parent = nullptr);

    // Where the bytes a connection received on trial go once it counts.
    std::function<void(const std::uint8_t* data, std::size_t n, std::uint64_t dropped)> replay;

    // After a loss that the user did not cause, the port is watched for and
    // reconnected when it returns; off: the user reconnects by hand.
    bool auto_reconnect = true;
    PortWatch& port_watch() const { return *watch_; }
    ReconnectPolicy& policy() { return policy_; }
    // A connection on trial is not connected yet.
    bool on_trial() const { return on_trial_; }
    // Why the port was lost; empty while connected or after the user's
    // disconnect.
    const QString& lost_reason() const { return lost_reason_; }

    // The port's own receivers: bytes (true when held for a connection on
    // trial), a note, the loss.
    bool hold(const std::uint8_t* data, std::size_t n);
    void note(const std::string& text);
    void port_gone(const std::string& reason);
    // The lost port is back as `name` (a port found only by connecting is
    // always "back"): reconnect.
    void port_returned(const std::string& name);

    // The user's connect begins: it replaces a connection on trial, and the
    // back-off starts afresh.
    void user_connects();
    // The user's connect succeeded: a new connection, and the port to watch
    // for if it is lost.
    void user_connected();
    // A connection the session counts, the user's or a reconnection.
    void connected_now();
    // The user took the connection in hand: no more watching.
    void stop_watching();

private:
    // Through a device server: paced, and on trial until the connection holds.
    void server_returned(const std::string& name);
    void trial_passed();
    void trial_failed();
    // Forgets a connection on trial and what it received.
    void end_trial();
    // Opens the port again under `name`; false (the old name kept) when it
    // did not open.
    bool reopen_as(const std::string& name);
    // Tells the reconnection under the port's current name, `old` being the
    // name it was lost under.
    void announce_return(const std::string& old);
    void tell_note(const std::string& text);

    SerialPort* Comm1;
    LinkSession& link_;
    CommandFlows& flows_;
    WaveControl& wave_;
    SessionLog& log_;
    SessionEvents& events_;
    PortWatch* watch_ = nullptr;
    ReconnectPolicy policy_;
    // A reconnection through a device server waits here until it has held.
    bool on_trial_ = false;
    std::vector<std::uint8_t> trial_rx_;
    std::uint64_t trial_dropped_ = 0;
    std::vector<std::string> trial_notes_;
    // The name the port was lost under, while a connection is on trial.
    std::string trial_from_;
    // kServerClosesNote was told for this loss.
    bool closing_told_ = false;
    QString lost_reason_;
    // The port as it was when connected: what the watch looks for.
    PortId connected_port_;
};
