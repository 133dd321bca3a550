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
#include "device/param_set.h"
#include "session/param_pages.h"
#include "text/numbers.h"

namespace {

// Items run from `first` to `last` without gaps, so a value's index is its distance from `first`:
// in a list from 1, value 3 sits at index 2. `selected` must lie in the range, or no item ends up
// selected.
void fill_numbers(QComboBox* box, int first, int last, int selected) {
    box->clear();
    for (int v = first; v <= last; ++v) box->addItem(QString::number(v));
    box->setCurrentIndex(selected - first);
}

// Hands over both the position and the text; with nothing selected these are -1 and an empty
// string.
int selected_value(const QComboBox* box, const ListRange& r) {
    return list_value(box->currentIndex(), box->currentText().toStdString(), r);
}

void select_value(QComboBox* box, const ListRange& r, int v) { box->setCurrentIndex(list_index(r, v)); }

// Selects `on` and clears `off`; works whether or not the two buttons are
// exclusive to each other.
void select_radio(QRadioButton* on, QRadioButton* off) {
    // In an exclusive pair this call already clears `off` and the next one changes nothing; in a
    // pair that is not exclusive the next one does the clearing.
    on->setChecked(true);
    off->setChecked(false);
}

}  // namespace

// ---- buttons of the parameter tab -------------------------------------------

void TForm1::BitBtn5Click() { core.query_version(); }
void TForm1::BitBtn6Click() { core.query_loop_info(); }
void TForm1::BitBtn7Click() { core.read_loop_pairs(); }
// The form is read at the click, so the session gets the lists and edits as they stand then.
void TForm1::BitBtn8Click() { core.write_loop_pairs(loop_pair_input()); }
void TForm1::BitBtn13Click() { core.read_general(); }
void TForm1::BitBtn14Click() { core.write_general(general_input()); }

// Both handlers compute the result from the "Dual loops " button itself, so
// the order in which the two toggles are delivered does not matter.
void TForm1::RadioButton7Change() { apply_loop_mode(); }
void TForm1::RadioButton8Change() { apply_loop_mode(); }

// Disabling Panel4 also disables its query and write buttons, so loop pairs can be neither read
// nor written from here in single-loop mode. CheckBox12 keeps its tick while disabled, and
// general_input still reads it.
void TForm1::apply_loop_mode() {
    const bool dual = RadioButton8->isChecked();
    Panel4->setEnabled(dual);
    CheckBox12->setEnabled(dual);
}

// ---- selectors --------------------------------------------------------------

std::array<QComboBox*, 4> TForm1::loop_direction_lists() const {
    // Position is the pair number, though the control numbers jump from 3 to 13. Filling, reading
    // and showing all index by it, so a changed order would mix up pairs.
    return {ComboBox3, ComboBox13, ComboBox15, ComboBox17};
}

std::array<QComboBox*, 4> TForm1::loop_lane_lists() const { return {ComboBox4, ComboBox14, ComboBox16, ComboBox18}; }

// An edit's index is 4 * pair + field, both from 0: Edit12 is index 8, the front length of L5+L6.
std::array<QLineEdit*, 16> TForm1::loop_edits() const {
    return {Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11,
            Edit12, Edit13, Edit14, Edit15, Edit16, Edit17, Edit18, Edit19};
}

// Fills the lists only; the edits get their start texts in build_layout. Must run before
// show_loop_pairs, which selects by index and needs the items in place.
void TForm1::fill_loop_pair_selectors() {
    const LoopPairs start = loop_pairs_at_start();
    const auto dirs = loop_direction_lists();
    const auto lanes = loop_lane_lists();
    for (std::size_t g = 0; g < dirs.size(); ++g) {
        fill_numbers(dirs[g], kDirectionRange.first, kDirectionRange.last, start[g].direction);
        fill_numbers(lanes[g], kLaneRange.first, kLaneRange.last, start[g].lane);
    }
}

