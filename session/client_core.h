// The session core: everything a connected session does, with no widget in
// sight. The window, the command-line tool, the fuzzer and the benchmarks
// all drive this one object; what is to be shown goes out through the small
// SessionView interface, how a command ended through command_ended.
//
// ClientCore wires the units that do the work and keeps their state to
// itself: the line (LinkSession), the transactions (TransactionEngine), the
// parameter panels' rules (param_pages.h), capture (Capture), the waveform
// files (WaveWriter), the event log (SessionLog), the write guard and the
// port watch. Front ends read it through the views below.
//
// Everything here runs on the thread that created the core (the window
// thread); nothing is locked.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "device/transactions.h"
#include "link/serial_port.h"
#include "session/capture.h"
#include "session/link_session.h"
#include "session/outcome.h"
#include "session/port_watch.h"
#include "session/session_log.h"
#include "session/session_view.h"
#include "session/transaction_engine.h"
#include "session/wave_writer.h"
#include "session/write_guard.h"

class QTimer;

class ClientCore : public QObject {
    Q_OBJECT

public:
    // `port` and `view` must outlive the core. The base directory of the
    // waveform files is the current directory at construction.
    ClientCore(SerialPort* port, SessionView* view, QObject* parent = nullptr);
    ~ClientCore() override;

    // ---- the timers ----------------------------------------------------------
    // The transaction poll and the waveform timer, 100 ms each. Their ticks
    // are delivered as posted events, so that a box opened by a tick does
    // not hold the next tick back: the poll keeps running (nested) while its
    // box is open.
    //
    // Each runs only while it has work, so an idle client sleeps: the poll
    // while a transaction waits for its answer or received bytes are not yet
    // counted on screen (started by a send or a received byte), the
    // waveform timer while samples flow or a snapshot waits to be written
    // (started by a sample). A tick that finds nothing to do stops its timer.
    QTimer* poll_timer() const { return Timer1; }
    QTimer* wave_timer() const { return Timer2; }
    // Tests that tick by hand: stops both timers, and neither starts or
    // stops by itself from then on.
    void drive_timers_by_hand();
    // The poll's tick, and the waveform timer's.
    void Timer1Timer();
    void Timer2Timer();

    // ---- link: connection and frames -------------------------------------
    // The " Disconnected" click: checks the name, opens the port.
    void connect_port();
    // The " Connected" click.
    void disconnect_port();
    // Counters back to zero (the Rx/Tx clear click).
    void clear_counts();
    // A new port name or baud rate closes the port first.
    void select_port(const std::string& name);
    void select_baud(int baud);
    // Whether received data is shown live (the waveform on screen): the
    // port then hands it over sooner, else it wakes the client less often.
    void set_live_view(bool live);
    // Received bytes, in order (what the port delivers).
    void receive(const std::uint8_t* data, std::size_t n);
    // One received byte: counted, then offered to both assemblers.
    void Comm1ReceiveData(std::uint8_t b);
    // Sends one command frame; a refused byte is reported as send_failed.
    void uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n);
    // The port lost bytes because the session could not keep up.
    void receive_dropped(std::uint64_t bytes);
    // Ends every waiting transaction without a message.
    void end_transactions();
    // After a loss that the user did not cause, the port is watched for and
    // reconnected when it returns; off: the user reconnects by hand.
    void set_auto_reconnect(bool on) { auto_reconnect_ = on; }
    // Watches for a lost port (its lister can be replaced, e.g. by tests).
    PortWatch& port_watch() const { return *port_watch_; }

    // ---- device: transactions and parameter pages -----------------------
    // A button of the parameter tab: the version query, then `user_cmd`.
    void vds_all_cmd_handle(std::uint8_t user_cmd);
    // Arms `slot` and sends its request (the stream stop goes out so).
    void send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n);
    // Forgets a request nobody waits for any more: no time-out follows.
    void forget_request(int slot) { tx_.forget(slot); }

    // ---- wave: capture control, store, files ------------------------------
    // The Start/Stop click.
    void wave_start_stop();
    // The "save now" click.
    void wave_save_now_write();
    void set_autosave(bool on) { capture_.autosave = on; }
    // The width of a plot page in samples: the history is shown in pages of
    // this many (0: no pages).
    void set_page_width(int samples) { page_width_ = samples; }
    // A snapshot of the history at the next waveform tick, as a wrap of the
    // history asks for one.
    void request_autosave();
    // Where the waveform files go (see WaveWriter).
    void set_base_dir(const QString& dir) { files_.base_dir = dir; }
    void set_wave_fallback_dir(const QString& dir) { files_.fallback_dir = dir; }
    void set_wave_clock(std::function<QDate()> clock) { files_.clock = std::move(clock); }

    // ---- log: event frames -------------------------------------------------
    // The log clear click.
    void event_log_clear() { log_.clear(); }
    // The time stamp of a log line: the local time unless replaced.
    void set_log_clock(std::function<QDateTime()> clock) { log_.clock = std::move(clock); }

    // ---- read-only views -----------------------------------------------------
    bool connected() const { return link_.connected(); }
    const LinkSession& link() const { return link_; }
    const TransactionEngine& transactions() const { return tx_; }
    const Capture& capture() const { return capture_; }
    const WriteGuard& write_guard() const { return write_guard_; }
    const SampleStore& store() const { return capture_.store(); }
    // Sample frames came within the last 1.1 s.
    bool wave_active() const { return capture_.active(); }
    // Whether the detector was told to stream and has not acknowledged a
    // stop (the button shows "Stop").
    bool wave_running() const { return capture_.running(); }
    // Why the port was lost; empty while connected or after the user's
    // disconnect.
    const QString& lost_reason() const { return port_lost_reason_; }
    // Received bytes lost to a window that fell too far behind.
    std::uint64_t rx_dropped() const { return link_.dropped(); }
    const QString& base_dir() const { return files_.base_dir; }
    // Poll ticks since the core was made (the time-out counts these).
    std::uint64_t poll_ticks() const { return poll_ticks_; }
    // Stop requests acknowledged since the core was made.
    std::uint64_t stops_acknowledged() const { return stops_acknowledged_; }
    // Autosave snapshots that could not be written.
    std::uint64_t autosave_lost() const { return autosave_lost_; }
    int log_lines() const { return log_.lines(); }

