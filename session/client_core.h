// The session core's facade: everything a connected session does, with no
// widget in sight. The window, the command-line tool, the fuzzer and the
// benchmarks all drive this one object. Commands take their input as
// arguments; how a command ended comes out through command_ended, and what
// changed for the user to see through the state signals below. What those
// look like on screen is the front end's business.
//
// The work is done by units the facade owns and wires: the line
// (LinkSession), the detector commands (CommandFlows), waveform capture and
// its files (WaveControl), the event log (SessionLog), the port watch
// (PortWatch) and the pace of reconnecting through a device server
// (ReconnectPolicy). The facade calls them and listens to their signals;
// none of them calls back into it.
//
// Everything here runs on the thread that created the core (the window
// thread); nothing is locked.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "link/serial_port.h"
#include "session/command_flows.h"
#include "session/link_figures.h"
#include "session/link_session.h"
#include "session/outcome.h"
#include "session/param_pages.h"
#include "session/port_watch.h"
#include "session/reconnect_policy.h"
#include "session/session_log.h"
#include "session/wave_control.h"

class QTimer;

class ClientCore : public QObject {
    Q_OBJECT

public:
    // `port` must outlive the core. The base directory of the waveform
    // files is the current directory at construction.
    explicit ClientCore(SerialPort* port, QObject* parent = nullptr);
    ~ClientCore() override;

    // ---- the timers ----------------------------------------------------------
    // The transaction poll and the waveform timer, 100 ms each, their ticks
    // delivered as posted events. Each runs only while it has work, so an
    // idle client sleeps: the poll while a transaction waits or received
    // bytes are not yet counted out, the waveform timer while samples flow
    // or a snapshot is due. A tick that finds nothing to do stops its timer.
    QTimer* poll_timer() const { return Timer1; }
    QTimer* wave_timer() const { return Timer2; }
    // Tests that tick by hand: stops both timers, and neither starts or
    // stops by itself from then on.
    void drive_timers_by_hand();
    void Timer1Timer();
    void Timer2Timer();
    // While data flows the ticks are taken with the hand-overs that bring
    // it, up to this much before their time: about half the read pause, so
    // that the hand-over nearest the tick's time takes it.
    static constexpr int kTickEarlyMs = kReadPauseLiveMs / 2;
    // Pushed back by a hand-over, a timer waits its period and this much
    // more: the next hand-over, one read pause later and a little late, must
    // come before it. A timer that won that race would wake the window apart
    // at every hand-over whose pause is as long as the period.
    static constexpr int kHandoverSlackMs = kTickEarlyMs;

    // ---- the line -------------------------------------------------------------
    // Checks the name, opens the port. A port that takes time to open (a
    // network port connecting) ends the connect later, from the event loop;
    // meanwhile connecting() holds, and a disconnect, a port or baud change
    // or another connect_port() abandons it (ending it as cancelled).
    void connect_port();
    bool connecting() const { return connecting_; }
    // The time limit of a port that connects (see SerialSettings).
    void set_connect_timeout_ms(int ms) { Comm1->settings.connect_timeout_ms = ms; }
    // How long a request waits for its answer: the serial line's 2 s on a
    // local port; on a port behind a device server (on the network) a
    // deadline that follows the link as this connection measured it, or
    // `ms` when set by hand (0: follow the link). See AnswerTiming.
    void set_answer_timeout_ms(int ms) { flows_.timing().set_fixed_ms(ms); }
    int answer_deadline_ms() const { return flows_.timing().deadline_ms(); }
    int longest_answer_deadline_ms() const { return flows_.timing().longest_deadline_ms(); }
    // The answer timing itself (tests give it a fake clock).
    AnswerTiming& answer_timing() { return flows_.timing(); }
    // The link as this connection saw it so far (connect time, answer
    // times, late answers; the core asks nothing again, so no retries).
    LinkFigures link_figures() const { return flows_.timing().figures(); }
    void disconnect_port();
    // Counters back to zero.
    void clear_counts();
    // A new port name or baud rate closes the port first.
    void select_port(const std::string& name);
    void select_baud(int baud);
    // Whether received data is shown live: the port then hands it over
    // sooner, else it wakes the client less often.
    void set_live_view(bool live);
    // Ends every waiting transaction without an outcome.
    void end_transactions();
    // After a loss that the user did not cause, the port is watched for and
    // reconnected when it returns; off: the user reconnects by hand.
    void set_auto_reconnect(bool on) { auto_reconnect_ = on; }
    // Watches for a lost port (its lister can be replaced, e.g. by tests).
    PortWatch& port_watch() const { return *port_watch_; }
    // Paces the reconnection to a port that shows its device only by
    // connecting (its clock and random source can be replaced by tests).
    ReconnectPolicy& reconnect_policy() { return reconnect_; }
    // Told once per loss while a device server takes connections and ends
    // them within the trial.
    static constexpr const char* kServerClosesNote =
        "the server accepts connections but closes them: is the device behind it unplugged?";
    // What a connection on trial may receive before it counts; the rest is
    // dropped as a window that fell behind drops it.
    static constexpr std::size_t kTrialHoldMax = 256 * 1024;

