// The session's side of a lost port: what a pulled cable ends, what is
// told, and the reconnection when the port returns.
#include <QDateTime>
#include <vector>

#include "device/transactions.h"
#include "session/client_core.h"

void ClientCore::stop_watching() {
    port_watch->stop();
    if (port_lost_reason.isEmpty()) return;
    port_lost_reason.clear();
    view->show_port_note(QString());
}

QString ClientCore::time_stamp() const { return log_clock().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")); }

void ClientCore::end_transactions() {
    for (const int slot : kPolledSlots) cmd_state_reset(st.cmd_state, slot);
}

void ClientCore::port_gone(const std::string& reason) {
    // A disconnect, port change or baud change came first: nothing is lost.
    if (!st.connected) return;
    // The port has let the device go; this ends what is left of it.
    Comm1->close();
    st.connected = false;
    view->show_connected(false);
    // Nothing of this connection is carried into the next: no answer can
    // come, so no transaction waits for one (and none times out with a box),
    // and the detector is not known to stream any more.
    std::vector<Command> ended;
    for (const int slot : kPolledSlots)
        if (st.cmd_state[static_cast<std::size_t>(slot)].pending) ended.push_back(slot_command(slot));
    end_transactions();
    st.cmd_rx.reset();
    st.stream_rx.reset();
    st.wave_active = false;
    st.store.wave_idle_ticks = 0;
    ticks_since_stop_ = -1;
    wave_sel_param_en();
    set_wave_running(false);

    const QString name = QString::fromStdString(Comm1->settings.name);
    port_lost_reason = QString::fromStdString(reason);
    log_line(time_stamp() + QStringLiteral(" Serial port %1 lost: %2").arg(name, port_lost_reason));
    event_log_limit();
    const bool watch = auto_reconnect;
    if (watch) port_watch->start(connected_port_.name == Comm1->settings.name ? connected_port_
                                                                               : PortId{Comm1->settings.name, {}, 0, 0});
    view->show_port_note(QStringLiteral("Serial port %1 lost: %2").arg(name, port_lost_reason) +
                         (watch ? QStringLiteral(". Reconnecting when it returns.") : QStringLiteral(".")));
    for (const Command c : ended) emit command_ended({c, Result::port_lost});
    emit port_lost(port_lost_reason);
}

bool ClientCore::reconnect_to(const std::string& name) {
    const std::string old = Comm1->settings.name;
    Comm1->settings.name = name;
    if (!Comm1->open().empty()) {
        Comm1->settings.name = old;
        return false;
    }
    st.connected = true;
    // A reconnection is a new connection: what was read before may no
    // longer be what the detector holds.
    write_guard.new_connection();
    view->show_connected(true);
    st.stream_rx.reset();
    const QString qname = QString::fromStdString(name);
    if (name != old) {
        view->show_port_name(qname);
        log_line(time_stamp() + QStringLiteral(" Serial port %1 returned as %2: reconnected")
                                    .arg(QString::fromStdString(old), qname));
    } else {
        log_line(time_stamp() + QStringLiteral(" Serial port %1 returned: reconnected").arg(qname));
    }
    event_log_limit();
    connected_port_.name = name;
    port_lost_reason.clear();
    view->show_port_note(QString());
    emit port_reconnected(qname);
    return true;
}
