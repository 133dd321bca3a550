#include "session/client_core.h"

#include "link/port_name.h"

ClientCore::ClientCore(SerialPort* port, QObject* parent)
    : SessionEvents(parent), Comm1(port), link_(port), line_(link_, *this), flows_(line_, *this), wave_(line_, *this),
      recovery_(port, link_, flows_, wave_, log_, *this),
      timers_(this, [this](bool with_handover) { poll_tick(with_handover); }, [this] { Timer2Timer(); }),
      router_(link_, flows_, wave_, log_, recovery_, timers_) {
    Comm1->set_receiver([this](const std::uint8_t* data, std::size_t n) { router_.receive(data, n); });
    Comm1->set_dropped_receiver([this](std::uint64_t bytes) { router_.receive_dropped(bytes); });
    Comm1->set_lost_receiver([this](const std::string& reason) { recovery_.port_gone(reason); });
    Comm1->set_note_receiver([this](const std::string& note) { recovery_.note(note); });
    Comm1->set_opened_receiver([this](const OpenError& error) {
        if (!connecting_) return;
        connecting_ = false;
        open_ended(link_.opened(error));
    });
    connect(&recovery_.port_watch(), &PortWatch::returned, this, [this](const std::string& name) {
        // The user's own connect is under way: it decides.
        if (!connecting_) recovery_.port_returned(name);
    });
    recovery_.replay = [this](const std::uint8_t* data, std::size_t n, std::uint64_t dropped) {
        router_.receive(data, n);
        if (dropped) router_.receive_dropped(dropped);
    };

    connect(&line_, &RequestLine::request_sent, &timers_, &TickTimers::wake_poll);
    // The stream's acknowledgements reach capture before anyone hears of them.
    connect(&flows_, &CommandFlows::ended, &wave_, &WaveControl::command_ended);
    connect(&flows_, &CommandFlows::ended, this, &SessionEvents::tell_end);
    wave_.files().tell = [this](const QString& line) { log_.line(line); };
    log_.append = [this](const QString& line) { emit log_line(line); };
    log_.cleared = [this] { emit log_cleared(); };
}

ClientCore::~ClientCore() {
    Comm1->set_receiver({});
    Comm1->set_dropped_receiver({});
    Comm1->set_lost_receiver({});
    Comm1->set_note_receiver({});
    Comm1->set_opened_receiver({});
}

void ClientCore::connect_port() {
    // A second connect while one is under way gives it up: the user sees
    // " Disconnected" all along, and clicks it to stop waiting.
    if (abandon_connect()) return;
    recovery_.user_connects();
    if (!port_name_acceptable(QString::fromStdString(Comm1->settings.name)))
        return tell_end({Command::connect, Result::bad_port_name});
    OpenError error;
    line_.timing().connect_began();
    if (link_.begin_open(error)) {
        connecting_ = true;
        return;
    }
    open_ended(error);
}

bool ClientCore::abandon_connect() {
    if (!connecting_) return false;
    connecting_ = false;
    Comm1->close();
    tell_end({Command::connect, Result::cancelled});
    return true;
}

void ClientCore::open_ended(const OpenError& error) {
    if (error.failed()) {
        Outcome o{Command::connect, Result::open_failed};
        o.data = error;
        return tell_end(o);
    }
    // A port whose device sits behind a server is reached over the network.
    line_.timing().connected(!Comm1->open_shows_device());
    recovery_.user_connected();
    tell_end({Command::connect, Result::ok});
}

void ClientCore::disconnect_port() {
    abandon_connect();
    link_.close();
    emit connected_changed(false);
    recovery_.stop_watching();
}

void ClientCore::clear_counts() {
    link_.clear_counts();
    rx_told_ = 0;
    emit counts_cleared();
}

bool ClientCore::line_up(Command c) {
    if (connected()) return true;
    tell_end({c, Result::not_connected});
    return false;
}

bool ClientCore::may_start(Command c) {
    if (!line_up(c)) return false;
    if (!wave_active()) return true;
    tell_end({c, Result::refused_while_streaming});
    return false;
}

void ClientCore::poll_tick(bool with_handover) {
    ++poll_ticks_;
    timers_.poll_ticked();
    // A tick that tells a new count keeps the poll going for one more, so
    // that a steady stream is counted out at the full 10 Hz. A tick taken
    // with a hand-over needs none: it counts all that has come, and the
    // next hand-over starts the poll again.
    const bool rx_changed = link_.rx_count() != rx_told_;
    if (rx_changed) emit rx_count(rx_told_ = link_.rx_count());
    wave_.follow_mask();
    flows_.poll();
    if (!(rx_changed && !with_handover) && !line_.transactions().any_waiting()) timers_.rest(poll_timer());
}

bool ClientCore::stop_stream() {
    if (!connected() || (!wave_running() && !wave_active())) return false;
    wave_stop();
    return true;
}