    // ---- detector commands ------------------------------------------------------
    // Each first asks for the version and refuses a detector of another kind.
    void query_version();
    void query_loop_info();
    void read_loop_pairs();
    void read_general();
    // A panel not read in this connection is read first; when the write
    // would change what the detector holds, confirmation_needed tells the
    // fields, and the front end answers with one of these.
    void write_loop_pairs(const LoopPairInput& input);
    void write_general(const GeneralParams& input);
    void confirm_write() { flows_.confirm_write(); }
    void cancel_write() { flows_.cancel_write(); }

    // ---- waveforms ----------------------------------------------------------------
    // Starts the stream of the channels in `mask` (bit 0 = channel 1).
    void wave_start(std::uint8_t mask);
    // Also while samples arrive: the detector streams until it is told to
    // stop, so refusing would leave no way to stop it.
    void wave_stop();
    // Leaving a detector quiet: sends the stop when the monitor runs or
    // samples came within the last 1.1 s; false when there is nothing to
    // stop. Its end comes as a wave_stop outcome.
    bool stop_stream();
    // A stop nobody waits for any more: no time-out follows it.
    void abandon_stop();
    void wave_save_now_write() { wave_.save_now(); }
    void set_autosave(bool on) { wave_.set_autosave(on); }
    // The width of a plot page in samples (0: no pages).
    void set_page_width(int samples) { wave_.set_page_width(samples); }
    // A snapshot of the history at the next waveform tick.
    void request_autosave();
    // Where the waveform files go (see WaveWriter).
    void set_base_dir(const QString& dir) { wave_.files().base_dir = dir; }
    void set_wave_fallback_dir(const QString& dir) { wave_.files().fallback_dir = dir; }
    void set_wave_clock(std::function<QDate()> clock) { wave_.files().clock = std::move(clock); }

    // ---- event log --------------------------------------------------------------------
    void event_log_clear() { log_.clear(); }
    // A note of the front end's own, stamped; a full log is cleared first.
    void log_note(const QString& text);
    void set_log_clock(std::function<QDateTime()> clock) { log_.clock = std::move(clock); }

    // ---- read-only views ----------------------------------------------------------------
    // A connection on trial (see ReconnectPolicy) is not connected yet.
    bool connected() const { return link_.connected() && !on_trial_; }
    const LinkSession& link() const { return link_; }
    const TransactionEngine& transactions() const { return flows_.transactions(); }
    const WriteGuard& write_guard() const { return flows_.write_guard(); }
    // The parameters last read from the detector.
    const LoopPairs& pairs_read() const { return flows_.pairs_read(); }
    const GeneralParams& general_read() const { return flows_.general_read(); }
    const Capture& capture() const { return wave_.capture(); }
    const SampleStore& store() const { return capture().store(); }
    bool wave_active() const { return capture().active(); }
    bool wave_running() const { return capture().running(); }
    // Why the port was lost; empty while connected or after the user's
    // disconnect.
    const QString& lost_reason() const { return port_lost_reason_; }
    std::uint64_t rx_dropped() const { return link_.dropped(); }
    const QString& base_dir() const { return wave_.files().base_dir; }
    std::uint64_t poll_ticks() const { return poll_ticks_; }
    std::uint64_t stops_acknowledged() const { return wave_.stops_acknowledged(); }
    // Autosave snapshots that could not be written.
    std::uint64_t autosave_lost() const { return wave_.autosave_lost(); }
    int log_lines() const { return log_.lines(); }

signals:
    // A command ended (see outcome.h): exactly once per command.
    void command_ended(const Outcome& outcome);
    // The same outcome once every listener of command_ended has it: what a
    // front end opens its box for, so that a box never holds up the news.
    void outcome_to_show(const Outcome& outcome);
    // A write would change the fields in `question.changes` (its result is
    // needs_confirmation): confirm_write() or cancel_write() answers it.
    void confirmation_needed(const Outcome& question);
    // The port was lost; the session is disconnected by now.
    void port_lost(const QString& reason);
    // The lost port was back and is connected again, under `name`.
    void port_reconnected(const QString& name);

