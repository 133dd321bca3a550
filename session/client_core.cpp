#include "session/client_core.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <algorithm>

#include "device/queries.h"
#include "link/port_list.h"
#include "log/event_log.h"
#include "session/outcome_text.h"
#include "wave/wave_file.h"
#include "wave/wave_folder.h"

namespace {

constexpr std::uint8_t kQueryPayload[1] = {0x00};

// Lets the window handle pending events while a file write waits.
void pump_events() { QCoreApplication::processEvents(); }

QString current_dir_as_base() {
    QString dir = QDir::toNativeSeparators(QDir::currentPath());
    // A root such as C:\ or / keeps no trailing separator: the day folder
    // path adds its own.
    if (dir.endsWith(QDir::separator())) dir.chop(1);
    return dir;
}

}  // namespace

LoopPairInput NullView::loop_pair_input() const {
    LoopPairInput in;
    const LoopPairs start = loop_pairs_at_start();
    for (int g = 0; g < kLoopPairs; ++g) {
        in.direction_index[g] = start[g].direction - 1;
        in.lane_index[g] = start[g].lane - 1;
        for (int f = 0; f < kLoopFields; ++f) in.edits[g * kLoopFields + f] = std::to_string(start[g].values[f]);
    }
    return in;
}

ClientCore::ClientCore(SerialPort* port, SessionView* v, QObject* parent) : QObject(parent), Comm1(port), view(v) {
    st.base_dir = current_dir_as_base();
    Comm1->set_receiver([this](const std::uint8_t* data, std::size_t n) { receive(data, n); });
    Comm1->set_dropped_receiver([this](std::uint64_t bytes) { receive_dropped(bytes); });
    Comm1->set_lost_receiver([this](const std::string& reason) { port_gone(reason); });
    port_watch = new PortWatch(this);
    port_watch->attempt = [this](const std::string& name) { return reconnect_to(name); };

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &ClientCore::Timer1Timer, Qt::QueuedConnection);
    Timer2 = new QTimer(this);
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this, &ClientCore::Timer2Timer, Qt::QueuedConnection);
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

ClientCore::~ClientCore() {
    Comm1->set_receiver({});
    Comm1->set_dropped_receiver({});
    Comm1->set_lost_receiver({});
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

Command ClientCore::slot_command(int slot) const {
    switch (slot) {
    case slot_version: return command_of(st.pending_cmd);
    case slot_get_dual_loop_param: return Command::read_loop_pairs;
    case slot_set_dual_loop_param: return Command::write_loop_pairs;
    case slot_get_others_param: return Command::read_general;
    case slot_set_others_param: return Command::write_general;
    case slot_wave_start: return Command::wave_start;
    case slot_wave_stop: return Command::wave_stop;
    case slot_get_loop_info: return Command::loop_info;
    default: return Command::other;
    }
}

// ---- link ---------------------------------------------------------------------

void ClientCore::connect_port() {
    if (!port_name_acceptable(QString::fromStdString(Comm1->settings.name))) {
        finish({Command::connect, Result::bad_port_name});
        return;
    }
    const std::string error = Comm1->open();
    if (!error.empty()) {
        Outcome o{Command::connect, Result::open_failed};
        o.detail = error;
        finish(o);
        return;
    }
    st.connected = true;
    write_guard.new_connection();
    view->show_connected(true);
    st.stream_rx.reset();
    stop_watching();
    if (auto_reconnect) connected_port_ = port_watch->identify(Comm1->settings.name);
    finish({Command::connect, Result::ok});
}

void ClientCore::disconnect_port() {
    if (st.connected) Comm1->close();
    st.connected = false;
    view->show_connected(false);
    stop_watching();
}

void ClientCore::clear_counts() {
    st.rx_count = 0;
    st.tx_count = 0;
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
    ++st.rx_count;
    if (stream_feed(st.stream_rx, b)) {
        ++stream_frames_rx;
        vds_com_receive_handle();
    }
    Uart_receive_handle(b);
}

void ClientCore::Uart_receive_handle(std::uint8_t b) {
    if (command_feed(st.cmd_rx, b)) {
        ++cmd_frames_rx;
        Uart_cmd_handle();
    }
}

void ClientCore::uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    std::uint8_t wire[kMaxWireFrame];
    const std::size_t len = build_command_frame(code, payload, n, wire);
    std::size_t sent = 0;
    while (sent < len && Comm1->write_byte(wire[sent])) ++sent;
    st.tx_count += static_cast<std::int64_t>(sent);
    if (sent > 0) view->show_text(ShownText::tx_count, QStringLiteral("Tx: %1").arg(st.tx_count));
    if (sent == len) return;
    // A port that died under a connected session tells its loss next; that
    // is the report, and it ends the transaction this frame was for.
    if (st.connected && !Comm1->is_open()) return;
    // The transaction stays armed and runs into its time-out as well: a
    // front end that waits for the first outcome stops here.
    finish({code == cmd_get_version ? command_of(st.pending_cmd) : command_of(code), Result::send_failed});
}

