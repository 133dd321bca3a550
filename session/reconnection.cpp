#include "session/reconnection.h"

#include <algorithm>

Reconnection::Reconnection(SerialPort* port, LinkSession& link, CommandFlows& flows, WaveControl& wave, SessionLog& log,
                           SessionEvents& events, QObject* parent)
    : QObject(parent), Comm1(port), link_(link), flows_(flows), wave_(wave), log_(log), events_(events) {
    watch_ = new PortWatch(this);
    watch_->lister = [this](const std::string& watched) { return Comm1->ports_present(watched); };
}

bool Reconnection::hold(const std::uint8_t* data, std::size_t n) {
    if (!on_trial_) return false;
    // Held until the connection counts: the detector's lines follow the
    // return in the log, and a server's farewell text never reaches the
    // frames.
    const std::size_t room = kTrialHoldMax - std::min(kTrialHoldMax, trial_rx_.size());
    trial_rx_.insert(trial_rx_.end(), data, data + std::min(n, room));
    trial_dropped_ += n - std::min(n, room);
    return true;
}

void Reconnection::note(const std::string& text) {
    // Nothing of a connection on trial is told yet: a server that takes and
    // closes connections would otherwise be told once per attempt.
    if (on_trial_)
        trial_notes_.push_back(text);
    else
        tell_note(text);
}

void Reconnection::tell_note(const std::string& text) {
    log_.note(QStringLiteral("Serial port %1: %2")
                  .arg(QString::fromStdString(Comm1->settings.name), QString::fromStdString(text)));
    log_.limit();
    emit events_.server_note(QString::fromStdString(text));
}

void Reconnection::user_connects() {
    if (on_trial_) {
        link_.close();
        end_trial();
    }
    policy_.reset();
}

void Reconnection::user_connected() {
    connected_now();
    stop_watching();
    if (auto_reconnect) connected_port_ = watch_->identify(Comm1->settings.name);
}

void Reconnection::connected_now() {
    flows_.new_connection();
    emit events_.connected_changed(true);
}

void Reconnection::stop_watching() {
    watch_->stop();
    if (on_trial_) end_trial();
    closing_told_ = false;
    if (lost_reason_.isEmpty()) return;
    lost_reason_.clear();
    emit events_.port_note(QString::fromStdString(Comm1->settings.name), QString(), false);
}

void Reconnection::port_gone(const std::string& reason) {
    // A disconnect, port change or baud change came first: nothing is lost.
    if (!link_.connected()) return;
    if (on_trial_) {
        trial_failed();
        return;
    }
    // The port has let the device go; this ends what is left of it.
    link_.close();
    emit events_.connected_changed(false);
    // Nothing of this connection is carried into the next: no answer can
    // come, so no transaction waits for one (and none times out), and the
    // detector is not known to stream any more.
    const std::vector<Command> ended_now = flows_.end_all();
    link_.reset_frames();
    wave_.line_lost();

    const QString name = QString::fromStdString(Comm1->settings.name);
    lost_reason_ = QString::fromStdString(reason);
    log_.note(QStringLiteral("Serial port %1 lost: %2").arg(name, lost_reason_));
    log_.limit();
    const bool watch = auto_reconnect;
    if (watch) {
        policy_.lost();
        closing_told_ = false;
        watch_->start(connected_port_.name == Comm1->settings.name ? connected_port_
                                                                        : PortId{Comm1->settings.name, {}, 0, 0});
    }
    emit events_.port_note(name, lost_reason_, watch);
    for (const Command c : ended_now) events_.tell_end({c, Result::port_lost});
    emit events_.port_lost(lost_reason_);
}

void Reconnection::port_returned(const std::string& name) {
    if (!Comm1->open_shows_device()) {
        server_returned(name);
        return;
    }
    // A port that is back but cannot be opened yet is told again at the
    // next look.
    const std::string old = Comm1->settings.name;
    if (reopen_as(name)) announce_return(old);
}

void Reconnection::server_returned(const std::string& name) {
    // The server is asked by connecting, so every look would be an
    // attempt: the policy paces them, and a connection counts only once it
    // has held.
    if (on_trial_) {
        if (policy_.past_trial()) trial_passed();
        return;
    }
    if (!Comm1->reopen_under_way() && !policy_.due()) return;
    const std::string old = Comm1->settings.name;
    if (!reopen_as(name)) {
        // One that never finishes connecting fails by its time limit.
        if (!Comm1->reopen_under_way()) policy_.failed();
        return;
    }
    policy_.connected();
    on_trial_ = true;
    trial_from_ = old;
}

void Reconnection::trial_passed() {
    std::vector<std::uint8_t> held = std::move(trial_rx_);
    std::vector<std::string> notes = std::move(trial_notes_);
    const std::uint64_t dropped = trial_dropped_;
    end_trial();
    announce_return(trial_from_);
    for (const std::string& n : notes) tell_note(n);
    if (replay) replay(held.data(), held.size(), dropped);
}

void Reconnection::trial_failed() {
    // A failed attempt, not a reconnection: nothing was told of it, so
    // nothing is taken back.
    link_.close();
    link_.reset_frames();
    end_trial();
    Comm1->settings.name = trial_from_;
    policy_.failed();
    if (closing_told_) return;
    closing_told_ = true;
    const QString name = QString::fromStdString(Comm1->settings.name);
    lost_reason_ = QString::fromLatin1(kServerClosesNote);
    log_.note(QStringLiteral("Serial port %1: %2").arg(name, lost_reason_));
    log_.limit();
    emit events_.port_note(name, lost_reason_, true);
}

void Reconnection::end_trial() {
    on_trial_ = false;
    trial_rx_.clear();
    trial_rx_.shrink_to_fit();
    trial_dropped_ = 0;
    trial_notes_.clear();
}

bool Reconnection::reopen_as(const std::string& name) {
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

void Reconnection::announce_return(const std::string& old) {
    watch_->stop();
    connected_now();
    const std::string name = Comm1->settings.name;
    const QString qname = QString::fromStdString(name);
    if (name != old) {
        emit events_.port_renamed(qname);
        log_.note(QStringLiteral("Serial port %1 returned as %2: reconnected").arg(QString::fromStdString(old), qname));
    } else {
        log_.note(QStringLiteral("Serial port %1 returned: reconnected").arg(qname));
    }
    log_.limit();
    connected_port_.name = name;
    lost_reason_.clear();
    closing_told_ = false;
    emit events_.port_note(qname, QString(), false);
    emit events_.port_reconnected(qname);
}
