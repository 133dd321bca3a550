#include "session/client_core.h"

#include <QCoreApplication>
#include <QTimer>

#include "device/queries.h"
#include "link/port_name.h"
#include "session/outcome_text.h"
#include "session/param_pages.h"
#include "wave/wave_file.h"

namespace {

constexpr std::uint8_t kQueryPayload[1] = {0x00};

}  // namespace

LoopPairInput NullView::loop_pair_input() const { return loop_pair_form(loop_pairs_at_start()); }

ClientCore::ClientCore(SerialPort* port, SessionView* v, QObject* parent)
    : QObject(parent), Comm1(port), view(v), link_(port), log_(v) {
    Comm1->set_receiver([this](const std::uint8_t* data, std::size_t n) { receive(data, n); });
    Comm1->set_dropped_receiver([this](std::uint64_t bytes) { receive_dropped(bytes); });
    Comm1->set_lost_receiver([this](const std::string& reason) { port_gone(reason); });
    Comm1->set_note_receiver([this](const std::string& note) {
        log_.note(QStringLiteral("Serial port %1: %2")
                      .arg(QString::fromStdString(Comm1->settings.name), QString::fromStdString(note)));
        log_.limit();
    });
    port_watch_ = new PortWatch(this);
    port_watch_->lister = [this](const std::string& watched) { return Comm1->ports_present(watched); };
    port_watch_->attempt = [this](const std::string& name) { return reconnect_to(name); };
    // Lets the window handle pending events while a file write waits.
    files_.pump = [] { QCoreApplication::processEvents(); };
    files_.tell = [this](const QString& line) { log_.line(line); };

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &ClientCore::Timer1Timer, Qt::QueuedConnection);
    Timer2 = new QTimer(this);
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this, &ClientCore::Timer2Timer, Qt::QueuedConnection);
}

ClientCore::~ClientCore() {
    Comm1->set_receiver({});
    Comm1->set_dropped_receiver({});
    Comm1->set_lost_receiver({});
    Comm1->set_note_receiver({});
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
    t->start();
    if (other->isActive()) other->start();
}

// ---- outcomes -------------------------------------------------------------------

void ClientCore::finish(const Outcome& o) {
    emit command_ended(o);
    show_box(o);
}

void ClientCore::show_box(const Outcome& o) {
    const OutcomeBox box = outcome_box(o);
    if (box.kind == BoxKind::error)
        view->error_box(box.text);
    else if (box.kind == BoxKind::message)
        view->message_box(box.text);
}

// ---- link ---------------------------------------------------------------------

void ClientCore::connect_port() {
    if (!port_name_acceptable(QString::fromStdString(Comm1->settings.name))) {
        finish({Command::connect, Result::bad_port_name});
        return;
    }
    const std::string error = link_.open();
    if (!error.empty()) {
        Outcome o{Command::connect, Result::open_failed};
        o.detail = error;
        finish(o);
        return;
    }
    connected_now();
    stop_watching();
    if (auto_reconnect_) connected_port_ = port_watch_->identify(Comm1->settings.name);
    finish({Command::connect, Result::ok});
}

void ClientCore::connected_now() {
    // Every connection is a new one: what was read before may no longer be
    // what the detector holds.
    write_guard_.new_connection();
    view->show_connected(true);
}

void ClientCore::disconnect_port() {
    link_.close();
    view->show_connected(false);
    stop_watching();
}

void ClientCore::clear_counts() {
    link_.clear_counts();
    rx_shown_ = 0;
    view->show_text(ShownText::rx_count, QStringLiteral("Rx: 0"));
    view->show_text(ShownText::tx_count, QStringLiteral("Tx: 0"));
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
    if (n > 0) wake(Timer1);
    for (std::size_t i = 0; i < n; ++i) Comm1ReceiveData(data[i]);
}

void ClientCore::Comm1ReceiveData(std::uint8_t b) {
    if (link_.feed_stream(b)) stream_frame();
    if (link_.feed_command(b)) command_frame();
}

void ClientCore::uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    const std::int64_t before = link_.tx_count();
    const bool all = link_.send(code, payload, n);
    if (link_.tx_count() != before)
        view->show_text(ShownText::tx_count, QStringLiteral("Tx: %1").arg(link_.tx_count()));
    if (all) return;
    // A port that died under a connected session tells its loss next; that
    // is the report, and it ends the transaction this frame was for.
    if (link_.connected() && !Comm1->is_open()) return;
    // The transaction stays armed and runs into its time-out as well: a
    // front end that waits for the first outcome stops here.
    finish({tx_.command_of_frame(code), Result::send_failed});
}

