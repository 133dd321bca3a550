// The client's one window. It owns the client state and every control, and
// binds the two: handlers call into link/, device/, wave/ and log/.
//
// Controls and handlers are public so that tests can drive the window the
// way a user would, without a person in front of it.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "app/dialogs.h"
#include "device/transactions.h"
#include "link/frame_codec.h"
#include "link/serial_port.h"
#include "wave/plot.h"
#include "wave/sample_store.h"
#include "wave/wave_file.h"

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

// Client state shared by the subsystems; lives as long as the window.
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

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The window uses `port` and `dialogs` for its whole life; both must
    // outlive it.
    TForm1(SerialPort* port, Dialogs* dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    ClientState st;
    SerialPort* Comm1;
    Dialogs* dialogs;

    // ---- window life ---------------------------------------------------
    void FormCreate();
    void FormShow();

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
    QLabel* Panel2 = nullptr;
    QLabel* Panel3 = nullptr;
    QPushButton* BitBtn3 = nullptr;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;

    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // ---- link: connection and frames -------------------------------------
    void refresh_port_list();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void ComboBox1Change();
    void ComboBox2Change();
    void Label1Click();
    void Label1MouseMove();
    void Label1MouseLeave();
    // One received byte: counted, then offered to both assemblers.
    void Comm1ReceiveData(std::uint8_t b);
    void Uart_receive_handle(std::uint8_t b);
    void uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n);
    // Shows " Disconnected" and clears the connected flag.
    void link_show_disconnected();
    // Stream frames completed by the stream-frame assembler since the window
    // was created (whatever their type); lets tests check that no frame was
    // lost on the way from the line to the consumers.
    std::int64_t stream_frames_rx = 0;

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
    void vds_all_cmd_handle(std::uint8_t user_cmd);
    void send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n);
    void Uart_cmd_handle();
    void Timer1Timer();
    void show_device_version();
    void get_dual_loop_param_handle();
    void set_dual_loop_param_handle();
    void get_others_param_handle();
    void set_others_param_handle();
    void get_loop_info_handle();
    // Answer decoders, called by Uart_cmd_handle with the payload.
    void decode_dual_loop_param(const std::uint8_t* payload);
    void decode_others_param(const std::uint8_t* payload);
    void decode_loop_info(const std::uint8_t* payload);
    // Loop-pair controls, pair L1+L2 first; edits in the order front length,
    // rear length, loop distance, speeding threshold within each pair.
    std::array<QComboBox*, 4> loop_direction_lists() const;
    std::array<QComboBox*, 4> loop_lane_lists() const;
    std::array<QLineEdit*, 16> loop_edits() const;
    // Arms a slot and drops any half-received answer; the frame goes next.
    void begin_request(int slot);
    // The version answer has come: compatibility test and second step.
    void finish_version_check();
    // Panel4 and CheckBox12 follow the "Dual loops " button.
    void apply_loop_mode();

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
    QSlider* TrackBar1 = nullptr;
    QLabel* Label13 = nullptr;

    // Channel boxes in channel order (channel 1 first).
    std::array<QCheckBox*, 8> channel_boxes() const;

    void vds_com_receive_handle();
    void ShowData();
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
    void Timer2Timer();
    void wave_sel_param_en();
    void wave_sel_param_dis();
    void wave_ch_dev_chg();
    void wave_autosave_write();
    // Buffer of the autosave line, kept between snapshots.
    std::string wave_autosave_line;
    void wave_save_now_write();
    void fill_y_scale_selector();

    // The date that names the day folder of a waveform file write; the
    // local date unless replaced (tests move it past midnight).
    std::function<QDate()> wave_clock = [] { return QDate::currentDate(); };
    // Sample handling of one stream frame of type 0xB2.
    void wave_sample_frame();
    // Sets TrackBar1's page count without redrawing the history.
    void wave_slider_max(int max);
    // Scale in tenths from the Y-scale selector's current text.
    int wave_y_scale() const;
    // Repaints the image after a drawing; an empty rect means all of it.
    void wave_plot_refresh(const QRect& r = QRect());
    // Shows a failed waveform file write.
    void wave_file_error(const std::string& err);

    // ---- log: event frames -------------------------------------------------
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    void BitBtn4Click();
    // Adds the log line of the current stream frame when it is an event.
    void event_log_frame();
    // Clears the log once it holds more than its limit of lines.
    void event_log_limit();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void build_layout();
    bool shown_once_ = false;
};
