// Command transactions and the parameter and query pages of the window.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/tform1.h"
#include "device/general_params.h"
#include "device/loop_params.h"
#include "device/param_block.h"
#include "device/queries.h"

namespace {

constexpr std::uint8_t kQueryPayload[1] = {0x00};

void fill_numbers(QComboBox* box, int first, int last, int selected) {
    box->clear();
    for (int v = first; v <= last; ++v) box->addItem(QString::number(v));
    box->setCurrentIndex(selected - first);
}

// The number a list shows; `fallback` when nothing is selected.
int list_value(const QComboBox* box, int fallback) {
    if (box->currentIndex() < 0) return fallback;
    return parse_decimal_int(box->currentText().toStdString()).value_or(fallback);
}

int list_value(const QComboBox* box, const ListRange& r) {
    const int v = list_value(box, r.start);
    return r.contains(v) ? v : r.start;
}

void select_value(QComboBox* box, const ListRange& r, int v) { box->setCurrentIndex(r.index_of(v)); }

// Selects `on` and clears `off`; works whether or not the two buttons are
// exclusive to each other.
void select_radio(QRadioButton* on, QRadioButton* off) {
    on->setChecked(true);
    off->setChecked(false);
}

}  // namespace

// ---- buttons of the parameter tab -------------------------------------------

void TForm1::BitBtn5Click() { vds_all_cmd_handle(cmd_get_version); }
void TForm1::BitBtn6Click() { vds_all_cmd_handle(cmd_get_loop_info); }
void TForm1::BitBtn7Click() { vds_all_cmd_handle(cmd_get_dual_loop_param); }
void TForm1::BitBtn8Click() { vds_all_cmd_handle(cmd_set_dual_loop_param); }
void TForm1::BitBtn13Click() { vds_all_cmd_handle(cmd_get_others_param); }
void TForm1::BitBtn14Click() { vds_all_cmd_handle(cmd_set_others_param); }

// Both handlers compute the result from the "Dual loops " button itself, so
// the order in which the two toggles are delivered does not matter.
void TForm1::RadioButton7Change() { apply_loop_mode(); }
void TForm1::RadioButton8Change() { apply_loop_mode(); }

void TForm1::apply_loop_mode() {
    const bool dual = RadioButton8->isChecked();
    Panel4->setEnabled(dual);
    CheckBox12->setEnabled(dual);
}

// ---- selectors --------------------------------------------------------------

std::array<QComboBox*, 4> TForm1::loop_direction_lists() const {
    return {ComboBox3, ComboBox13, ComboBox15, ComboBox17};
}

std::array<QComboBox*, 4> TForm1::loop_lane_lists() const { return {ComboBox4, ComboBox14, ComboBox16, ComboBox18}; }

std::array<QLineEdit*, 16> TForm1::loop_edits() const {
    return {Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11,
            Edit12, Edit13, Edit14, Edit15, Edit16, Edit17, Edit18, Edit19};
}

void TForm1::fill_loop_pair_selectors() {
    const LoopPairs start = loop_pairs_at_start();
    const auto dirs = loop_direction_lists();
    const auto lanes = loop_lane_lists();
    for (std::size_t g = 0; g < dirs.size(); ++g) {
        fill_numbers(dirs[g], 1, 4, start[g].direction);
        fill_numbers(lanes[g], 1, 8, start[g].lane);
    }
}

void TForm1::fill_general_selectors() {
    const struct {
        QComboBox* box;
        const ListRange& range;
    } lists[] = {
        {ComboBox5, kLeaveIntervalRange}, {ComboBox7, kOutputDelayRange}, {ComboBox8, kPulseWidthRange},
        {ComboBox9, kOffsetRange},        {ComboBox10, kRangeRange},      {ComboBox11, kAmplitudeRange},
        {ComboBox12, kRatioRange},
    };
    for (const auto& l : lists) fill_numbers(l.box, l.range.first, l.range.last, l.range.start);
}

// ---- transactions -----------------------------------------------------------

void TForm1::begin_request(int slot) {
    cmd_state_arm(st.cmd_state, slot);
    st.cmd_rx.reset();
}

void TForm1::send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    begin_request(slot);
    uart_send_frame(code, payload, n);
}