void ClientCore::receive_dropped(std::uint64_t bytes) {
    link_.add_dropped(bytes);
    log_.note(QStringLiteral("Receive buffer full: %1 bytes lost").arg(bytes));
    log_.limit();
}

void ClientCore::end_transactions() { tx_.end_all(); }

// ---- transactions ---------------------------------------------------------------

void ClientCore::send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    tx_.arm(slot);
    link_.reset_command();
    wake(Timer1);
    uart_send_frame(code, payload, n);
}

void ClientCore::vds_all_cmd_handle(std::uint8_t user_cmd) {
    if (!link_.connected()) {
        finish({command_of(user_cmd), Result::not_connected});
        return;
    }
    if (capture_.active()) {
        finish({command_of(user_cmd), Result::refused_while_streaming});
        return;
    }
    write_guard_.drop_check();
    tx_.begin_user_command(user_cmd);
    link_.reset_command();
    wake(Timer1);
    uart_send_frame(cmd_get_version, kQueryPayload, sizeof kQueryPayload);
}

void ClientCore::command_frame() {
    const CommandAssembler& rx = link_.command_frame();
    const std::uint8_t* p = rx.buf.data();
    if (!tx_.record(rx.code, p, rx.payload_count)) return;
    switch (rx.code) {
    case cmd_get_dual_loop_param: decode_dual_loop_param(p); break;
    case cmd_get_others_param: decode_others_param(p); break;
    case cmd_get_loop_info: decode_loop_info(p); break;
    default: break;  // the version is shown by the poll
    }
}

void ClientCore::show_rx_count() {
    if (link_.rx_count() == rx_shown_) return;
    rx_shown_ = link_.rx_count();
    view->show_text(ShownText::rx_count, QStringLiteral("Rx: %1").arg(rx_shown_));
}

void ClientCore::Timer1Timer() {
    ++poll_ticks_;
    // A tick that shows a new count keeps the poll going for one more, so
    // the caption follows a steady stream at the full 10 Hz.
    const bool rx_changed = link_.rx_count() != rx_shown_;
    show_rx_count();
    // The boxes follow the stream only while the monitor runs: once a stop
    // is acknowledged they are the user's, also while late frames come in.
    if (capture_.active() && capture_.running()) show_channel_mask();

    // Every slot is reset inside the visit before its box opens: the box is
    // modal and this poll runs again while it is open.
    for (const int slot : kPolledSlots) {
        const SlotVisit v = tx_.visit(slot);
        if (v.outcome == SlotOutcome::timed_out) {
            finish({tx_.command_of_slot(slot), Result::timed_out});
            continue;
        }
        if (v.outcome != SlotOutcome::completed) continue;

        switch (slot) {
        case slot_set_dual_loop_param:
        case slot_set_others_param:
            finish(tx_.write_outcome(slot, v.reply));
            break;
        case slot_get_dual_loop_param:
        case slot_get_others_param: {
            const ParamPanel p = slot == slot_get_dual_loop_param ? ParamPanel::loop_pairs : ParamPanel::general;
            if (write_guard_.take_answer(p)) {
                write_after_check(p);
                break;
            }
            Outcome o{tx_.command_of_slot(slot), Result::ok};
            if (p == ParamPanel::loop_pairs)
                o.data = pairs_read_;
            else
                o.data = general_read_;
            finish(o);
            break;
        }
        case slot_version:
            finish_version_check();
            break;
        case slot_wave_start:
            set_channels_enabled(false);
            pages_shown_ = 0;
            view->wave_pages(0);
            set_wave_running(true);
            finish({Command::wave_start, Result::ok});
            break;
        case slot_wave_stop:
            set_channels_enabled(true);
            set_wave_running(false);
            capture_.stop_acknowledged();
            ++stops_acknowledged_;
            finish({Command::wave_stop, Result::ok});
            break;
        case slot_get_loop_info: {  // the lines are already shown
            Outcome o{Command::loop_info, Result::ok};
            o.data = frequencies_;
            finish(o);
            break;
        }
        default:
            break;
        }
    }
    if (!timers_by_hand_ && !rx_changed && !tx_.any_waiting()) Timer1->stop();
}

void ClientCore::finish_version_check() {
    const Outcome version = tx_.version_outcome();
    const std::uint8_t user_cmd = tx_.user_command();
    // The version query shows any detector's version.
    if (user_cmd == cmd_get_version) show_device_version();
    if (!version.ok() || user_cmd == cmd_get_version) {
        finish(version);
        return;
    }
    switch (user_cmd) {
    case cmd_get_dual_loop_param: get_dual_loop_param_handle(); break;
    case cmd_set_dual_loop_param: set_dual_loop_param_handle(); break;
    case cmd_get_others_param: get_others_param_handle(); break;
    case cmd_set_others_param: set_others_param_handle(); break;
    case cmd_get_loop_info: send_request(slot_get_loop_info, cmd_get_loop_info, kQueryPayload, sizeof kQueryPayload); break;
    default: break;
    }
}

