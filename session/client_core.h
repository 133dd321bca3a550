// The session core: the client state and everything a connected session
// does, with no widget in sight. The window, the command-line tool, the
// fuzzer and the benchmarks all drive this one object; what is to be shown
// goes out through the small SessionView interface.
//
// Everything here runs on the thread that created the core (the window
// thread); nothing is locked.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "device/transactions.h"
#include "link/frame_codec.h"
#include "link/serial_port.h"
#include "session/outcome.h"
#include "session/port_watch.h"
#include "session/session_view.h"
#include "session/write_guard.h"
#include "wave/plot_state.h"
#include "wave/sample_store.h"
#include "wave/wave_folder.h"

class QTimer;

// Client state shared by the subsystems; lives as long as the session.
struct ClientState {
    bool connected = false;
    bool wave_active = false;
    std::uint8_t pending_cmd = 0;
    // 64-bit: a 32-bit count overflows after about two days at 115200 baud.
    std::int64_t rx_count = 0;
    std::int64_t tx_count = 0;
    QString base_dir;

    CommandAssembler cmd_rx;
    StreamAssembler stream_rx;

    CmdStateTable cmd_state{};
    DeviceVersion device_version{};

    SampleStore store;
    PlotState plot;
};

class ClientCore : public QObject {
    Q_OBJECT

public:
    // `port` and `view` must outlive the core. The base directory of the
    // waveform files is the current directory at construction.
    ClientCore(SerialPort* port, SessionView* view, QObject* parent = nullptr);
    ~ClientCore() override;

