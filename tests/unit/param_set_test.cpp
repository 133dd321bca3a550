// The typed parameter set: what each field takes, its JSON form against a
// history already kept, and the one comparison of two sets.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <iterator>

#include "device/param_set.h"

namespace {

ParamId general(GeneralFieldId f) { return ParamId::general(f); }

// Runs single values through ParamValue::from_json, with no set around them. The kind of control
// decides what happens to a wrong JSON type. An edit takes a string and parses it, so "x" fails
// with the range text, while a list refuses even "2" as a type error. A bool given to an edit is a
// type error too.
TEST(ParamSet, EachFieldTakesWhatItsControlCouldHold) {
    const ParamId front = ParamId::loop(1, 2);  // L3+L4 front loop length, an edit
    // Field 1 of a pair is lane_no, a list and not an edit, so the two ids put the same kinds of
    // input through different rules.
    const ParamId lane = ParamId::loop(0, 1);
    const struct Case {
        ParamId id;
        // The number 1e12 is beyond a 32-bit int, so the range has to be judged before the value
        // is narrowed to one.
        QJsonValue in;
        // The rules move the lower end of an edit: 0 is refused under write and accepted under
        // read, and the error text names the matching range, 1 to 255 or 0 to 255.
        ParamRules rules;
        // Choices and switches are held as ints as well: "NO" is 0, "NC" is 1 and true is 1.
        std::optional<int> value;  // none: refused
        // Compared for refused rows alone; the empty text of an accepted row is a filler.
        const char* error;
    } cases[] = {
        {front, 1, ParamRules::write, 1, ""},
        {front, 255, ParamRules::write, 255, ""},
        {front, 0, ParamRules::write, std::nullopt, "the edit holds a whole number from 1 to 255"},
        {front, 256, ParamRules::write, std::nullopt, "the edit holds a whole number from 1 to 255"},
        {front, 2.5, ParamRules::write, std::nullopt, "the edit holds a whole number from 1 to 255"},
        // An edit holds text: what the user would type counts as its number.
        {front, "020", ParamRules::write, 20, ""},
        {front, "x", ParamRules::write, std::nullopt, "the edit holds a whole number from 1 to 255"},
        {front, true, ParamRules::write, std::nullopt, "type error: expected a number, found true or false true"},
        // A detector may hold 0 in an edit, and a kept round has it.
        {front, 0, ParamRules::read, 0, ""},
        {front, 256, ParamRules::read, std::nullopt, "the edit holds a whole number from 0 to 255"},
        {lane, 8, ParamRules::write, 8, ""},
        {lane, 9, ParamRules::write, std::nullopt, "the list holds 1 to 8"},
        {lane, "2", ParamRules::write, std::nullopt, "type error: expected a number, found a string \"2\""},
        {general(GeneralFieldId::offset), 5, ParamRules::write, 5, ""},
        {general(GeneralFieldId::offset), 4, ParamRules::write, std::nullopt, "the list holds 5 to 100"},
        {general(GeneralFieldId::offset), 1e12, ParamRules::write, std::nullopt, "the list holds 5 to 100"},
        {general(GeneralFieldId::output_setting), "NO", ParamRules::write, 0, ""},
        {general(GeneralFieldId::output_setting), "NC", ParamRules::write, 1, ""},
        {general(GeneralFieldId::output_setting), "nc", ParamRules::write, std::nullopt,
         "one of \"NO\" and \"NC\""},
        {general(GeneralFieldId::speeding), true, ParamRules::write, 1, ""},
        {general(GeneralFieldId::speeding), 1, ParamRules::write, std::nullopt,
         "type error: expected true or false, found a number 1"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto v = ParamValue::from_json(c.id, c.in, error, c.rules);
        // QJsonDocument takes an array or an object at its top, so the single value is wrapped in
        // an array to be printed.
        const std::string what = c.id.path() + " " + QJsonDocument(QJsonArray{c.in}).toJson().toStdString();
        // This must stop the test on a mismatch: once both sides agree, a held v means that
        // c.value is held too, and the dereference below is valid.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << what << error;
        if (v) EXPECT_EQ(v->value, *c.value) << what;
        else EXPECT_EQ(error, c.error) << what;
    }
}

TEST(ParamSet, EveryPathNamesItsOwnField) {
    // The round trip also shows that paths are unique: if two ids shared one, from_path could give
    // back only one of them and the other would fail here.
    for (int i = 0; i < kParams; ++i) {
        const ParamId id = ParamId::at(i);
        EXPECT_EQ(ParamId::from_path(id.path()), id) << id.path();
    }
    // Paths that stop at a block or pair, go a step too far, name a pair that does not exist, or
    // put a field under the wrong block.
    for (const char* bad : {"general", "general.offset.x", "loop_pairs.L1+L2", "loop_pairs.L9+L10.lane_no",
                            "loop_pairs.L1+L2.offset", "general.lane_no", "offset", ""})
        EXPECT_FALSE(ParamId::from_path(bad)) << bad;
}

// The parameters of a detector as a history kept them before the set was
// typed, byte for byte: a round read now must store the same text, so that
// the history finds it is the same parameter set.
constexpr const char* kKept =
    R"({"general":{"amplitude":6,"leave_interval_time_x10ms":4,"loop_mode":"Dual loops","offset":30,)"
    R"("output_delay_time_x10ms":5,"output_setting":"NO","presence_output_mode":"Normal","pulse_width":2,)"
    R"("range":15,"ratio":9,"rs485_data_output":"Enable","speeding_detection":false},)"
    R"("loop_pairs":{"L1+L2":{"direction_no":1,"front_loop_len_dm":20,"lane_no":1,"loop_distance_dm":40,)"
    R"("rear_loop_len_dm":20,"speeding_th_kmh":100},"L3+L4":{"direction_no":2,"front_loop_len_dm":21,"lane_no":2,)"
    R"("loop_distance_dm":41,"rear_loop_len_dm":21,"speeding_th_kmh":110},"L5+L6":{"direction_no":3,)"
    R"("front_loop_len_dm":22,"lane_no":3,"loop_distance_dm":42,"rear_loop_len_dm":22,"speeding_th_kmh":120},)"
    R"("L7+L8":{"direction_no":4,"front_loop_len_dm":23,"lane_no":4,"loop_distance_dm":43,"rear_loop_len_dm":23,)"
    R"("speeding_th_kmh":130}}})";

// Gives each pair its own numbers, so that values landing in the wrong pair show up. For g = 1 the
// result is direction 2, lane 2, lengths 21 and 21, distance 41 and speed 110, as under L3+L4 in
// kKept. Change the two together.
LoopPairs kept_pairs() {
    LoopPairs p{};
    for (int g = 0; g < kLoopPairs; ++g) {
        const auto u = static_cast<std::uint8_t>(g);
        // Adding to a uint8_t gives an int, which braces refuse to narrow without a cast. The
        // largest value, 100 + 10 * 3 = 130, still fits.
        p[static_cast<std::size_t>(g)] = {g + 1, g + 1, {static_cast<std::uint8_t>(20 + u), static_cast<std::uint8_t>(20 + u),
                                                          static_cast<std::uint8_t>(40 + u),
                                                          static_cast<std::uint8_t>(100 + 10 * u)}};
    }
    return p;
}

// Fields not named here keep the defaults of GeneralParams, and kKept relies on them, for instance
// for "NO" and for speeding_detection false. Designated initializers must follow the order in
// which the members are declared.
GeneralParams kept_general() {
    return {.output_delay = 5, .offset = 30, .dual_loops = true, .pulse_width = 2, .leave_interval = 4, .range = 15,
            .amplitude = 6, .ratio = 9};
}

TEST(ParamSet, TheJsonFormIsTheOneAHistoryKeptAndReadsBack) {
    const ParamSet set = ParamSet::of(kept_pairs(), kept_general());
    EXPECT_EQ(set.json_text(), kKept);
    std::string error;
    const auto back = ParamSet::from_json_text(kKept, error, ParamRules::read);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, set);
    // Both targets start from other contents than the kept ones, so the rebuilt set equals the
    // first only if apply wrote the held fields over them.
    LoopPairs pairs = loop_pairs_at_start();
    // From here to the end of the test this variable hides the helper function general().
    GeneralParams general;
    back->apply(pairs);
    back->apply(general);
    EXPECT_EQ(ParamSet::of(pairs, general), set);

    // A block not held is left out of the form, and reads back as not held.
    const ParamSet only_general = ParamSet::of(kept_general());
    EXPECT_FALSE(only_general.json().contains("loop_pairs"));
    const auto general_back = ParamSet::from_json_text(only_general.json_text(), error);
    ASSERT_TRUE(general_back) << error;
    EXPECT_EQ(general_back->loop_count(), 0);
    // A set made from GeneralParams holds every general field, those left at their defaults
    // included.
    EXPECT_EQ(general_back->general_count(), static_cast<int>(kGeneralFieldTable.size()));
    EXPECT_EQ(ParamSet().json_text(), "{}");
    // Valid JSON is not enough: the top level must be an object.
    EXPECT_FALSE(ParamSet::from_json_text("[1]", error));
}

// Unknown names are reported ahead of bad values. With offset 1, below the list's 5, next to
// "nope", the error names "nope"; likewise "L9" wins over a lane_no of 0. Within a pair the panel
// order counts too, so direction_no comes before speeding_th_kmh although the text has them the
// other way round.
TEST(ParamSet, TheFirstInvalidFieldIsNamedInPanelOrder) {
    // Loop pairs before general, pairs in panel order, whatever the file's.
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"general":{"offset":1},"loop_pairs":{"L3+L4":{"lane_no":0},"L1+L2":{"speeding_th_kmh":0}}})",
         "loop_pairs.L1+L2.speeding_th_kmh: the edit holds a whole number from 1 to 255"},
        {R"({"loop_pairs":{"L1+L2":{"speeding_th_kmh":0,"direction_no":5}}})",
         "loop_pairs.L1+L2.direction_no: the list holds 1 to 4"},
        {R"({"general":{"offset":1,"nope":1}})", "general.nope: unknown field"},
        {R"({"loop_pairs":{"L1+L2":{"lane_no":0}, "L9":{}}})",
         "loop_pairs.L9: unknown loop pair (expected L1+L2, L3+L4, L5+L6, L7+L8)"},
        {R"({"loop_pairs":[]})", "loop_pairs: must be an object"},
        {R"({"extra":1})", "extra: unknown field (expected loop_pairs and general)"},
    };
    for (const auto& c : cases) {
        std::string error;
        // With no rules given, an edit is held to the write range, which is why a speed of 0 is
        // refused here.
        EXPECT_FALSE(ParamSet::from_json_text(c.json, error)) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
}