void ClientCore::receive_dropped(std::uint64_t bytes) {
    rx_dropped_ += bytes;
    log_line(time_stamp() + QStringLiteral(" Receive buffer full: %1 bytes lost").arg(bytes));
    event_log_limit();
}

// ---- transactions ---------------------------------------------------------------

void ClientCore::begin_request(int slot) {
    cmd_state_arm(st.cmd_state, slot);
    st.cmd_rx.reset();
    wake(Timer1);
}

void ClientCore::send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    begin_request(slot);
    uart_send_frame(code, payload, n);
}

void ClientCore::vds_all_cmd_handle(std::uint8_t user_cmd) {
    if (!st.connected) {
        finish({command_of(user_cmd), Result::not_connected});
        return;
    }
    if (st.wave_active) {
        finish({command_of(user_cmd), Result::refused_while_streaming});
        return;
    }
    write_guard.drop_check();
    begin_request(slot_version);
    st.pending_cmd = user_cmd;
    uart_send_frame(cmd_get_version, kQueryPayload, sizeof kQueryPayload);
}

void ClientCore::Uart_cmd_handle() {
    const std::uint8_t code = st.cmd_rx.code;
    const std::uint8_t* p = st.cmd_rx.buf.data();
    // An answer shorter than what its decoder reads is dropped as a whole;
    // the waiting transaction then ends in its time-out.
    const std::size_t need = answer_min_payload(code);
    if (need == 0 || st.cmd_rx.payload_count < need) return;

    switch (code) {
    case cmd_get_version:
        std::copy(p, p + st.device_version.size(), st.device_version.begin());
        st.cmd_state[slot_version].reply = 1;
        break;
    case cmd_get_dual_loop_param:
        decode_dual_loop_param(p);
        st.cmd_state[slot_get_dual_loop_param].reply = 1;
        break;
    case cmd_get_others_param:
        decode_others_param(p);
        st.cmd_state[slot_get_others_param].reply = 1;
        break;
    case cmd_get_loop_info:
        decode_loop_info(p);
        st.cmd_state[slot_get_loop_info].reply = 1;
        break;
    case cmd_ack: {
        const AckEffect e = ack_effect(p[0], p[1]);
        if (e.slot >= 0) st.cmd_state[static_cast<std::size_t>(e.slot)].reply = e.reply;
        break;
    }
    default:
        break;
    }
}

void ClientCore::show_rx_count() {
    if (st.rx_count == rx_shown_) return;
    rx_shown_ = st.rx_count;
    view->show_text(ShownText::rx_count, QStringLiteral("Rx: %1").arg(st.rx_count));
}