    ClientState st;
    SerialPort* Comm1;
    SessionView* view;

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
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    // Tests that tick by hand: stops both timers, and neither starts or
    // stops by itself from then on.
    void drive_timers_by_hand();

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
    void Uart_receive_handle(std::uint8_t b);
    void uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n);
    // The port lost bytes because the session could not keep up.
    void receive_dropped(std::uint64_t bytes);
    // The port is gone (told by the port, after the last bytes it read).
    void port_gone(const std::string& reason);
    // Ends every waiting transaction without a message.
    void end_transactions();
    // After a loss that the user did not cause, the port is watched for and
    // reconnected when it returns; off: the user reconnects by hand.
    bool auto_reconnect = true;
    // Watches for a lost port (its lister can be replaced, e.g. by tests).
    PortWatch* port_watch = nullptr;
    // Why the port was lost; empty while connected or after the user's
    // disconnect.
    QString port_lost_reason;
    // Frames completed since the core was made: stream frames whatever their
    // type, command frames with a good check value.
    std::int64_t stream_frames_rx = 0;
    std::int64_t cmd_frames_rx = 0;

    // ---- read-only views -----------------------------------------------------
    bool connected() const { return st.connected; }
    // Sample frames came within the last 1.1 s.
    bool wave_active() const { return st.wave_active; }
    const SampleStore& store() const { return st.store; }
    // Why the port was lost; empty while connected or after the user's
    // disconnect.
    const QString& lost_reason() const { return port_lost_reason; }
    // Received bytes lost to a window that fell too far behind.
    std::uint64_t rx_dropped() const { return rx_dropped_; }
    void set_auto_reconnect(bool on) { auto_reconnect = on; }

    // ---- device: transactions and parameter pages -----------------------
    void vds_all_cmd_handle(std::uint8_t user_cmd);
    void send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n);
    // Arms a slot and drops any half-received answer; the frame goes next.
    void begin_request(int slot);
    void Uart_cmd_handle();
    void Timer1Timer();
    // The version answer has come: compatibility test and second step.
    void finish_version_check();
    void show_device_version();
    void get_dual_loop_param_handle();
    void set_dual_loop_param_handle();
    void get_others_param_handle();
    void set_others_param_handle();
    void get_loop_info_handle();
    void decode_dual_loop_param(const std::uint8_t* payload);
    void decode_others_param(const std::uint8_t* payload);
    void decode_loop_info(const std::uint8_t* payload);
    // Poll ticks since the core was made (the time-out counts these).
    std::uint64_t poll_ticks = 0;
    // Which panels show what the connected detector holds; a write of any
    // other panel reads and asks first.
    WriteGuard write_guard;
    // The guard's read of `p` has been answered: compare, ask, write.
    void write_after_check(ParamPanel p);

    // ---- wave: capture control, store, files ------------------------------
    void vds_com_receive_handle();
    // Sample handling of one stream frame of type 0xB2.
    void wave_sample_frame();
    // The Start/Stop click.
    void wave_start_stop();
    void Timer2Timer();
    void wave_sel_param_en();
    void wave_sel_param_dis();
    void wave_ch_dev_chg();
    void wave_autosave_write();
    void wave_save_now_write();

    // Whether the detector was told to stream and has not acknowledged a
    // stop (the button shows "Stop").
    bool wave_running() const { return wave_running_; }
    // Stop requests acknowledged since the core was made.
    std::uint64_t stops_acknowledged = 0;
    // Autosave on or off; read when the history wraps.
    bool autosave = false;
    // Y scale of the plot in tenths.
    int y_scale = 10;
    // Autosave snapshots that could not be written.
    std::uint64_t autosave_lost = 0;
    // The date that names the day folder of a waveform file write; the
    // local date unless replaced (tests move it past midnight).
    std::function<QDate()> wave_clock = [] { return QDate::currentDate(); };
    // Where the waveform files go when no day folder can be made in the
    // base directory (told once in the event log); empty: nowhere else.
    QString wave_fallback_dir = default_wave_fallback_dir();

    // ---- log: event frames -------------------------------------------------
    // Adds the log line of the current stream frame when it is an event.
    void event_log_frame();
    // Clears the log once it holds more than its limit of lines.
    void event_log_limit();
    // The log clear click.
    void event_log_clear();
    int log_lines() const { return log_lines_; }
    // The time stamp of a log line: the local time unless replaced.
    std::function<QDateTime()> log_clock = [] { return QDateTime::currentDateTime(); };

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
    // The command a waiting slot belongs to.
    Command slot_command(int slot) const;
    // Opens `name` for the port watch; true when connected.
    bool reconnect_to(const std::string& name);
    // The user took the connection in hand: no more watching.
    void stop_watching();
    QString time_stamp() const;
    // The loop-pair panel's values, or empty after the box of an invalid edit.
    std::optional<LoopPairs> loop_pairs_to_write();
    // True when nothing differs or the user said Yes.
    bool confirm_changes(const std::vector<FieldChange>& changes);
    void set_wave_running(bool running);
    void set_channels_enabled(bool enabled);
    void show_rx_count();
    void log_line(const QString& line);

    // Starts an idle timer, in step with the other one if that runs.
    void wake(QTimer* t);

    bool wave_running_ = false;
    // Waveform-timer ticks since a stop was acknowledged while sample frames
    // still come in; -1 when no stop is that recent. Frames that were on
    // their way when the detector stopped are stored, but the monitor stays
    // stopped.
    int ticks_since_stop_ = -1;
    // The port as it was when connected: what the watch looks for.
    PortId connected_port_;
    bool timers_by_hand_ = false;
    // What the view shows now: a call that would change nothing is left out.
    bool channels_enabled_shown_ = true;
    int channel_mask_shown_ = -1;
    std::int64_t rx_shown_ = -1;
    int pages_shown_ = 0;
    int log_lines_ = 0;
    bool autosave_box_open_ = false;
    // Autosave snapshots lost while its error box was open, not yet logged.
    std::uint64_t autosave_lost_unshown_ = 0;
    // Buffer of the autosave line, kept between snapshots.
    std::string wave_autosave_line_;
    std::uint64_t rx_dropped_ = 0;
    // The last answers decoded, for the outcome of their command.
    LoopPairs pairs_read_{};
    GeneralParams general_read_{};
    LoopFrequencies frequencies_{};
};