    // ---- state, for the front end to show ----------------------------------------------
    void connected_changed(bool connected);
    // The lost port: its name, why, and whether it is watched for; an empty
    // reason when there is nothing (more) to say.
    void port_note(const QString& name, const QString& reason, bool watching);
    // The session now uses the port `name` (an adapter came back under a
    // new name).
    void port_renamed(const QString& name);
    // What the port itself has to say (a device server's refusal, a wrong
    // scheme), as the event log shows it after the port's name.
    void server_note(const QString& note);
    void rx_count(std::int64_t bytes);
    void tx_count(std::int64_t bytes);
    void counts_cleared();
    // The monitor runs (the detector was told to stream) or not.
    void wave_running_changed(bool running);
    // The channel boxes are the user's (true) or follow the stream.
    void channels_free(bool free);
    // The channels the stream carries.
    void stream_mask(std::uint8_t mask);
    // A new run of the store: the live sweep starts afresh.
    void wave_restarted();
    // The start was acknowledged: no full page of the new run yet.
    void wave_history_reset();
    // One more sample, the newest record of the store.
    void wave_sample(const SampleRecord& latest);
    // The samples of one hand-over from the port are all stored (after the
    // last wave_sample of it): what shows them may draw them now.
    void wave_burst();
    // Full pages in the history (sent with every sample).
    void wave_pages(int pages);
    // The version or the frequencies, as text.
    void memo(const QString& text);
    void loop_pairs_answered(const LoopPairs& pairs);
    void general_answered(const GeneralParams& p);
    void log_line(const QString& line);
    void log_cleared();

private:
    // Tests reach the line-level entries through this.
    friend class ClientCoreProbe;

    // The port's receivers.
    void receive(const std::uint8_t* data, std::size_t n);
    void Comm1ReceiveData(std::uint8_t b);
    void receive_dropped(std::uint64_t bytes);
    // What the port has to say about the line, in the log and to the front end.
    void tell_server_note(const std::string& note);
    void port_gone(const std::string& reason);
    // The connect the user asked for ended: `error` empty when open.
    void open_ended(const OpenError& error);
    // Abandons a connect under way; true when there was one.
    bool abandon_connect();
    // Sends one frame; a refused byte is reported as send_failed.
    void uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n);
    // Arms `slot` and sends its request.
    void send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n);
    void forget_request(int slot) { flows_.forget(slot); }
    // A command of the parameter tab may start: connected and not streaming.
    bool may_start(Command c);
    // Tells how a command ended.
    void finish(const Outcome& o);
    void flow_ended(const Outcome& o);

    // The lost port is back as `name` (a port found only by connecting is
    // always "back"): reconnect.
    void port_returned(const std::string& name);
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
    void connected_now();
    // The user took the connection in hand: no more watching.
    void stop_watching();

    void stream_frame();

    // Starts an idle timer, in step with the other one if that runs.
    void wake(QTimer* t);
    // The ticks of a hand-over while data flows.
    void tick_with_handover();
    void poll_tick(bool with_handover);

    SerialPort* Comm1;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    bool timers_by_hand_ = false;
    // The timers' own periods; a timer pushed back by a hand-over runs with
    // its period plus kHandoverSlackMs until it next fires or starts.
    int poll_period_ms_ = 100;
    int wave_period_ms_ = 100;
    int period_of(QTimer* t);
    // Restarts a running timer so that it fires a period and the slack from
    // now; start_timer() starts one on its period.
    void push_back(QTimer* t);
    void start_timer(QTimer* t);
    // When a timer fires: one that ran late by the slack goes on at its
    // period.
    void back_to_period(QTimer* t);

    LinkSession link_;
    CommandFlows flows_;
    WaveControl wave_;
    SessionLog log_;
    PortWatch* port_watch_ = nullptr;

    bool auto_reconnect_ = true;
    // A connect_port() whose port is still opening.
    bool connecting_ = false;
    ReconnectPolicy reconnect_;
    // A reconnection through a device server waits here until it has held.
    bool on_trial_ = false;
    std::vector<std::uint8_t> trial_rx_;
    std::uint64_t trial_dropped_ = 0;
    std::vector<std::string> trial_notes_;
    // The name the port was lost under, while a connection is on trial.
    std::string trial_from_;
    // kServerClosesNote was told for this loss.
    bool closing_told_ = false;
    QString port_lost_reason_;
    // The port as it was when connected: what the watch looks for.
    PortId connected_port_;
    // The Rx count as last told: the poll runs one more tick after a change.
    std::int64_t rx_told_ = -1;
    std::uint64_t poll_ticks_ = 0;
    // When the poll last ticked, by the timer or with a hand-over, on a
    // monotonic clock in ms (replaced by tests).
    std::function<std::int64_t()> tick_clock_ = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    std::int64_t last_tick_ms_ = std::numeric_limits<std::int64_t>::min() / 2;
};
