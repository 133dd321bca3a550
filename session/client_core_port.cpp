// The session's side of a lost port: what a pulled cable ends, what is
// told, and the reconnection when the port returns.
#include <vector>

#include "session/client_core.h"

void ClientCore::stop_watching() {
    port_watch_->stop();
    if (port_lost_reason_.isEmpty()) return;
    port_lost_reason_.clear();
    emit port_note(QString::fromStdString(Comm1->settings.name), QString(), false);
}

void ClientCore::port_gone(const std::string& reason) {
    // A disconnect, port change or baud change came first: nothing is lost.
    if (!link_.connected()) return;
    // The port has let the device go; this ends what is left of it.
    link_.close();
    emit connected_changed(false);
    // Nothing of this connection is carried into the next: no answer can
    // come, so no transaction waits for one (and none times out), and the
    // detector is not known to stream any more.
    const std::vector<Command> ended = flows_.end_all();
    link_.reset_frames();
    wave_.line_lost();

    const QString name = QString::fromStdString(Comm1->settings.name);
    port_lost_reason_ = QString::fromStdString(reason);
    log_.note(QStringLiteral("Serial port %1 lost: %2").arg(name, port_lost_reason_));
    log_.limit();
    const bool watch = auto_reconnect_;
    if (watch) port_watch_->start(connected_port_.name == Comm1->settings.name ? connected_port_
                                                                               : PortId{Comm1->settings.name, {}, 0, 0});
    emit port_note(name, port_lost_reason_, watch);
    for (const Command c : ended) finish({c, Result::port_lost});
    emit port_lost(port_lost_reason_);
}

void ClientCore::port_returned(const std::string& name) {
    // A port that is back but cannot be opened yet is told again at the
    // next look.
    if (reconnect_to(name)) port_watch_->stop();
}

bool ClientCore::reconnect_to(const std::string& name) {
    const std::string old = Comm1->settings.name;
    Comm1->settings.name = name;
    if (!link_.reopen().empty()) {
        Comm1->settings.name = old;
        return false;
    }
    connected_now();
    const QString qname = QString::fromStdString(name);
    if (name != old) {
        emit port_renamed(qname);
        log_.note(QStringLiteral("Serial port %1 returned as %2: reconnected").arg(QString::fromStdString(old), qname));
    } else {
        log_.note(QStringLiteral("Serial port %1 returned: reconnected").arg(qname));
    }
    log_.limit();
    connected_port_.name = name;
    port_lost_reason_.clear();
    emit port_note(qname, QString(), false);
    emit port_reconnected(qname);
    return true;
}