void ClientCore::Timer1Timer() {
    ++poll_ticks;
    // A tick that shows a new count keeps the poll going for one more, so
    // the caption follows a steady stream at the full 10 Hz.
    const bool rx_changed = st.rx_count != rx_shown_;
    show_rx_count();
    // The boxes follow the stream only while the monitor runs: once a stop
    // is acknowledged they are the user's, also while late frames come in.
    if (st.wave_active && wave_running_) wave_ch_dev_chg();

    // Every slot is reset inside cmd_state_visit before its box opens: the
    // box is modal and this poll runs again while it is open.
    for (const int slot : kPolledSlots) {
        const SlotVisit v = cmd_state_visit(st.cmd_state, slot);
        if (v.outcome == SlotOutcome::timed_out) {
            finish({slot_command(slot), Result::timed_out});
            continue;
        }
        if (v.outcome != SlotOutcome::completed) continue;

        switch (slot) {
        case slot_set_dual_loop_param:
        case slot_set_others_param: {
            Outcome o{slot_command(slot), v.reply == 1 ? Result::ok : Result::refused_by_detector};
            // A refusal's reply is the detector's status byte.
            if (v.reply != 1) o.detector_status = static_cast<std::uint8_t>(v.reply);
            finish(o);
            break;
        }
        case slot_get_dual_loop_param:
        case slot_get_others_param: {
            const ParamPanel p = slot == slot_get_dual_loop_param ? ParamPanel::loop_pairs : ParamPanel::general;
            if (write_guard.take_answer(p)) {
                write_after_check(p);
                break;
            }
            Outcome o{slot_command(slot), Result::ok};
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
            wave_sel_param_dis();
            pages_shown_ = 0;
            view->wave_pages(0);
            set_wave_running(true);
            finish({Command::wave_start, Result::ok});
            break;
        case slot_wave_stop:
            wave_sel_param_en();
            set_wave_running(false);
            ticks_since_stop_ = 0;
            ++stops_acknowledged;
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
    if (!timers_by_hand_ && !rx_changed && !cmd_state_any_pending(st.cmd_state)) Timer1->stop();
}

void ClientCore::finish_version_check() {
    if (!version_is_compatible(st.device_version)) {
        // The version query shows any detector's version.
        if (st.pending_cmd == cmd_get_version) show_device_version();
        Outcome o{command_of(st.pending_cmd), Result::incompatible_version};
        o.data = st.device_version;
        finish(o);
        return;
    }
    switch (st.pending_cmd) {
    case cmd_get_version: {
        show_device_version();
        Outcome o{Command::version, Result::ok};
        o.data = st.device_version;
        finish(o);
        break;
    }
    case cmd_get_dual_loop_param: get_dual_loop_param_handle(); break;
    case cmd_set_dual_loop_param: set_dual_loop_param_handle(); break;
    case cmd_get_others_param: get_others_param_handle(); break;
    case cmd_set_others_param: set_others_param_handle(); break;
    case cmd_get_loop_info: get_loop_info_handle(); break;
    default: break;
    }
}

// ---- version and loop frequencies --------------------------------------------------

void ClientCore::show_device_version() {
    view->show_text(ShownText::query_memo, QString::fromStdString(version_text(st.device_version)));
}

void ClientCore::get_loop_info_handle() {
    send_request(slot_get_loop_info, cmd_get_loop_info, kQueryPayload, sizeof kQueryPayload);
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
    if (write_guard.keep(pairs)) return;
    pairs_read_ = pairs;
    view->show_loop_pairs(pairs);
    write_guard.panel_read(ParamPanel::loop_pairs);
}

void ClientCore::set_dual_loop_param_handle() {
    const auto pairs = loop_pairs_to_write();
    if (!pairs) return;
    if (!write_guard.was_read(ParamPanel::loop_pairs)) {
        write_guard.start_check(ParamPanel::loop_pairs);
        get_dual_loop_param_handle();
        return;
    }
    const auto payload = dual_loop_write_payload(*pairs);
    send_request(slot_set_dual_loop_param, cmd_set_dual_loop_param, payload.data(), payload.size());
}

std::optional<LoopPairs> ClientCore::loop_pairs_to_write() {
    const LoopPairs start = loop_pairs_at_start();
    const LoopPairInput in = view->loop_pair_input();
    LoopPairs pairs{};
    for (int g = 0; g < kLoopPairs; ++g) {
        // The lists hold fixed items; the range check only guards the packing.
        const int dir = in.direction_index[g] + 1;
        const int lane = in.lane_index[g] + 1;
        pairs[g].direction = dir >= 1 && dir <= 4 ? dir : start[g].direction;
        pairs[g].lane = lane >= 1 && lane <= 8 ? lane : start[g].lane;
        for (int f = 0; f < kLoopFields; ++f) {
            const int index = g * kLoopFields + f;
            const auto v = loop_edit_value(in.edits[index]);
            if (!v) {
                Outcome o{Command::write_loop_pairs, Result::invalid_input};
                o.field = index;
                finish(o);
                view->loop_edit_rejected(index);
                return std::nullopt;
            }
            pairs[g].values[f] = *v;
        }
    }
    return pairs;
}

// ---- general parameters ----------------------------------------------------------------

void ClientCore::get_others_param_handle() {
    send_request(slot_get_others_param, cmd_get_others_param, kQueryPayload, sizeof kQueryPayload);
}

void ClientCore::decode_others_param(const std::uint8_t* payload) {
    const GeneralParams p = general_from_answer(payload);
    if (write_guard.keep(p)) return;
    general_read_ = p;
    view->show_general(p);
    write_guard.panel_read(ParamPanel::general);
}

void ClientCore::set_others_param_handle() {
    if (!write_guard.was_read(ParamPanel::general)) {
        write_guard.start_check(ParamPanel::general);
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
        if (!confirm_changes(loop_pair_changes(write_guard.detector_pairs(), *pairs))) {
            finish({Command::write_loop_pairs, Result::not_confirmed});
            return;
        }
        const auto payload = dual_loop_write_payload(*pairs);
        send_request(slot_set_dual_loop_param, cmd_set_dual_loop_param, payload.data(), payload.size());
        return;
    }
    const GeneralParams wanted = view->general_input();
    if (!confirm_changes(general_changes(write_guard.detector_general(), wanted))) {
        finish({Command::write_general, Result::not_confirmed});
        return;
    }
    const auto payload = others_write_payload(wanted);
    send_request(slot_set_others_param, cmd_set_others_param, payload.data(), payload.size());
}

// ---- stream frames -----------------------------------------------------------------------

void ClientCore::vds_com_receive_handle() {
    switch (stream_frame_kind(st.stream_rx.buf[1])) {
        case StreamFrameKind::event:
            event_log_frame();
            break;
        case StreamFrameKind::sample:
            wave_sample_frame();
            break;
        case StreamFrameKind::quiet:
        case StreamFrameKind::other:
            break;
    }
    event_log_limit();
}

void ClientCore::wave_sample_frame() {
    sample_frame_handle(st.store, st.stream_rx, autosave);
    if (!st.wave_active) wake(Timer2);
    st.wave_active = true;
    // Frames the detector had sent before it took the stop are kept, but
    // they do not start the monitor again; a stream that goes on past the
    // grace is a stream of its own and does.
    if (ticks_since_stop_ < 0) {
        wave_sel_param_dis();
        if (!wave_running_) set_wave_running(true);
    }

    const int width = st.plot.wave_plot_width;
    const int pages = width > 0 ? st.store.wave_hist_count / width : 0;
    if (pages != pages_shown_) {
        pages_shown_ = pages;
        view->wave_pages(pages);
    }
    view->wave_column();
}

// ---- capture control -------------------------------------------------------------------------

void ClientCore::set_wave_running(bool running) {
    if (running == wave_running_) return;
    wave_running_ = running;
    view->show_text(ShownText::wave_button, running ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

void ClientCore::wave_start_stop() {
    if (!st.connected) {
        finish({wave_running_ ? Command::wave_stop : Command::wave_start, Result::not_connected});
        return;
    }
    if (!wave_running_) {
        ticks_since_stop_ = -1;
        const std::uint8_t mask = view->channel_selection();
        st.plot.wave_plot_x = 0;
        view->wave_restart();
        const std::uint8_t payload[3] = {0x00, mask, 0x01};
        send_request(slot_wave_start, cmd_wave_start, payload, 3);
        sample_store_start(st.store);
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

void ClientCore::wave_sel_param_en() { set_channels_enabled(true); }

void ClientCore::wave_sel_param_dis() { set_channels_enabled(false); }

void ClientCore::wave_ch_dev_chg() {
    // All eight boxes follow the mask, so they show every channel the
    // detector actually sends.
    if (st.store.wave_mask == channel_mask_shown_) return;
    channel_mask_shown_ = st.store.wave_mask;
    view->show_channel_mask(st.store.wave_mask);
}

void ClientCore::Timer2Timer() {
    if (++st.store.wave_idle_ticks > 10) {
        st.store.wave_idle_ticks = 0;
        st.wave_active = false;
    }
    // The grace after a stop ends when the stream has fallen silent, or
    // after as long as silence takes to be noticed.
    if (ticks_since_stop_ >= 0 && (!st.wave_active || ++ticks_since_stop_ > 10)) ticks_since_stop_ = -1;
    if (st.store.wave_autosave_req) {
        // Cleared first: a tick that runs while the write waits must not
        // write the same snapshot again.
        st.store.wave_autosave_req = false;
        wave_autosave_write();
    }
    if (!timers_by_hand_ && !st.wave_active && !st.store.wave_autosave_req) Timer2->stop();
}

// ---- files -------------------------------------------------------------------------------------

void ClientCore::wave_autosave_write() {
    // The line (about 1.3 MB) reuses the buffer of the previous snapshot: a
    // fresh one each time leaves the heap holding a freed block of that size
    // for good, once the allocator serves such blocks from the heap. It is
    // taken out while in use, so a snapshot written meanwhile (the write
    // lets events run) builds its own.
    std::string line = std::move(wave_autosave_line_);
    line.clear();
    append_record_line(line, st.store.wave_autosave_buf.data() + 1, kHistWrap);
    const std::string err = write_wave_file_or_fallback(st.base_dir, wave_fallback_dir, wave_clock(), kAutosaveFileName,
                                                         line, pump_events, [this](const QString& l) { log_line(l); });
    wave_autosave_line_ = std::move(line);
    Outcome o{Command::autosave, err.empty() ? Result::ok : Result::file_error};
    o.detail = err;
    emit command_ended(o);
    if (err.empty()) return;
    ++autosave_lost;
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
    event_log_limit();
    log_line(log_clock().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")) +
             QStringLiteral(" %1 more autosave snapshot%2 not written to %3 while the error box was open")
                 .arg(more)
                 .arg(more == 1 ? "" : "s")
                 .arg(QLatin1String(kAutosaveFileName)));
}

void ClientCore::wave_save_now_write() {
    SampleStore& s = st.store;
    const int n = s.wave_save_count;
    if (n <= 0) {
        finish({Command::save_now, Result::nothing_to_save});
        return;
    }
    // Samples keep arriving while the write waits and while the box is
    // open; only the records in this line may leave the list afterwards.
    const std::uint32_t gen = s.save_generation;
    std::string line;
    append_record_line(line, s.wave_save_list.data() + 1, n);
    const std::string err = write_wave_file_or_fallback(st.base_dir, wave_fallback_dir, wave_clock(), kSaveNowFileName,
                                                         line, pump_events, [this](const QString& l) { log_line(l); });
    if (!err.empty()) {
        Outcome o{Command::save_now, Result::file_error};
        o.detail = err;
        finish(o);
        return;
    }
    finish({Command::save_now, Result::ok});
    sample_store_drop_saved(s, n, gen);
}

// ---- event log -----------------------------------------------------------------------------------

void ClientCore::log_line(const QString& line) {
    ++log_lines_;
    view->log_append(line);
}

void ClientCore::event_log_frame() {
    const QDateTime now = log_clock();
    const QDate d = now.date();
    const QTime t = now.time();
    const LogTime when{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
    char line[kEventLineMax];
    const std::size_t n = event_log_line(when, st.stream_rx.buf.data(), st.stream_rx.length, line);
    log_line(QString::fromLatin1(line, static_cast<qsizetype>(n)));
}

void ClientCore::event_log_limit() {
    if (log_lines_ <= kEventLogLineLimit) return;
    log_lines_ = 0;
    view->log_clear();
}

void ClientCore::event_log_clear() {
    log_lines_ = 0;
    view->log_clear();
}
