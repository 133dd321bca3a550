// The session core's facade: everything a connected session does, with no
// widget in sight; the window, the command-line tool, the fuzzer and the
// benchmarks all drive this one object. Commands take their input as
// arguments; how each ended and what changed for the user to see come out
// as the signals of SessionEvents, which the core is and its units emit
// (the samples go to the capture's listeners, see add_sample_listener).
//
// The facade holds the session's state and wires the units that do the
// work: LinkSession (the line), RequestLine (the one way requests go out),
// ReceiveRouter (where received bytes go), CommandFlows, WaveControl,
// SessionLog, Reconnection and TickTimers. None of them calls back into it.
// Everything runs on the thread that made the core; nothing is locked.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "session/link_figures.h"
#include "session/receive_router.h"
#include "session/reconnection.h"
#include "session/request_line.h"
#include "session/session_events.h"
#include "session/tick_timers.h"

class ClientCore : public SessionEvents {
    Q_OBJECT

public:
    // `port` must outlive the core. The base directory of the waveform
    // files is the current directory at construction.
    explicit ClientCore(SerialPort* port, QObject* parent = nullptr);
    ~ClientCore() override;

    // ---- the timers (see TickTimers) -------------------------------------------
    QTimer* poll_timer() const { return timers_.poll_timer(); }
    QTimer* wave_timer() const { return timers_.wave_timer(); }
    void drive_timers_by_hand() { timers_.drive_by_hand(); }
    void Timer1Timer() { poll_tick(false); }
    void Timer2Timer() { if (wave_.tick()) timers_.rest(wave_timer()); }
    static constexpr int kTickEarlyMs = TickTimers::kTickEarlyMs;
    static constexpr int kHandoverSlackMs = TickTimers::kHandoverSlackMs;

    // ---- the line ----------------------------------------------------------------
    // Checks the name, opens the port. A port that takes time to open ends
    // the connect later; meanwhile connecting() holds, and a disconnect, a
    // port or baud change or another connect_port() abandons it.
    void connect_port();
    bool connecting() const { return connecting_; }
    // The time limit of a port that connects (see SerialSettings).
    void set_connect_timeout_ms(int ms) { Comm1->settings.connect_timeout_ms = ms; }
    // How long a request waits for its answer (0: follow the link; see
    // AnswerTiming), and what this connection saw of the link.
    void set_answer_timeout_ms(int ms) { answer_timing().set_fixed_ms(ms); }
    int answer_deadline_ms() const { return line_.timing().deadline_ms(); }
    int longest_answer_deadline_ms() const { return line_.timing().longest_deadline_ms(); }
    AnswerTiming& answer_timing() { return line_.timing(); }
    LinkFigures link_figures() const { return line_.timing().figures(); }
    void disconnect_port();
    void clear_counts();
    // A new port name or baud rate closes the port first.
    void select_port(const std::string& name) { disconnect_port(); Comm1->settings.name = name; }
    void select_baud(int baud) { disconnect_port(); Comm1->settings.baud = baud; }
    // Received data shown live: the port hands it over sooner.
    void set_live_view(bool live) { Comm1->set_read_pause_ms(live ? kReadPauseLiveMs : kReadPauseQuietMs); }
    // Ends every waiting transaction without an outcome.
    void end_transactions() { flows_.end_all(); }
    void set_auto_reconnect(bool on) { recovery_.auto_reconnect = on; }
    PortWatch& port_watch() const { return recovery_.port_watch(); }
    ReconnectPolicy& reconnect_policy() { return recovery_.policy(); }
    static constexpr const char* kServerClosesNote = Reconnection::kServerClosesNote;

    // ---- detector commands: each first asks for the version ----------------------
    void query_version() { if (may_start(Command::version)) flows_.start(cmd_get_version); }
    void query_loop_info() { if (may_start(Command::loop_info)) flows_.start(cmd_get_loop_info); }
    void read_loop_pairs() { if (may_start(Command::read_loop_pairs)) flows_.start(cmd_get_dual_loop_param); }
    void read_general() { if (may_start(Command::read_general)) flows_.start(cmd_get_others_param); }
    // A panel not read in this connection is read first; when the write
    // would change what the detector holds, confirmation_needed tells the
    // fields, and the front end answers with one of these.
    void write_loop_pairs(const LoopPairInput& in) { if (may_start(Command::write_loop_pairs)) flows_.start_write(in); }
    void write_general(const GeneralParams& in) { if (may_start(Command::write_general)) flows_.start_write(in); }
    void confirm_write() { flows_.confirm_write(); }
    void cancel_write() { flows_.cancel_write(); }

