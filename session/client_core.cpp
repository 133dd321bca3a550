#include "session/client_core.h"

#include <QTimer>
#include <algorithm>

#include "link/port_name.h"

ClientCore::ClientCore(SerialPort* port, QObject* parent) : QObject(parent), Comm1(port), link_(port) {
    Comm1->set_receiver([this](const std::uint8_t* data, std::size_t n) { receive(data, n); });
    Comm1->set_dropped_receiver([this](std::uint64_t bytes) { receive_dropped(bytes); });
    Comm1->set_lost_receiver([this](const std::string& reason) { port_gone(reason); });
    Comm1->set_note_receiver([this](const std::string& note) {
        // Nothing of a connection on trial is told yet: a server that takes
        // and closes connections would otherwise be told once per attempt.
        if (on_trial_) trial_notes_.push_back(note);
        else tell_server_note(note);
    });
    Comm1->set_opened_receiver([this](const OpenError& error) {
        if (!connecting_) return;
        connecting_ = false;
        open_ended(link_.opened(error));
    });
    port_watch_ = new PortWatch(this);
    port_watch_->lister = [this](const std::string& watched) { return Comm1->ports_present(watched); };
    connect(port_watch_, &PortWatch::returned, this, &ClientCore::port_returned);

    connect(&flows_, &CommandFlows::request, this, [this](std::uint8_t code, const std::vector<std::uint8_t>& p) {
        link_.reset_command();
        wake(Timer1);
        uart_send_frame(code, p.data(), p.size());
    });
    connect(&flows_, &CommandFlows::ended, this, &ClientCore::flow_ended);
    connect(&flows_, &CommandFlows::memo, this, &ClientCore::memo);
    connect(&flows_, &CommandFlows::loop_pairs_answered, this, &ClientCore::loop_pairs_answered);
    connect(&flows_, &CommandFlows::general_answered, this, &ClientCore::general_answered);

    connect(&wave_, &WaveControl::request, this, [this](int slot, std::uint8_t code, const std::vector<std::uint8_t>& p) {
        flows_.send(slot, code, p.data(), p.size());
    });
    connect(&wave_, &WaveControl::ended, this, &ClientCore::finish);
    connect(&wave_, &WaveControl::running_changed, this, &ClientCore::wave_running_changed);
    connect(&wave_, &WaveControl::channels_free, this, &ClientCore::channels_free);
    connect(&wave_, &WaveControl::stream_mask, this, &ClientCore::stream_mask);
    connect(&wave_, &WaveControl::restarted, this, &ClientCore::wave_restarted);
    connect(&wave_, &WaveControl::history_reset, this, &ClientCore::wave_history_reset);
    connect(&wave_, &WaveControl::pages, this, &ClientCore::wave_pages);
    connect(&wave_, &WaveControl::sample_added, this, &ClientCore::wave_sample);
    wave_.files().tell = [this](const QString& line) { log_.line(line); };
    log_.append = [this](const QString& line) { emit log_line(line); };
    log_.cleared = [this] { emit log_cleared(); };

    Timer1 = new QTimer(this);
    Timer1->setInterval(poll_period_ms_);
    // A timer that fired goes on at its period, however far the last
    // hand-over pushed it (the ticks a hand-over posts leave it alone).
    connect(Timer1, &QTimer::timeout, this, [this] { back_to_period(Timer1); });
    connect(Timer1, &QTimer::timeout, this, &ClientCore::Timer1Timer, Qt::QueuedConnection);
    Timer2 = new QTimer(this);
    Timer2->setInterval(wave_period_ms_);
    connect(Timer2, &QTimer::timeout, this, [this] { back_to_period(Timer2); });
    connect(Timer2, &QTimer::timeout, this, &ClientCore::Timer2Timer, Qt::QueuedConnection);
}

ClientCore::~ClientCore() {
    Comm1->set_receiver({});
    Comm1->set_dropped_receiver({});
    Comm1->set_lost_receiver({});
    Comm1->set_note_receiver({});
    Comm1->set_opened_receiver({});
}

void ClientCore::drive_timers_by_hand() {
    timers_by_hand_ = true;
    Timer1->stop();
    Timer2->stop();
}

void ClientCore::wake(QTimer* t) {
    if (timers_by_hand_ || t->isActive()) return;
    // Both in step: while both run, one wake-up serves both ticks.
    QTimer* other = t == Timer1 ? Timer2 : Timer1;
    start_timer(t);
    if (other->isActive()) start_timer(other);
}

int ClientCore::period_of(QTimer* t) {
    int& period = t == Timer1 ? poll_period_ms_ : wave_period_ms_;
    // Whoever set another interval (a test that ticks faster) set the period.
    if (t->interval() != period + kHandoverSlackMs) period = t->interval();
    return period;
}

void ClientCore::start_timer(QTimer* t) { t->start(period_of(t)); }