signals:
    // A command ended (see outcome.h); told before any box for it opens.
    void command_ended(const Outcome& outcome);
    // The port was lost; the session shows " Disconnected" by now.
    void port_lost(const QString& reason);
    // The lost port was back and is connected again, under `name`.
    void port_reconnected(const QString& name);

private:
    // Tells how a command ended, then shows its box (outcome_text.h).
    void finish(const Outcome& o);
    void show_box(const Outcome& o);

    // The port is gone (told by the port, after the last bytes it read).
    void port_gone(const std::string& reason);
    // Opens `name` for the port watch; true when connected.
    bool reconnect_to(const std::string& name);
    // A connection was made (by the user or the watch).
    void connected_now();
    // The user took the connection in hand: no more watching.
    void stop_watching();

    void command_frame();
    void stream_frame();
    void finish_version_check();
    void show_device_version();
    void get_dual_loop_param_handle();
    void set_dual_loop_param_handle();
    void get_others_param_handle();
    void set_others_param_handle();
    void decode_dual_loop_param(const std::uint8_t* payload);
    void decode_others_param(const std::uint8_t* payload);
    void decode_loop_info(const std::uint8_t* payload);
    // The guard's read of `p` has been answered: compare, ask, write.
    void write_after_check(ParamPanel p);
    // The loop-pair panel's values, or empty after the box of an invalid edit.
    std::optional<LoopPairs> loop_pairs_to_write();
    // True when nothing differs or the user said Yes.
    bool confirm_changes(const std::vector<FieldChange>& changes);

    void wave_sample_frame();
    void wave_autosave_write();
    void set_wave_running(bool running);
    void set_channels_enabled(bool enabled);
    void show_channel_mask();
    void show_rx_count();

    // Starts an idle timer, in step with the other one if that runs.
    void wake(QTimer* t);

    SerialPort* Comm1;
    SessionView* view;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    bool timers_by_hand_ = false;

    LinkSession link_;
    TransactionEngine tx_;
    Capture capture_;
    WaveWriter files_;
    SessionLog log_;
    // Which panels show what the connected detector holds; a write of any
    // other panel reads and asks first.
    WriteGuard write_guard_;
    PortWatch* port_watch_ = nullptr;

    bool auto_reconnect_ = true;
    QString port_lost_reason_;
    // The port as it was when connected: what the watch looks for.
    PortId connected_port_;
    std::uint64_t poll_ticks_ = 0;
    std::uint64_t stops_acknowledged_ = 0;
    int page_width_ = 0;

    // The last answers decoded, for the outcome of their command.
    LoopPairs pairs_read_{};
    GeneralParams general_read_{};
    LoopFrequencies frequencies_{};

    // What the view shows now: a call that would change nothing is left out.
    bool channels_enabled_shown_ = true;
    int channel_mask_shown_ = -1;
    std::int64_t rx_shown_ = -1;
    int pages_shown_ = 0;

    std::uint64_t autosave_lost_ = 0;
    bool autosave_box_open_ = false;
    // Autosave snapshots lost while its error box was open, not yet logged.
    std::uint64_t autosave_lost_unshown_ = 0;
};