std::array<TForm1::GeneralControl, kGeneralFieldTable.size()> TForm1::general_controls() const {
    using Id = GeneralFieldId;
    // Value-initialised, so pointers not set below stay null and `user_set` stays true for entries
    // that name only a list or a tick box.
    std::array<GeneralControl, kGeneralFieldTable.size()> c{};
    auto at = [&c](Id id) -> GeneralControl& { return c[static_cast<std::size_t>(id)]; };
    at(Id::output_delay).list = ComboBox7;
    at(Id::pulse_width).list = ComboBox8;
    at(Id::offset).list = ComboBox9;
    at(Id::range).list = ComboBox10;
    at(Id::amplitude).list = ComboBox11;
    at(Id::ratio).list = ComboBox12;
    // The members go in the order list, off, on, tick, user_set: the first button stands for value
    // 0, the second for 1.
    at(Id::output_setting) = {nullptr, RadioButton3, RadioButton4, nullptr, true};
    at(Id::presence_mode) = {nullptr, RadioButton5, RadioButton6, nullptr, true};
    at(Id::leave_interval).list = ComboBox5;
    at(Id::loop_mode) = {nullptr, RadioButton7, RadioButton8, nullptr, true};
    at(Id::speeding).tick = CheckBox12;
    // Its group is hidden: the detector's setting is kept as it was read.
    at(Id::rs485) = {nullptr, RadioButton1, RadioButton2, nullptr, false};
    return c;
}

void TForm1::fill_general_selectors() {
    const auto controls = general_controls();
    // Fields without a range have no list and are skipped; one with a range must have its list set
    // in general_controls, as the pointer is not checked.
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (const ListRange* r = kGeneralFieldTable[i].range)
            fill_numbers(controls[i].list, r->first, r->last, r->start);
}

// ---- what the session reads and shows ----------------------------------------

LoopPairInput TForm1::loop_pair_input() const {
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

// Goes through the same index-and-text form that loop_pair_input reads back.
void TForm1::show_loop_pairs(const LoopPairs& pairs) {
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

// `index` counts as in loop_edits, 0 to 15, and is not checked: 5 is Edit9, the rear length of
// L3+L4.
void TForm1::loop_edit_rejected(int index) {
    QLineEdit* edit = loop_edits()[static_cast<std::size_t>(index)];
    edit->clear();
    edit->setFocus();
}

void TForm1::show_general(const GeneralParams& p) {
    // Kept whole, so that general_input can later return the fields the user cannot set.
    general_shown_ = p;
    const auto controls = general_controls();
    for (const ParamValue& v : ParamSet::of(p).values()) {
        // Parameter ids count the loop-pair parameters first; taking those off gives the position
        // in the general table.
        const GeneralControl& c = controls[static_cast<std::size_t>(v.id.index() - kLoopParams)];
        switch (v.id.kind()) {
            case FieldKind::list: select_value(c.list, *v.id.general_field().range, v.value); break;
            case FieldKind::choice:
                if (v.value) select_radio(c.on, c.off);
                else select_radio(c.off, c.on);
                break;
            case FieldKind::tick: c.tick->setChecked(v.value != 0); break;
            case FieldKind::edit: break;
        }
    }
    // Needed even though the radio buttons' toggles call it too: when the shown mode equals the
    // current one, no toggle is signalled.
    apply_loop_mode();
}

GeneralParams TForm1::general_input() const {
    ParamSet set;
    const auto controls = general_controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const GeneralControl& c = controls[i];
        // Left out of the set, so the value last shown survives the apply below.
        if (!c.user_set) continue;
        const ParamId id = ParamId::general(static_cast<GeneralFieldId>(i));
        switch (id.kind()) {
            case FieldKind::list: set.set({id, selected_value(c.list, *id.general_field().range)}); break;
            // With neither button checked the choice reads as its second.
            case FieldKind::choice: set.set({id, c.off->isChecked() ? 0 : 1}); break;
            case FieldKind::tick: set.set({id, c.tick->isChecked() ? 1 : 0}); break;
            case FieldKind::edit: break;
        }
    }
    // The last shown values are the base and the panel's are laid over them: an RS485 setting read
    // as 0 is written back as 0, whatever its hidden buttons say.
    GeneralParams p = general_shown_;
    set.apply(p);
    return p;
}