// ---- version and loop frequencies --------------------------------------------------

void ClientCore::show_device_version() {
    view->show_text(ShownText::query_memo, QString::fromStdString(version_text(tx_.device_version())));
}

void ClientCore::decode_loop_info(const std::uint8_t* payload) {
    const auto lines = loop_info_lines(payload);
    view->show_text(ShownText::query_memo, QString::fromStdString(lines[0] + "\n" + lines[1]));
    frequencies_ = loop_frequencies(payload);
}

// ---- loop-pair parameters ------------------------------------------------------------

void ClientCore::get_dual_loop_param_handle() {
    send_request(slot_get_dual_loop_param, cmd_get_dual_loop_param, kQueryPayload, sizeof kQueryPayload);
}

void ClientCore::decode_dual_loop_param(const std::uint8_t* payload) {
    const LoopPairs pairs = loop_pairs_from_answer(payload);
    if (write_guard_.keep(pairs)) return;
    pairs_read_ = pairs;
    view->show_loop_pairs(pairs);
    write_guard_.panel_read(ParamPanel::loop_pairs);
}

void ClientCore::set_dual_loop_param_handle() {
    const auto pairs = loop_pairs_to_write();
    if (!pairs) return;
    if (!write_guard_.was_read(ParamPanel::loop_pairs)) {
        write_guard_.start_check(ParamPanel::loop_pairs);
        get_dual_loop_param_handle();
        return;
    }
    const auto payload = dual_loop_write_payload(*pairs);
    send_request(slot_set_dual_loop_param, cmd_set_dual_loop_param, payload.data(), payload.size());
}

std::optional<LoopPairs> ClientCore::loop_pairs_to_write() {
    const LoopPairsRead read = loop_pairs_from_form(view->loop_pair_input());
    if (read.pairs) return read.pairs;
    Outcome o{Command::write_loop_pairs, Result::invalid_input};
    o.field = read.rejected;
    finish(o);
    view->loop_edit_rejected(read.rejected);
    return std::nullopt;
}

// ---- general parameters ----------------------------------------------------------------

void ClientCore::get_others_param_handle() {
    send_request(slot_get_others_param, cmd_get_others_param, kQueryPayload, sizeof kQueryPayload);
}

void ClientCore::decode_others_param(const std::uint8_t* payload) {
    const GeneralParams p = general_from_answer(payload);
    if (write_guard_.keep(p)) return;
    general_read_ = p;
    view->show_general(p);
    write_guard_.panel_read(ParamPanel::general);
}

void ClientCore::set_others_param_handle() {
    if (!write_guard_.was_read(ParamPanel::general)) {
        write_guard_.start_check(ParamPanel::general);
        get_others_param_handle();
        return;
    }
    const auto payload = others_write_payload(view->general_input());
    send_request(slot_set_others_param, cmd_set_others_param, payload.data(), payload.size());
}

// ---- writes of panels that were not read ----------------------------------------------

bool ClientCore::confirm_changes(const std::vector<FieldChange>& changes) {
    return changes.empty() || view->question_box(overwrite_question(changes));
}

void ClientCore::write_after_check(ParamPanel p) {
    // The panel is read again: the user may have changed it while the
    // detector answered.
    if (p == ParamPanel::loop_pairs) {
        const auto pairs = loop_pairs_to_write();
        if (!pairs) return;
        if (!confirm_changes(loop_pair_changes(write_guard_.detector_pairs(), *pairs))) {
            finish({Command::write_loop_pairs, Result::not_confirmed});
            return;
        }
        const auto payload = dual_loop_write_payload(*pairs);
        send_request(slot_set_dual_loop_param, cmd_set_dual_loop_param, payload.data(), payload.size());
        return;
    }
    const GeneralParams wanted = view->general_input();
    if (!confirm_changes(general_changes(write_guard_.detector_general(), wanted))) {
        finish({Command::write_general, Result::not_confirmed});
        return;
    }
    const auto payload = others_write_payload(wanted);
    send_request(slot_set_others_param, cmd_set_others_param, payload.data(), payload.size());
}

// ---- stream frames -----------------------------------------------------------------------