void ClientCore::push_back(QTimer* t) { t->start(period_of(t) + kHandoverSlackMs); }

void ClientCore::back_to_period(QTimer* t) {
    const int period = period_of(t);
    if (!timers_by_hand_ && t->isActive() && t->interval() != period) t->setInterval(period);
}

// ---- the line -------------------------------------------------------------------

void ClientCore::connect_port() {
    // A second connect while one is under way gives it up: the user sees
    // " Disconnected" all along, and clicks it to stop waiting.
    if (abandon_connect()) return;
    // The user's connect replaces a reconnection on trial, and starts the
    // back-off afresh.
    if (on_trial_) {
        link_.close();
        end_trial();
    }
    reconnect_.reset();
    if (!port_name_acceptable(QString::fromStdString(Comm1->settings.name))) {
        finish({Command::connect, Result::bad_port_name});
        return;
    }
    OpenError error;
    flows_.timing().connect_began();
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
    finish({Command::connect, Result::cancelled});
    return true;
}

void ClientCore::open_ended(const OpenError& error) {
    if (error.failed()) {
        Outcome o{Command::connect, Result::open_failed};
        o.data = error;
        finish(o);
        return;
    }
    // A port whose device sits behind a server is reached over the network.
    flows_.timing().connected(!Comm1->open_shows_device());
    connected_now();
    stop_watching();
    if (auto_reconnect_) connected_port_ = port_watch_->identify(Comm1->settings.name);
    finish({Command::connect, Result::ok});
}

void ClientCore::connected_now() {
    flows_.new_connection();
    emit connected_changed(true);
}

void ClientCore::disconnect_port() {
    abandon_connect();
    link_.close();
    emit connected_changed(false);
    stop_watching();
}

void ClientCore::clear_counts() {
    link_.clear_counts();
    rx_told_ = 0;
    emit counts_cleared();
}

void ClientCore::select_port(const std::string& name) {
    disconnect_port();
    Comm1->settings.name = name;
}

void ClientCore::select_baud(int baud) {
    disconnect_port();
    Comm1->settings.baud = baud;
}

void ClientCore::set_live_view(bool live) {
    Comm1->set_read_pause_ms(live ? kReadPauseLiveMs : kReadPauseQuietMs);
}

void ClientCore::receive(const std::uint8_t* data, std::size_t n) {
    if (on_trial_) {
        // Held until the connection counts: the detector's lines follow
        // the return in the log, and a server's farewell text never reaches
        // the frames.
        const std::size_t room = kTrialHoldMax - std::min(kTrialHoldMax, trial_rx_.size());
        trial_rx_.insert(trial_rx_.end(), data, data + std::min(n, room));
        trial_dropped_ += n - std::min(n, room);
        return;
    }
    if (n > 0) {
        wake(Timer1);
        tick_with_handover();
    }
    const std::uint64_t samples_before = store().samples_total;
    for (std::size_t i = 0; i < n; ++i) Comm1ReceiveData(data[i]);
    if (store().samples_total != samples_before) emit wave_burst();
}

void ClientCore::tick_with_handover() {
    if (timers_by_hand_) return;
    // While data flows, the ticks ride on the hand-overs that bring it: a
    // tick due by now, or before the next hand-over could come, is taken in
    // this wake-up, and each hand-over pushes the timers' own firing back.
    // So a streaming client is not woken apart for its ticks, and the new
    // Rx count reaches the screen in the plot's repaint. The ticks are
    // posted ahead of that repaint, as the timers post theirs, so that a box
    // opened by a tick does not stop the next one. When the data stops, the
    // timers tick on their own again.
    const bool due = tick_clock_() - last_tick_ms_ >= period_of(Timer1) - kTickEarlyMs;
    push_back(Timer1);
    if (Timer2->isActive()) push_back(Timer2);
    if (!due) return;
    last_tick_ms_ = tick_clock_();
    QMetaObject::invokeMethod(this, [this] { poll_tick(true); }, Qt::QueuedConnection);
    if (Timer2->isActive()) QMetaObject::invokeMethod(this, &ClientCore::Timer2Timer, Qt::QueuedConnection);
}

void ClientCore::Comm1ReceiveData(std::uint8_t b) {
    if (link_.feed_stream(b)) stream_frame();
    if (link_.feed_command(b)) {
        const CommandAssembler& rx = link_.command_frame();
        flows_.answer(rx.code, rx.buf.data(), rx.payload_count);
    }
}

void ClientCore::uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    const std::int64_t before = link_.tx_count();
    const bool all = link_.send(code, payload, n);
    if (link_.tx_count() != before) emit tx_count(link_.tx_count());
    if (all) return;
    // A port that died under a connected session tells its loss next; that
    // is the report, and it ends the transaction this frame was for.
    if (link_.connected() && !Comm1->is_open()) return;
    // The transaction stays armed and runs into its time-out as well: a
    // front end that waits for the first outcome stops here.
    finish({transactions().command_of_frame(code), Result::send_failed});
}

