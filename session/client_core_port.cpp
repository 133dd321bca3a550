// The session's side of a lost port: what a pulled cable ends, what is
// told, and the reconnection when the port returns.
#include <vector>

#include "session/client_core.h"

void ClientCore::stop_watching() {
    port_watch_->stop();
    if (on_trial_) end_trial();
    closing_told_ = false;
    if (port_lost_reason_.isEmpty()) return;
    port_lost_reason_.clear();
    emit port_note(QString::fromStdString(Comm1->settings.name), QString(), false);
}

void ClientCore::port_gone(const std::string& reason) {
    // A disconnect, port change or baud change came first: nothing is lost.
    if (!link_.connected()) return;
    if (on_trial_) {
        trial_failed();
        return;
    }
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
    if (watch) {
        reconnect_.lost();
        closing_told_ = false;
        port_watch_->start(connected_port_.name == Comm1->settings.name ? connected_port_
                                                                        : PortId{Comm1->settings.name, {}, 0, 0});
    }
    emit port_note(name, port_lost_reason_, watch);
    for (const Command c : ended) finish({c, Result::port_lost});
    emit port_lost(port_lost_reason_);
}

void ClientCore::port_returned(const std::string& name) {
    // The user's own connect is under way: it decides.
    if (connecting_) return;
    if (!Comm1->open_shows_device()) {
        server_returned(name);
        return;
    }
    // A port that is back but cannot be opened yet is told again at the
    // next look.
    const std::string old = Comm1->settings.name;
    if (reopen_as(name)) announce_return(old);
}

void ClientCore::server_returned(const std::string& name) {
    // The server is asked by connecting, so every look would be an
    // attempt: the policy paces them, and a connection counts only once it
    // has held.
    if (on_trial_) {
        if (reconnect_.past_trial()) trial_passed();
        return;
    }
    if (!Comm1->reopen_under_way() && !reconnect_.due()) return;
    const std::string old = Comm1->settings.name;
    if (!reopen_as(name)) {
        // One that never finishes connecting fails by its time limit.
        if (!Comm1->reopen_under_way()) reconnect_.failed();
        return;
    }
    reconnect_.connected();
    on_trial_ = true;
    trial_from_ = old;
}

void ClientCore::trial_passed() {
    std::vector<std::uint8_t> held = std::move(trial_rx_);
    std::vector<std::string> notes = std::move(trial_notes_);
    const std::uint64_t dropped = trial_dropped_;
    end_trial();
    announce_return(trial_from_);
    for (const std::string& note : notes) tell_server_note(note);
    receive(held.data(), held.size());
    if (dropped) receive_dropped(dropped);
}

void ClientCore::trial_failed() {
    // A failed attempt, not a reconnection: nothing was told of it, so
    // nothing is taken back.
    link_.close();
    link_.reset_frames();
    end_trial();
    Comm1->settings.name = trial_from_;
    reconnect_.failed();
    if (closing_told_) return;
    closing_told_ = true;
    const QString name = QString::fromStdString(Comm1->settings.name);
    port_lost_reason_ = QString::fromLatin1(kServerClosesNote);
    log_.note(QStringLiteral("Serial port %1: %2").arg(name, port_lost_reason_));
    log_.limit();
    emit port_note(name, port_lost_reason_, true);
}

void ClientCore::end_trial() {
    on_trial_ = false;
    trial_rx_.clear();
    trial_rx_.shrink_to_fit();
    trial_dropped_ = 0;
    trial_notes_.clear();
}

bool ClientCore::reopen_as(const std::string& name) {
    const std::string old = Comm1->settings.name;
    Comm1->settings.name = name;
    // A connect under way goes on from its first attempt.
    if (!Comm1->reopen_under_way()) flows_.timing().connect_began();
    if (link_.reopen().failed()) {
        Comm1->settings.name = old;
        return false;
    }
    flows_.timing().connected(!Comm1->open_shows_device());
    return true;
}

void ClientCore::announce_return(const std::string& old) {
    port_watch_->stop();
    connected_now();
    const std::string name = Comm1->settings.name;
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
    closing_told_ = false;
    emit port_note(qname, QString(), false);
    emit port_reconnected(qname);
}