    // ---- waveforms ---------------------------------------------------------------
    // Starts the stream of the channels in `mask` (bit 0 = channel 1).
    void wave_start(std::uint8_t mask) { if (line_up(Command::wave_start)) wave_.start(mask); }
    // Also while samples arrive: the detector streams until told to stop.
    void wave_stop() { if (line_up(Command::wave_stop)) wave_.stop(); }
    // Leaving a detector quiet: sends the stop when the monitor runs or
    // samples came within the last 1.1 s; false when there is nothing to
    // stop. Its end comes as a wave_stop outcome.
    bool stop_stream();
    void abandon_stop() { wave_.abandon_stop(); }
    void wave_save_now_write() { wave_.save_now(); }
    void set_autosave(bool on) { wave_.set_autosave(on); }
    void set_page_width(int samples) { wave_.set_page_width(samples); }
    // Told of the samples of each hand-over from the port, in one batch.
    void add_sample_listener(SampleListener* l) { wave_.listen(l); }
    void remove_sample_listener(SampleListener* l) { wave_.unlisten(l); }
    // A snapshot of the history at the next waveform tick.
    void request_autosave() { wave_.request_autosave(); timers_.wake_wave(); }
    void set_base_dir(const QString& dir) { wave_.files().base_dir = dir; }
    void set_wave_fallback_dir(const QString& dir) { wave_.files().fallback_dir = dir; }
    void set_wave_clock(std::function<QDate()> clock) { wave_.files().clock = std::move(clock); }

    // ---- event log ---------------------------------------------------------------
    void event_log_clear() { log_.clear(); }
    // A note of the front end's own, stamped; a full log is cleared first
    // (this line must not be the one that clears it).
    void log_note(const QString& text) { log_.limit(); log_.note(text); }
    void set_log_clock(std::function<QDateTime()> clock) { log_.clock = std::move(clock); }

    // ---- read-only views ---------------------------------------------------------
    bool connected() const { return link_.connected() && !recovery_.on_trial(); }
    const LinkSession& link() const { return link_; }
    const TransactionEngine& transactions() const { return line_.transactions(); }
    const WriteGuard& write_guard() const { return flows_.write_guard(); }
    const LoopPairs& pairs_read() const { return flows_.pairs_read(); }
    const GeneralParams& general_read() const { return flows_.general_read(); }
    const Capture& capture() const { return wave_.capture(); }
    const SampleStore& store() const { return capture().store(); }
    bool wave_active() const { return capture().active(); }
    bool wave_running() const { return capture().running(); }
    const QString& lost_reason() const { return recovery_.lost_reason(); }
    std::uint64_t rx_dropped() const { return link_.dropped(); }
    const QString& base_dir() const { return wave_.files().base_dir; }
    std::uint64_t poll_ticks() const { return poll_ticks_; }
    std::uint64_t stops_acknowledged() const { return wave_.stops_acknowledged(); }
    std::uint64_t autosave_lost() const { return wave_.autosave_lost(); }
    int log_lines() const { return log_.lines(); }

private:
    // Tests reach the line-level entries through this.
    friend class ClientCoreProbe;

    // The user's connect ended (`error` empty: open); one under way
    // abandoned (true when there was one).
    void open_ended(const OpenError& error);
    bool abandon_connect();
    // Connected, or `c` ends as not_connected.
    bool line_up(Command c);
    // A command of the parameter tab may start: connected and not streaming.
    bool may_start(Command c);
    void poll_tick(bool with_handover);

    SerialPort* Comm1;
    LinkSession link_;
    RequestLine line_;
    CommandFlows flows_;
    WaveControl wave_;
    SessionLog log_;
    Reconnection recovery_;
    TickTimers timers_;
    ReceiveRouter router_;

    // A connect_port() whose port is still opening.
    bool connecting_ = false;
    // The Rx count as last told: the poll runs one more tick after a change.
    std::int64_t rx_told_ = -1;
    std::uint64_t poll_ticks_ = 0;
};