void TForm1::vds_all_cmd_handle(std::uint8_t user_cmd) {
    if (!st.connected) {
        dialogs->error_box(QStringLiteral("Serial port is not connected yet\r\n\r\nCommand execution failed!"));
        return;
    }
    if (st.wave_active) {
        dialogs->message_box(QStringLiteral("Command cannot be executed while waveform output is active!"));
        return;
    }
    begin_request(slot_version);
    st.pending_cmd = user_cmd;
    uart_send_frame(cmd_get_version, kQueryPayload, sizeof kQueryPayload);
}

void TForm1::Uart_cmd_handle() {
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

void TForm1::Timer1Timer() {
    Panel2->setText(QStringLiteral("Rx: %1").arg(st.rx_count));
    if (st.wave_active) wave_ch_dev_chg();

    // Every slot is reset inside cmd_state_visit before its box opens: the
    // box is modal and this poll runs again while it is open.
    for (const int slot : kPolledSlots) {
        const SlotVisit v = cmd_state_visit(st.cmd_state, slot);
        if (v.outcome == SlotOutcome::timed_out) {
            dialogs->message_box(QStringLiteral("Serial port response timeout!"));
            continue;
        }
        if (v.outcome != SlotOutcome::completed) continue;

        switch (slot) {
        case slot_set_dual_loop_param:
        case slot_set_others_param:
            if (v.reply == 1)
                dialogs->message_box(QStringLiteral("Parameter setting successful!"));
            else if (v.reply == ack_verify_error)
                dialogs->message_box(QStringLiteral("Data verification error, parameter setting failed!"));
            else
                dialogs->message_box(QStringLiteral("Write FLASH error, parameter setting failed!"));
            break;
        case slot_get_dual_loop_param:
        case slot_get_others_param:
            dialogs->message_box(
                QStringLiteral("Current parameters successfully obtained, please set new parameters!"));
            break;
        case slot_version:
            finish_version_check();
            break;
        case slot_wave_start:
            wave_sel_param_dis();
            wave_slider_max(0);
            BitBtn12->setText(QStringLiteral("Stop"));
            break;
        case slot_wave_stop:
            wave_sel_param_en();
            BitBtn12->setText(QStringLiteral("Start"));
            break;
        default:  // slot_get_loop_info: the lines are already shown
            break;
        }
    }
}

void TForm1::finish_version_check() {
    if (!version_is_compatible(st.device_version)) {
        if (st.pending_cmd == cmd_get_version)
            show_device_version();
        else
            dialogs->message_box(QStringLiteral("Please use the correct client software!"));
        return;
    }
    switch (st.pending_cmd) {
    case cmd_get_version: show_device_version(); break;
    case cmd_get_dual_loop_param: get_dual_loop_param_handle(); break;
    case cmd_set_dual_loop_param: set_dual_loop_param_handle(); break;
    case cmd_get_others_param: get_others_param_handle(); break;
    case cmd_set_others_param: set_others_param_handle(); break;
    case cmd_get_loop_info: get_loop_info_handle(); break;
    default: break;
    }
}

// ---- version and loop frequencies --------------------------------------------

void TForm1::show_device_version() { Memo2->setPlainText(QString::fromStdString(version_text(st.device_version))); }

void TForm1::get_loop_info_handle() {
    send_request(slot_get_loop_info, cmd_get_loop_info, kQueryPayload, sizeof kQueryPayload);
}

void TForm1::decode_loop_info(const std::uint8_t* payload) {
    const auto lines = loop_info_lines(payload);
    Memo2->setPlainText(QString::fromStdString(lines[0] + "\n" + lines[1]));
}

// ---- loop-pair parameters -------------------------------------------------------

void TForm1::get_dual_loop_param_handle() {
    send_request(slot_get_dual_loop_param, cmd_get_dual_loop_param, kQueryPayload, sizeof kQueryPayload);
}

void TForm1::decode_dual_loop_param(const std::uint8_t* payload) {
    const LoopPairs pairs = loop_pairs_from_answer(payload);
    const auto dirs = loop_direction_lists();
    const auto lanes = loop_lane_lists();
    const auto edits = loop_edits();
    for (std::size_t g = 0; g < pairs.size(); ++g) {
        dirs[g]->setCurrentIndex(pairs[g].direction - 1);
        lanes[g]->setCurrentIndex(pairs[g].lane - 1);
        for (std::size_t f = 0; f < kLoopFields; ++f)
            edits[g * kLoopFields + f]->setText(QString::number(pairs[g].values[f]));
    }
}

void TForm1::set_dual_loop_param_handle() {
    const LoopPairs start = loop_pairs_at_start();
    const auto dirs = loop_direction_lists();
    const auto lanes = loop_lane_lists();
    const auto edits = loop_edits();
    LoopPairs pairs{};
    for (std::size_t g = 0; g < pairs.size(); ++g) {
        // The lists hold fixed items; the range check only guards the packing.
        const int dir = list_value(dirs[g], start[g].direction);
        const int lane = list_value(lanes[g], start[g].lane);
        pairs[g].direction = dir >= 1 && dir <= 4 ? dir : start[g].direction;
        pairs[g].lane = lane >= 1 && lane <= 8 ? lane : start[g].lane;
        for (std::size_t f = 0; f < kLoopFields; ++f) {
            QLineEdit* edit = edits[g * kLoopFields + f];
            const auto v = loop_edit_value(edit->text().toStdString());
            if (!v) {
                dialogs->error_box(QString::fromStdString(loop_edit_message(static_cast<int>(g), static_cast<int>(f))));
                edit->clear();
                edit->setFocus();
                return;
            }
            pairs[g].values[f] = *v;
        }
    }
    const auto payload = dual_loop_write_payload(pairs);
    send_request(slot_set_dual_loop_param, cmd_set_dual_loop_param, payload.data(), payload.size());
}

// ---- general parameters -----------------------------------------------------------

void TForm1::get_others_param_handle() {
    send_request(slot_get_others_param, cmd_get_others_param, kQueryPayload, sizeof kQueryPayload);
}

void TForm1::decode_others_param(const std::uint8_t* payload) {
    const GeneralParams p = general_from_answer(payload);
    CheckBox12->setChecked(p.speeding);
    if (p.contact_nc)
        select_radio(RadioButton4, RadioButton3);
    else
        select_radio(RadioButton3, RadioButton4);
    select_value(ComboBox7, kOutputDelayRange, p.output_delay);
    if (p.rs485)
        select_radio(RadioButton2, RadioButton1);
    else
        select_radio(RadioButton1, RadioButton2);
    select_value(ComboBox9, kOffsetRange, p.offset);
    if (p.dual_loops)
        select_radio(RadioButton8, RadioButton7);
    else
        select_radio(RadioButton7, RadioButton8);
    Panel4->setEnabled(p.dual_loops);
    CheckBox12->setEnabled(p.dual_loops);
    select_value(ComboBox8, kPulseWidthRange, p.pulse_width);
    if (p.combinational)
        select_radio(RadioButton6, RadioButton5);
    else
        select_radio(RadioButton5, RadioButton6);
    select_value(ComboBox5, kLeaveIntervalRange, p.leave_interval);
    select_value(ComboBox10, kRangeRange, p.range);
    select_value(ComboBox11, kAmplitudeRange, p.amplitude);
    select_value(ComboBox12, kRatioRange, p.ratio);
}

void TForm1::set_others_param_handle() {
    GeneralParams p;
    p.speeding = CheckBox12->isChecked();
    p.contact_nc = !RadioButton3->isChecked();
    p.output_delay = list_value(ComboBox7, kOutputDelayRange);
    p.rs485 = !RadioButton1->isChecked();
    p.offset = list_value(ComboBox9, kOffsetRange);
    p.dual_loops = !RadioButton7->isChecked();
    p.pulse_width = list_value(ComboBox8, kPulseWidthRange);
    p.combinational = !RadioButton5->isChecked();
    p.leave_interval = list_value(ComboBox5, kLeaveIntervalRange);
    p.range = list_value(ComboBox10, kRangeRange);
    p.amplitude = list_value(ComboBox11, kAmplitudeRange);
    p.ratio = list_value(ComboBox12, kRatioRange);
    const auto payload = others_write_payload(p);
    send_request(slot_set_others_param, cmd_set_others_param, payload.data(), payload.size());
}
