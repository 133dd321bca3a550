// The detector's parameters as typed values: each one knows its field (from
// the table in param_fields.h), checks what it may hold, and has one JSON
// form, one text and one title. A set holds any of the fields (a whole
// block read from the detector, or the few a file names), and two sets are
// compared in one place, so the write question, loopctl and the survey
// agree on what changed and how it is written.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/param_fields.h"

inline constexpr int kLoopRows = static_cast<int>(kLoopFieldTable.size());
inline constexpr int kLoopParams = kLoopPairs * kLoopRows;
inline constexpr int kParams = kLoopParams + static_cast<int>(kGeneralFieldTable.size());

// A field by one number: the loop-pair rows pair by pair (L1+L2 first, rows
// in panel order), then the general fields in panel order. That is the
// order of both panels and of the write question.
class ParamId {
public:
    static constexpr ParamId loop(int pair, int row) { return ParamId(pair * kLoopRows + row); }
    static constexpr ParamId general(GeneralFieldId f) { return ParamId(kLoopParams + static_cast<int>(f)); }
    static constexpr ParamId at(int index) { return ParamId(index); }
    // "loop_pairs.L1+L2.lane_no", "general.offset"; none for any other.
    static std::optional<ParamId> from_path(std::string_view path);

    constexpr int index() const { return index_; }
    constexpr bool is_loop() const { return index_ < kLoopParams; }
    constexpr int pair() const { return index_ / kLoopRows; }  // loop fields
    constexpr int row() const { return index_ % kLoopRows; }   // loop fields
    const LoopField& loop_field() const { return kLoopFieldTable[static_cast<std::size_t>(row())]; }
    const GeneralField& general_field() const {
        return kGeneralFieldTable[static_cast<std::size_t>(index_ - kLoopParams)];
    }
    FieldKind kind() const { return is_loop() ? loop_field().kind : general_field().kind; }
    // Its JSON path.
    std::string path() const;
    // How the write question names it: "L1+L2 Front loop-len (dm)",
    // "Output Delay Time (x10ms)".
    std::string title() const;

    constexpr bool operator==(const ParamId&) const = default;

private:
    constexpr explicit ParamId(int index) : index_(index) {}
    int index_;
};

// Which values a field may hold: what the window lets a user write, or
// anything a detector's answer can read as (an edit may hold 0 there, and
// the panel shows it).
enum class ParamRules { write, read };

// One field's value. A two-state field holds 0 for its first state and 1 for
// its second (unticked/ticked, the first/second button).
struct ParamValue {
    ParamId id;
    int value;

    // In JSON: a number for lists and edits, the button's caption for a
    // choice, true or false for a tick.
    QJsonValue json() const;
    // That JSON value as compact text: 30, "NC", true.
    std::string json_text() const;
    // As its control names it: the number, the button's caption, "on"/"off".
    std::string text() const;

    // A JSON value checked against what the field's control could hold; on
    // failure nothing, with `error` saying what the field takes. An edit
    // takes a number or the text a user would type ("020" is 20).
    static std::optional<ParamValue> from_json(ParamId id, const QJsonValue& v, std::string& error,
                                               ParamRules rules = ParamRules::write);

    bool operator==(const ParamValue&) const = default;
};

class ParamSet {
public:
    ParamSet() = default;  // no field
    static ParamSet of(const LoopPairs& pairs);
    static ParamSet of(const GeneralParams& general);
    static ParamSet of(const LoopPairs& pairs, const GeneralParams& general);

    // The JSON form {"loop_pairs": {"L1+L2": {...}, ...}, "general": {...}}
    // of the fields held; a block or pair with none is left out. On the
    // first invalid or unknown field (loop pairs first, in panel order,
    // then the general fields) nothing, with `error` set to
    // "<path>: <what it takes>".
    static std::optional<ParamSet> from_json(const QJsonObject& o, std::string& error,
                                             ParamRules rules = ParamRules::write);
    // The JSON form as text, as json_text() writes it.
    static std::optional<ParamSet> from_json_text(std::string_view text, std::string& error,
                                                  ParamRules rules = ParamRules::write);
    QJsonObject json() const;
    // The JSON form as compact text: what the history keeps.
    std::string json_text() const;

    bool has(ParamId id) const { return values_[static_cast<std::size_t>(id.index())].has_value(); }
    std::optional<ParamValue> get(ParamId id) const;
    void set(const ParamValue& v) { values_[static_cast<std::size_t>(v.id.index())] = v.value; }
    void erase(ParamId id) { values_[static_cast<std::size_t>(id.index())].reset(); }
    // Adds the fields of `other`, its values over these.
    void merge(const ParamSet& other);
    // The values held, in field order.
    std::vector<ParamValue> values() const;
    bool empty() const;
    // How many loop-pair and general fields it holds.
    int loop_count() const;
    int general_count() const;

    // Puts the fields held into blocks, over what they hold.
    void apply(LoopPairs& pairs) const;
    void apply(GeneralParams& general) const;

    bool operator==(const ParamSet&) const = default;

private:
    std::array<std::optional<int>, kParams> values_{};
};

// One field that is not the same in two sets.
struct ParamChange {
    ParamValue from;
    ParamValue to;
};

// The fields held by both sets whose values differ, in field order: what
// writing `to` over `from` would change.
std::vector<ParamChange> param_changes(const ParamSet& from, const ParamSet& to);