TEST(ParamSet, OneDiffOfTheFieldsBothHold) {
    GeneralParams was = kept_general();
    GeneralParams now = was;
    now.offset = 20;
    now.contact_nc = true;
    now.speeding = true;
    LoopPairs pairs_now = kept_pairs();
    // Slot 0 is the front loop length, and index 1 is L3+L4, so this field goes from 21 to 30.
    pairs_now[1].values[0] = 30;
    const auto changes = param_changes(ParamSet::of(kept_pairs(), was), ParamSet::of(pairs_now, now));
    const struct {
        const char* title;
        const char* path;
        const char* from_text;
        const char* to_text;
        // The JSON form differs from the shown text: a switch reads "on" but is stored as true,
        // and a choice gains quotes.
        const char* to_json;
    } expected[] = {
        {"L3+L4 Front loop-len (dm)", "loop_pairs.L3+L4.front_loop_len_dm", "21", "30", "30"},
        {"Offset", "general.offset", "30", "20", "20"},
        {"Output setting", "general.output_setting", "NO", "NC", "\"NC\""},
        {"Speeding detection", "general.speeding_detection", "off", "on", "true"},
    };
    // Has to end the test on a mismatch, since the loop indexes expected by the position in
    // changes.
    ASSERT_EQ(changes.size(), std::size(expected));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].from.id, changes[i].to.id);
        EXPECT_EQ(changes[i].to.id.title(), expected[i].title);
        EXPECT_EQ(changes[i].to.id.path(), expected[i].path);
        EXPECT_EQ(changes[i].from.text(), expected[i].from_text);
        EXPECT_EQ(changes[i].to.text(), expected[i].to_text);
        EXPECT_EQ(changes[i].to.json_text(), expected[i].to_json);
        EXPECT_EQ(QJsonDocument(QJsonArray{changes[i].to.json()}).toJson(QJsonDocument::Compact).toStdString(),
                  "[" + std::string(expected[i].to_json) + "]");
    }

    // A field held by one set alone is not compared.
    ParamSet few;
    few.set({general(GeneralFieldId::offset), 30});
    // Set after the offset but reported before it: the result follows panel order, not the order
    // of the set calls. The lane goes from 1 to the 4 that kept_pairs gives the last pair.
    few.set({ParamId::loop(3, 1), 1});
    const auto against = param_changes(few, ParamSet::of(pairs_now, now));
    ASSERT_EQ(against.size(), 2u);
    EXPECT_EQ(against[0].to.id.path(), "loop_pairs.L7+L8.lane_no");
    EXPECT_EQ(against[0].to.value, 4);
    EXPECT_EQ(against[1].to.id.path(), "general.offset");
    // The offset is 30 on both sides and the other set has no loop pairs, so nothing is left to
    // report.
    EXPECT_TRUE(param_changes(few, ParamSet::of(kept_general())).empty());
    EXPECT_TRUE(param_changes(ParamSet::of(was), ParamSet::of(was)).empty());

    // An edit a file gives as text is the number it stands for.
    std::string error;
    const auto typed = ParamSet::from_json_text(R"({"loop_pairs":{"L3+L4":{"front_loop_len_dm":"021"}}})", error);
    ASSERT_TRUE(typed) << error;
    EXPECT_TRUE(param_changes(*typed, ParamSet::of(kept_pairs())).empty());
    const auto other = param_changes(*typed, ParamSet::of(pairs_now));
    ASSERT_EQ(other.size(), 1u);
    // The text "021" was turned into a number on reading, so it is written back without its quotes
    // and leading zero.
    EXPECT_EQ(other[0].from.json_text(), "21");
}

}  // namespace