void ClientCore::tell_server_note(const std::string& note) {
    log_.note(QStringLiteral("Serial port %1: %2")
                  .arg(QString::fromStdString(Comm1->settings.name), QString::fromStdString(note)));
    log_.limit();
    emit server_note(QString::fromStdString(note));
}

void ClientCore::receive_dropped(std::uint64_t bytes) {
    link_.add_dropped(bytes);
    log_.note(QStringLiteral("Receive buffer full: %1 bytes lost").arg(bytes));
    log_.limit();
}

void ClientCore::end_transactions() { flows_.end_all(); }

// ---- commands -----------------------------------------------------------------------

void ClientCore::send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    flows_.send(slot, code, payload, n);
}

bool ClientCore::may_start(Command c) {
    if (!connected()) {
        finish({c, Result::not_connected});
        return false;
    }
    if (wave_active()) {
        finish({c, Result::refused_while_streaming});
        return false;
    }
    return true;
}

void ClientCore::query_version() {
    if (may_start(Command::version)) flows_.start(cmd_get_version);
}

void ClientCore::query_loop_info() {
    if (may_start(Command::loop_info)) flows_.start(cmd_get_loop_info);
}

void ClientCore::read_loop_pairs() {
    if (may_start(Command::read_loop_pairs)) flows_.start(cmd_get_dual_loop_param);
}

void ClientCore::read_general() {
    if (may_start(Command::read_general)) flows_.start(cmd_get_others_param);
}

void ClientCore::write_loop_pairs(const LoopPairInput& input) {
    if (may_start(Command::write_loop_pairs)) flows_.start_write(input);
}

void ClientCore::write_general(const GeneralParams& input) {
    if (may_start(Command::write_general)) flows_.start_write(input);
}

void ClientCore::finish(const Outcome& o) {
    emit command_ended(o);
    emit outcome_to_show(o);
}

void ClientCore::flow_ended(const Outcome& o) {
    if (o.result == Result::needs_confirmation) {
        emit confirmation_needed(o);
        return;
    }
    // The stream's acknowledgements change what capture does.
    if (o.ok() && o.command == Command::wave_start) wave_.start_acknowledged();
    if (o.ok() && o.command == Command::wave_stop) wave_.stop_acknowledged();
    finish(o);
}

void ClientCore::Timer1Timer() { poll_tick(false); }

void ClientCore::poll_tick(bool with_handover) {
    ++poll_ticks_;
    last_tick_ms_ = tick_clock_();
    // A tick that tells a new count keeps the poll going for one more, so
    // that a steady stream is counted out at the full 10 Hz. A tick taken
    // with a hand-over needs none: it counts all that has come, and the
    // next hand-over starts the poll again.
    const bool rx_changed = link_.rx_count() != rx_told_;
    if (rx_changed) {
        rx_told_ = link_.rx_count();
        emit rx_count(rx_told_);
    }
    wave_.follow_mask();
    flows_.poll();
    const bool one_more = rx_changed && !with_handover;
    if (!timers_by_hand_ && !one_more && !flows_.transactions().any_waiting()) Timer1->stop();
}

// ---- stream frames and waveforms -------------------------------------------------------

void ClientCore::stream_frame() {
    const StreamAssembler& rx = link_.stream_frame();
    switch (stream_frame_kind(rx.buf[1])) {
        case StreamFrameKind::event:
            log_.event_record(rx.buf.data(), rx.length);
            break;
        case StreamFrameKind::sample:
            if (wave_.sample(link_.stream_frame())) wake(Timer2);
            break;
        case StreamFrameKind::quiet:
        case StreamFrameKind::other:
            break;
    }
    log_.limit();
}

void ClientCore::wave_start(std::uint8_t mask) {
    if (!connected()) {
        finish({Command::wave_start, Result::not_connected});
        return;
    }
    wave_.start(mask);
}

void ClientCore::wave_stop() {
    if (!connected()) {
        finish({Command::wave_stop, Result::not_connected});
        return;
    }
    wave_.stop();
}

bool ClientCore::stop_stream() {
    if (!connected() || (!wave_running() && !wave_active())) return false;
    wave_stop();
    return true;
}

void ClientCore::abandon_stop() { forget_request(slot_wave_stop); }

void ClientCore::request_autosave() {
    wave_.request_autosave();
    wake(Timer2);
}

void ClientCore::Timer2Timer() {
    if (wave_.tick() && !timers_by_hand_) Timer2->stop();
}

// ---- the log ---------------------------------------------------------------------------

void ClientCore::log_note(const QString& text) {
    // A full log is cleared first: this line must not be the one that
    // clears it.
    log_.limit();
    log_.note(text);
}
