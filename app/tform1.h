// The client's one window: every control, the plot's sweep and Y scale, and
// the session core behind them. Handlers are thin forwards to the core; what
// the core shows comes back through SessionView.
//
// Controls and handlers are public so that tests can drive the window the
// way a user would, without a person in front of it.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/count_label.h"
#include "app/loop_check_tab.h"
#include "app/dialogs.h"
#include "app/event_log_edit.h"
#include "device/param_fields.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "present/presenter.h"
#include "present/session_view.h"
#include "session/client_core.h"
#include "wave/plot.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTimer;
class PlotView;

inline constexpr const char* kAppTitle = "Quorvel Loop Detector Configuration Management Client V1.0";
// How long closing the window waits for a streaming detector to acknowledge
// the stop request.
inline constexpr int kCloseStopBoundMs = 300;

class QTimer;

class TForm1 : public QWidget, public SessionView {
    Q_OBJECT

public:
    // The window uses `port` and `dialogs` for its whole life; both must
    // outlive it.
    TForm1(SerialPort* port, Dialogs* dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // The session: the state and logic behind the controls; the presenter
    // shows what it tells on this window.
    ClientCore core;
    Presenter presenter;
    Dialogs* dialogs;

    // ---- window life ---------------------------------------------------
    void FormCreate();
    void FormShow();
    // The port list afresh, its first port selected (start, and the
    // refresh click).
    void select_first_port();

    // ---- serial settings panel ------------------------------------------
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    CountLabel* Panel2 = nullptr;
    CountLabel* Panel3 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    // Under the connection button: why the port was lost, while it is.
    QLabel* LabelPortNote = nullptr;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    // "Loop Check": the detector's loops against the survey's history.
    LoopCheckTab* TabSheet4 = nullptr;

    // The session's two 100 ms timers.
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // ---- link: connection and frames -------------------------------------
    // Where the port selector takes its list from: the ports present, or a
    // list a test puts in.
    std::function<QStringList()> port_names = serial_port_names;
    void refresh_port_list();
    // Network ports (rfc2217://, tcp://) connected to in this run: the list
    // offers them after the ports present, until the program ends.
    QStringList network_ports_used;
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void ComboBox1Change();
    void ComboBox2Change();
    void Label1Click();
    void Label1MouseMove();
    void Label1MouseLeave();
    // One received byte (the port hands its data to the session directly).

    // ---- device: transactions and parameter pages -----------------------
    QFrame* Panel4 = nullptr;
    std::array<QGroupBox*, 4> loop_groups{};
    QComboBox* ComboBox3 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QComboBox* ComboBox13 = nullptr;
    QComboBox* ComboBox14 = nullptr;
    QComboBox* ComboBox15 = nullptr;
    QComboBox* ComboBox16 = nullptr;
    QComboBox* ComboBox17 = nullptr;
    QComboBox* ComboBox18 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLineEdit* Edit11 = nullptr;
    QLineEdit* Edit12 = nullptr;
    QLineEdit* Edit13 = nullptr;
    QLineEdit* Edit14 = nullptr;
    QLineEdit* Edit15 = nullptr;
    QLineEdit* Edit16 = nullptr;
    QLineEdit* Edit17 = nullptr;
    QLineEdit* Edit18 = nullptr;
    QLineEdit* Edit19 = nullptr;
    QPushButton* BitBtn7 = nullptr;
    QPushButton* BitBtn8 = nullptr;

    QFrame* Panel6 = nullptr;
    QGroupBox* GroupOutputDelay = nullptr;
    QGroupBox* GroupInterference = nullptr;
    QGroupBox* GroupOutputSetting = nullptr;
    QGroupBox* GroupPresence = nullptr;
    QGroupBox* GroupOther = nullptr;
    QGroupBox* GroupLoopMode = nullptr;
    QGroupBox* GroupRs485 = nullptr;
    QComboBox* ComboBox5 = nullptr;
    QComboBox* ComboBox7 = nullptr;
    QComboBox* ComboBox8 = nullptr;
    QComboBox* ComboBox9 = nullptr;
    QComboBox* ComboBox10 = nullptr;
    QComboBox* ComboBox11 = nullptr;
    QComboBox* ComboBox12 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QRadioButton* RadioButton6 = nullptr;
    QRadioButton* RadioButton7 = nullptr;
    QRadioButton* RadioButton8 = nullptr;
    QCheckBox* CheckBox12 = nullptr;
    QPushButton* BitBtn13 = nullptr;
    QPushButton* BitBtn14 = nullptr;

    QFrame* Panel7 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn6 = nullptr;

    void BitBtn5Click();
    void BitBtn6Click();
    void BitBtn7Click();
    void BitBtn8Click();
    void BitBtn13Click();
    void BitBtn14Click();
    void RadioButton7Change();
    void RadioButton8Change();
    void fill_loop_pair_selectors();
    void fill_general_selectors();
    void Timer1Timer() { core.Timer1Timer(); }
    // Loop-pair controls, pair L1+L2 first; edits in the order front length,
    // rear length, loop distance, speeding threshold within each pair.
    std::array<QComboBox*, 4> loop_direction_lists() const;
    std::array<QComboBox*, 4> loop_lane_lists() const;
    std::array<QLineEdit*, 16> loop_edits() const;
    // Panel4 and CheckBox12 follow the "Dual loops " button.
    void apply_loop_mode();
    // The general panel's controls, one entry per field of the general
    // field table, in its order: a list, the two buttons of a choice, or a
    // tick box. `user_set` is false for a field shown but never the user's
    // to change (RS485): its value is the one the panel last showed.
    struct GeneralControl {
        QComboBox* list = nullptr;
        QRadioButton* off = nullptr;
        QRadioButton* on = nullptr;
        QCheckBox* tick = nullptr;
        bool user_set = true;
    };
    std::array<GeneralControl, kGeneralFieldTable.size()> general_controls() const;

    // ---- wave: capture, plot, files ----------------------------------------
    QFrame* Panel5 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox10 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    // Colour swatches of channels 1 to 8, in channel order.
    QFrame* Panel9 = nullptr;
    QFrame* Panel10 = nullptr;
    QFrame* Panel11 = nullptr;
    QFrame* Panel12 = nullptr;
    QFrame* Panel8 = nullptr;
    QFrame* Panel13 = nullptr;
    QFrame* Panel14 = nullptr;
    QFrame* Panel15 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QComboBox* ComboBox6 = nullptr;
    QPushButton* BitBtn15 = nullptr;
    QPushButton* BitBtn12 = nullptr;
    PlotView* Image1 = nullptr;
    QImage image1_canvas;  // what Image1 shows
    // The sweep over image1_canvas (its size and the live column), and the
    // Y scale in tenths: the window's, not the session's.
    PlotState plot;
    int y_scale = 10;
    QSlider* TrackBar1 = nullptr;
    QLabel* Label13 = nullptr;

    // Channel boxes in channel order (channel 1 first).
    std::array<QCheckBox*, 8> channel_boxes() const;

    // Draws the samples of the live sweep not drawn yet (all of them with
    // one painter) and sends them to the screen. Samples are drawn once per
    // hand-over, and not at all while the plot is hidden: the sweep is
    // drawn from the store when the plot is shown again.
    void ShowData();
    const PlotSweep& plot_sweep() const { return sweep_; }
    void PreviewData();
    void wave_plot_clear();
    void wave_plot_frame();
    void TrackBar1Change();
    void TrackBar1MouseWheelDown();
    void TrackBar1MouseWheelUp();
    void Image1MouseDown(int x, int y);
    void Image1MouseUp();
    void BitBtn12Click();
    void BitBtn15Click();
    void Timer2Timer() { core.Timer2Timer(); }
    void fill_y_scale_selector();
    // The selector's text is the session's Y scale.
    void ComboBox6Change();
    // Sets TrackBar1's page count without redrawing the history.
    void wave_slider_max(int max);
    // Repaints the image after a drawing; an empty rect means all of it.
    // The screen is refreshed at most about 50 times a second, and not at
    // all while the plot is hidden.
    void wave_plot_refresh(const QRect& r = QRect());
    void wave_plot_refresh(const QRegion& area);

    // ---- log: event frames -------------------------------------------------
    EventLogEdit* Memo1 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    void BitBtn4Click();

    // ---- what the session shows -----------------------------------------------
    void error_box(const QString& text) override;
    void message_box(const QString& text) override;
    bool question_box(const QString& text) override;
    void show_text(ShownText which, const QString& text) override;
    void show_connected(bool connected) override;
    void show_port_note(const PortNote& note) override;
    // The note as the label under the connect button can show it.
    QString fitted_note(const PortNote& note) const;
    void fit_note_font();
    // The start of the port's name in the box, the whole in its tooltip.
    void show_port_start();
    // A network port that connected is offered in the port list from then on.
    void remember_network_port();
    void show_port_name(const QString& name) override;
    void show_channels_enabled(bool enabled) override;
    void show_channel_mask(std::uint8_t mask) override;
    // The channels ticked (bit 0 = channel 1).
    std::uint8_t channel_selection() const;
    void wave_restart() override;
    void wave_column(const SampleRecord& latest) override;
    void wave_burst_end() override;
    void wave_pages(int max) override;
    void log_append(const QString& line) override;
    void log_clear() override;
    // What the parameter panels hold.
    LoopPairInput loop_pair_input() const;
    void show_loop_pairs(const LoopPairs& pairs) override;
    void loop_edit_rejected(int index) override;
    GeneralParams general_input() const;
    void show_general(const GeneralParams& p) override;

protected:
    void showEvent(QShowEvent* e) override;
    // A detector left streaming is told to stop before the window goes.
    void closeEvent(QCloseEvent* e) override;

private:
    void build_layout();
    void flush_plot();
    // The samples of the live sweep that came in and are not drawn yet.
    PlotSweep sweep_;
    bool shown_once_ = false;
    // A plot refresh was asked of Qt and has not been painted yet.
    bool plot_paint_pending_ = false;
    // Screen refresh of the plot, held back to the frame rate.
    QTimer* plot_flush_timer_ = nullptr;
    QElapsedTimer since_flush_;
    QRegion plot_dirty_;
    // The general parameters the panel last showed (its start values before
    // any read): what a write sends for a field the user cannot set.
    GeneralParams general_shown_;
};
