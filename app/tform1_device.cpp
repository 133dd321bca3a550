// Command transactions and the parameter and query pages of the window.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/tform1.h"
#include "device/general_params.h"
#include "device/loop_params.h"
#include "device/param_block.h"
#include "session/param_pages.h"
#include "text/numbers.h"

namespace {

// Item i stands for the value first + i, so the index to select is the distance from first: with 5
// to 10 and selected 7, index 2. The selected value must lie within the range for an item to be
// chosen. Clearing first lets a list be filled again without doubled items.
void fill_numbers(QComboBox* box, int first, int last, int selected) {
    box->clear();
    for (int v = first; v <= last; ++v) box->addItem(QString::number(v));
    box->setCurrentIndex(selected - first);
}

// Hands over both the index and the shown text, from which list_value works out the number. The
// range must be the one the box was filled from, or the index would stand for another value.
int selected_value(const QComboBox* box, const ListRange& r) {
    return list_value(box->currentIndex(), box->currentText().toStdString(), r);
}

// The opposite way to selected_value, under the same condition on the range.
void select_value(QComboBox* box, const ListRange& r, int v) { box->setCurrentIndex(list_index(r, v)); }

// Selects `on` and clears `off`; works whether or not the two buttons are
// exclusive to each other.
void select_radio(QRadioButton* on, QRadioButton* off) {
    // In an exclusive pair this call already clears the other button and the next one changes
    // nothing; in a pair that is not exclusive the next call does the clearing.
    on->setChecked(true);
    off->setChecked(false);
}

}  // namespace

// ---- buttons of the parameter tab -------------------------------------------

void TForm1::BitBtn5Click() { core.query_version(); }
void TForm1::BitBtn6Click() { core.query_loop_info(); }
void TForm1::BitBtn7Click() { core.read_loop_pairs(); }
// The controls are read at the moment of the click. An edit the session refuses comes back through
// loop_edit_rejected.
void TForm1::BitBtn8Click() { core.write_loop_pairs(loop_pair_input()); }
void TForm1::BitBtn13Click() { core.read_general(); }
void TForm1::BitBtn14Click() { core.write_general(general_input()); }

// Both handlers compute the result from the "Dual loops " button itself, so
// the order in which the two toggles are delivered does not matter.
void TForm1::RadioButton7Change() { apply_loop_mode(); }
void TForm1::RadioButton8Change() { apply_loop_mode(); }

// Disabling CheckBox12 leaves its tick as it was, and general_input reads that tick in either
// mode.
void TForm1::apply_loop_mode() {
    const bool dual = RadioButton8->isChecked();
    Panel4->setEnabled(dual);
    CheckBox12->setEnabled(dual);
}

// ---- selectors --------------------------------------------------------------

std::array<QComboBox*, 4> TForm1::loop_direction_lists() const {
    // Position g is the same loop pair here and in loop_lane_lists: ComboBox3 goes with ComboBox4,
    // ComboBox13 with ComboBox14. The loops below use one index for both, so the two orders must
    // change together.
    return {ComboBox3, ComboBox13, ComboBox15, ComboBox17};
}

std::array<QComboBox*, 4> TForm1::loop_lane_lists() const { return {ComboBox4, ComboBox14, ComboBox16, ComboBox18}; }

// Four edits for each pair, so an edit's position is 4 * pair + field, both from 0. Position 6 is
// Edit10: second pair, third field, its loop distance. Reading, showing and rejecting all rely on
// this order.
std::array<QLineEdit*, 16> TForm1::loop_edits() const {
    return {Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11,
            Edit12, Edit13, Edit14, Edit15, Edit16, Edit17, Edit18, Edit19};
}

// Fills the direction and lane lists only; the sixteen edits are left as they are.
void TForm1::fill_loop_pair_selectors() {
    const LoopPairs start = loop_pairs_at_start();
    const auto dirs = loop_direction_lists();
    const auto lanes = loop_lane_lists();
    for (std::size_t g = 0; g < dirs.size(); ++g) {
        fill_numbers(dirs[g], kDirectionRange.first, kDirectionRange.last, start[g].direction);
        fill_numbers(lanes[g], kLaneRange.first, kLaneRange.last, start[g].lane);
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
    // Unlike the loop pairs, whose starting values come from loop_pairs_at_start, each range here
    // carries its own start value.
    for (const auto& l : lists) fill_numbers(l.box, l.range.first, l.range.last, l.range.start);
}

// ---- what the session reads and shows ----------------------------------------

LoopPairInput TForm1::loop_pair_input() const {
    // Collects raw indexes and texts without checking them. A list with nothing selected gives
    // index -1, and an empty edit gives an empty string.
    LoopPairInput in;
    const auto dirs = loop_direction_lists();
    const auto lanes = loop_lane_lists();
    const auto edits = loop_edits();
    for (std::size_t g = 0; g < dirs.size(); ++g) {
        in.direction_index[g] = dirs[g]->currentIndex();
        in.lane_index[g] = lanes[g]->currentIndex();
    }
    for (std::size_t i = 0; i < edits.size(); ++i) in.edits[i] = edits[i]->text().toStdString();
    return in;
}

void TForm1::show_loop_pairs(const LoopPairs& pairs) {
    // The values are first turned into the same structure that loop_pair_input fills, so both
    // directions use the same positions for each control.
    const LoopPairInput in = loop_pair_form(pairs);
    const auto dirs = loop_direction_lists();
    const auto lanes = loop_lane_lists();
    const auto edits = loop_edits();
    for (std::size_t g = 0; g < dirs.size(); ++g) {
        dirs[g]->setCurrentIndex(in.direction_index[g]);
        lanes[g]->setCurrentIndex(in.lane_index[g]);
    }
    for (std::size_t i = 0; i < edits.size(); ++i) edits[i]->setText(QString::fromStdString(in.edits[i]));
}

void TForm1::loop_edit_rejected(int index) {
    // The index must be 0 to 15, as the array access does not check it. The array is a temporary,
    // but the pointer copied from it stays valid because the window's edit is not part of it.
    QLineEdit* edit = loop_edits()[static_cast<std::size_t>(index)];
    edit->clear();
    edit->setFocus();
}

void TForm1::show_general(const GeneralParams& p) {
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
    // Called directly because setChecked signals only a change: when the mode shown is already the
    // right one, no handler would run. It must follow the radio buttons, since it reads
    // RadioButton8.
    apply_loop_mode();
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

GeneralParams TForm1::general_input() const {
    GeneralParams p;
    p.speeding = CheckBox12->isChecked();
    // Each two-way setting is read as "the button for false is not ticked", so a pair with neither
    // button ticked reads as true. show_general leaves exactly one ticked, which makes the values
    // it showed read back unchanged.
    p.contact_nc = !RadioButton3->isChecked();
    p.output_delay = selected_value(ComboBox7, kOutputDelayRange);
    p.rs485 = !RadioButton1->isChecked();
    p.offset = selected_value(ComboBox9, kOffsetRange);
    // This reads RadioButton7 while apply_loop_mode reads RadioButton8; the two agree as long as
    // exactly one of them is ticked.
    p.dual_loops = !RadioButton7->isChecked();
    p.pulse_width = selected_value(ComboBox8, kPulseWidthRange);
    p.combinational = !RadioButton5->isChecked();
    p.leave_interval = selected_value(ComboBox5, kLeaveIntervalRange);
    p.range = selected_value(ComboBox10, kRangeRange);
    p.amplitude = selected_value(ComboBox11, kAmplitudeRange);
    p.ratio = selected_value(ComboBox12, kRatioRange);
    return p;
}