void ClientCore::stream_frame() {
    const StreamAssembler& rx = link_.stream_frame();
    switch (stream_frame_kind(rx.buf[1])) {
        case StreamFrameKind::event:
            log_.event_record(rx.buf.data(), rx.length);
            break;
        case StreamFrameKind::sample:
            wave_sample_frame();
            break;
        case StreamFrameKind::quiet:
        case StreamFrameKind::other:
            break;
    }
    log_.limit();
}

void ClientCore::wave_sample_frame() {
    if (!capture_.active()) wake(Timer2);
    if (capture_.sample(link_.stream_frame())) {
        set_channels_enabled(false);
        set_wave_running(true);
    }
    const int pages = capture_.pages(page_width_);
    if (pages != pages_shown_) {
        pages_shown_ = pages;
        view->wave_pages(pages);
    }
    view->wave_column();
}

// ---- capture control -------------------------------------------------------------------------

void ClientCore::set_wave_running(bool running) {
    if (!capture_.set_running(running)) return;
    view->show_text(ShownText::wave_button, running ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

void ClientCore::wave_start_stop() {
    if (!link_.connected()) {
        finish({capture_.running() ? Command::wave_stop : Command::wave_start, Result::not_connected});
        return;
    }
    if (!capture_.running()) {
        capture_.end_grace();
        const std::uint8_t mask = view->channel_selection();
        view->wave_restart();
        const std::uint8_t payload[3] = {0x00, mask, 0x01};
        send_request(slot_wave_start, cmd_wave_start, payload, 3);
        capture_.start();
        return;
    }
    // Also while samples arrive: the detector streams until it is told to
    // stop, so refusing here would leave no way to stop it.
    const std::uint8_t payload[1] = {0x00};
    send_request(slot_wave_stop, cmd_wave_stop, payload, 1);
}

void ClientCore::set_channels_enabled(bool enabled) {
    if (enabled == channels_enabled_shown_) return;
    channels_enabled_shown_ = enabled;
    // Unlocked boxes are the user's again: the next mask shown must be set
    // whatever was shown before.
    if (enabled) channel_mask_shown_ = -1;
    view->show_channels_enabled(enabled);
}

void ClientCore::show_channel_mask() {
    // All eight boxes follow the mask, so they show every channel the
    // detector actually sends.
    const std::uint8_t mask = capture_.store().wave_mask;
    if (mask == channel_mask_shown_) return;
    channel_mask_shown_ = mask;
    view->show_channel_mask(mask);
}

void ClientCore::request_autosave() {
    capture_.request_autosave();
    wake(Timer2);
}

void ClientCore::Timer2Timer() {
    if (capture_.tick()) wave_autosave_write();
    if (!timers_by_hand_ && capture_.idle()) Timer2->stop();
}

// ---- files -------------------------------------------------------------------------------------

void ClientCore::wave_autosave_write() {
    const std::string err = files_.write_autosave(capture_.store());
    Outcome o{Command::autosave, err.empty() ? Result::ok : Result::file_error};
    o.detail = err;
    emit command_ended(o);
    if (err.empty()) return;
    ++autosave_lost_;
    // One box for a failing disk: the ticks go on while it is open, and a
    // box for every further snapshot would pile up inside it. Those are
    // counted instead and named in the log once the box is closed, so that
    // none is lost without a word.
    if (autosave_box_open_) {
        ++autosave_lost_unshown_;
        return;
    }
    autosave_box_open_ = true;
    show_box(o);
    autosave_box_open_ = false;
    if (autosave_lost_unshown_ == 0) return;
    const std::uint64_t more = autosave_lost_unshown_;
    autosave_lost_unshown_ = 0;
    // A full log is cleared first: this line must not be the one that
    // clears it.
    log_.limit();
    log_.note(QStringLiteral("%1 more autosave snapshot%2 not written to %3 while the error box was open")
                  .arg(more)
                  .arg(more == 1 ? "" : "s")
                  .arg(QLatin1String(kAutosaveFileName)));
}

void ClientCore::wave_save_now_write() {
    const SampleStore& s = capture_.store();
    const int n = s.wave_save_count;
    if (n <= 0) {
        finish({Command::save_now, Result::nothing_to_save});
        return;
    }
    // Samples keep arriving while the write waits and while the box is
    // open; only the records in this line may leave the list afterwards.
    const std::uint32_t gen = s.save_generation;
    const std::string err = files_.write_save_now(s);
    if (!err.empty()) {
        Outcome o{Command::save_now, Result::file_error};
        o.detail = err;
        finish(o);
        return;
    }
    finish({Command::save_now, Result::ok});
    capture_.drop_saved(n, gen);
}
