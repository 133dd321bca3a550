/*
 * Converts detector parameters between three forms: the LoopPairs and GeneralParams structs, JSON,
 * and a sparse ParamSet in which a parameter may be absent. ParamId names a parameter by a dotted
 * path or an index, with loop parameters below kLoopParams and general ones from there up.
 * ParamValue checks and formats a single value according to its field's kind, and ParamSet applies
 * that across whole objects. Absence is kept throughout: a missing JSON key leaves a parameter
 * unset, and applying or merging a set leaves the target's other values as they were.
 */
#include "device/param_set.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace {

// Both names are also handed on through data() as C strings, so they must stay views of whole,
// null-terminated literals. A view cut from a longer string would match too much.
constexpr std::string_view kLoopBlock = "loop_pairs";
constexpr std::string_view kGeneralBlock = "general";

// How a JSON value shows in a message.
std::string shown(const QJsonValue& v) {
    if (v.isString()) return '"' + v.toString().toStdString() + '"';
    if (v.isBool()) return v.toBool() ? "true" : "false";
    // Seventeen significant digits keep two different doubles from showing alike; whole numbers
    // stay short, so 12 shows as "12".
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 17).toStdString();
    if (v.isArray()) return "[...]";
    if (v.isObject()) return "{...}";
    return "null";
}

const char* json_type(const QJsonValue& v) {
    if (v.isString()) return "a string";
    if (v.isBool()) return "true or false";
    if (v.isDouble()) return "a number";
    if (v.isArray()) return "an array";
    if (v.isObject()) return "an object";
    return "null";
}

// The string "12" given for a list reads: type error: expected a number, found a string "12".
std::string type_error(const char* expected, const QJsonValue& v) {
    return std::string("type error: expected ") + expected + ", found " + json_type(v) + " " + shown(v);
}

// An integer of a JSON number; empty for anything else.
std::optional<int> json_int(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // 12.0 passes as 12, while 12.5 and 3e9 come back empty. The 1e9 bound must be tested before
    // the cast, because converting a double that does not fit an int is undefined.
    if (std::floor(d) != d || std::fabs(d) > 1e9) return std::nullopt;
    return static_cast<int>(d);
}

std::string list_error(int first, int last) {
    return "the list holds " + std::to_string(first) + " to " + std::to_string(last);
}

// Exact, case-sensitive match; the result is the pair's index in LoopPairs, or -1 for an unknown
// name.
int pair_of(const QString& name) {
    for (std::size_t g = 0; g < kPairNames.size(); ++g)
        if (name == QLatin1String(kPairNames[g])) return static_cast<int>(g);
    return -1;
}

// The row found here, 0 to 5, is the same row number that loop_field_value and ParamSet::apply
// use, so the order of kLoopFieldTable matters beyond display.
int loop_row_of(const QString& key) {
    for (std::size_t r = 0; r < kLoopFieldTable.size(); ++r)
        if (key == QLatin1String(kLoopFieldTable[r].key)) return static_cast<int>(r);
    return -1;
}

// Gives a position in kGeneralFieldTable, not a parameter index; callers add kLoopParams to get
// the index.
int general_of(const QString& key) {
    for (std::size_t i = 0; i < kGeneralFieldTable.size(); ++i)
        if (key == QLatin1String(kGeneralFieldTable[i].key)) return static_cast<int>(i);
    return -1;
}

QString qkey(const char* key) { return QLatin1String(key); }

}  // namespace

// Inverse of path(). "loop_pairs.L3+L4.lane_no" gives pair 1, row 1; "general.offset" gives table
// entry 2, so index kLoopParams + 2. The split keeps empty parts, so a stray dot at the end
// changes the count and the path is refused.
std::optional<ParamId> ParamId::from_path(std::string_view path) {
    const QStringList parts = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).split('.');
    // Pair names hold a '+' but never a '.', so the split is exact.
    if (parts.size() == 3 && parts[0] == QLatin1String(kLoopBlock.data())) {
        const int g = pair_of(parts[1]);
        const int r = loop_row_of(parts[2]);
        if (g >= 0 && r >= 0) return loop(g, r);
    } else if (parts.size() == 2 && parts[0] == QLatin1String(kGeneralBlock.data())) {
        const int i = general_of(parts[1]);
        if (i >= 0) return at(kLoopParams + i);
    }
    return std::nullopt;
}

// Besides being what from_path reads back, this is the prefix ParamSet::from_json puts before a
// value's error.
std::string ParamId::path() const {
    if (is_loop())
        return std::string(kLoopBlock) + '.' + kPairNames[static_cast<std::size_t>(pair())] + '.' + loop_field().key;
    return std::string(kGeneralBlock) + '.' + general_field().key;
}

std::string ParamId::title() const {
    if (is_loop()) return std::string(kPairNames[static_cast<std::size_t>(pair())]) + " " + field_title(loop_field());
    return field_title(general_field());
}

// Produces the JSON types that from_json accepts for each kind: a number for lists and edits, the
// caption for a choice, a boolean for a tick.
QJsonValue ParamValue::json() const {
    switch (id.kind()) {
        case FieldKind::list:
        case FieldKind::edit: return value;
        // The caption itself is the stored value, so rewording one in kGeneralFieldTable makes
        // JSON written with the old wording fail to read.
        case FieldKind::choice: return qkey(value ? id.general_field().on : id.general_field().off);
        // The comparison yields a bool, which makes this a JSON true or false; a bare value would
        // be written as a number and from_json would refuse it.
        case FieldKind::tick: return value != 0;
    }
    return {};
}

std::string ParamValue::json_text() const {
    // Captions hold nothing JSON escapes.
    switch (id.kind()) {
        case FieldKind::list:
        case FieldKind::edit: return std::to_string(value);
        case FieldKind::choice: return '"' + text() + '"';
        case FieldKind::tick: return value ? "true" : "false";
    }
    return {};
}

// Differs from json_text in two kinds: a choice has no quotes, and a tick gives its off or on
// caption instead of false or true.
std::string ParamValue::text() const {
    switch (id.kind()) {
        case FieldKind::list:
        case FieldKind::edit: return std::to_string(value);
        case FieldKind::choice:
        case FieldKind::tick: return value ? id.general_field().on : id.general_field().off;
    }
    return {};
}

// On failure the result is empty and error holds the reason without the parameter's path, which
// the caller adds. On success error is left untouched, so test the result and not the text.
std::optional<ParamValue> ParamValue::from_json(ParamId id, const QJsonValue& v, std::string& error,
                                                ParamRules rules) {
    if (id.is_loop()) {
        const LoopField& f = id.loop_field();
        if (f.kind == FieldKind::list) {
            if (!v.isDouble()) {
                error = type_error("a number", v);
                return std::nullopt;
            }
            const auto i = json_int(v);
            // A fraction such as 2.5 gets past the type check but has no integer value, so it is
            // reported with the list's range and not as a type error.
            if (!i || !f.range.contains(*i)) {
                error = list_error(f.range.first, f.range.last);
                return std::nullopt;
            }
            return ParamValue{id, *i};
        }
        // Under the read rules an edit may be 0, since these values are whole bytes in LoopPair.
        // Strings are refused here, with the same message as a number out of range.
        if (rules == ParamRules::read) {
            const auto i = json_int(v);
            if (!i || *i < 0 || *i > 255) {
                error = "the edit holds a whole number from 0 to 255";
                return std::nullopt;
            }
            return ParamValue{id, *i};
        }
        // An edit holds text: a number or the text a user would type.
        if (!v.isDouble() && !v.isString()) {
            error = type_error("a number", v);
            return std::nullopt;
        }
        const auto i = json_int(v);
        // Numbers are turned into text so that typed and numeric input pass the same check. 120.0
        // becomes "120" and is accepted; 12.5 has no integer form, goes in as "12.5" and is
        // rejected. Strings bypass shown(), which would add quotes.
        const auto e = loop_edit_value(v.isString() ? v.toString().toStdString()
                                       : i          ? std::to_string(*i)
                                                    : shown(v));
        if (!e) {
            error = "the edit holds a whole number from 1 to 255";
            return std::nullopt;
        }
        return ParamValue{id, *e};
    }
    const GeneralField& f = id.general_field();
    // The kind must be known before the entry's pointers are used: range is null for choices and
    // ticks, while off and on are null for lists.
    switch (f.kind) {
        case FieldKind::list: {
            if (!v.isDouble()) {
                error = type_error("a number", v);
                return std::nullopt;
            }
            const auto i = json_int(v);
            if (!i || !f.range->contains(*i)) {
                error = list_error(f.range->first, f.range->last);
                return std::nullopt;
            }
            return ParamValue{id, *i};
        }
        case FieldKind::choice:
            if (!v.isString()) {
                error = type_error("a string", v);
                return std::nullopt;
            }
            // The first caption is 0 and the second is 1, matching the false and true of the flag.
            // For "Output setting", "NO" gives 0 and "NC" gives 1; the comparison is
            // case-sensitive.
            if (v.toString() == qkey(f.off)) return ParamValue{id, 0};
            if (v.toString() == qkey(f.on)) return ParamValue{id, 1};
            error = std::string("one of \"") + f.off + "\" and \"" + f.on + "\"";
            return std::nullopt;
        case FieldKind::tick:
            if (v.isBool()) return ParamValue{id, v.toBool() ? 1 : 0};
            error = type_error("true or false", v);
            return std::nullopt;
        // No entry of kGeneralFieldTable is an edit; such an entry would end in the error below.
        case FieldKind::edit: break;
    }
    error = "unknown field";
    return std::nullopt;
}

// Fills in each loop parameter, taking the struct's numbers as they are without checking them
// against the field ranges.
ParamSet ParamSet::of(const LoopPairs& pairs) {
    ParamSet s;
    for (int g = 0; g < kLoopPairs; ++g)
        for (int r = 0; r < kLoopRows; ++r)
            s.set({ParamId::loop(g, r), loop_field_value(pairs[static_cast<std::size_t>(g)], r)});
    return s;
}

ParamSet ParamSet::of(const GeneralParams& general) {
    ParamSet s;
    for (std::size_t i = 0; i < kGeneralFieldTable.size(); ++i) {
        const GeneralField& f = kGeneralFieldTable[i];
        // Only one of the two member pointers is set per entry, so the kind decides which may be
        // followed. A list copies its number; rs485 = true becomes 1.
        const int v = f.kind == FieldKind::list ? general.*f.number : (general.*f.flag ? 1 : 0);
        s.set({ParamId::at(kLoopParams + static_cast<int>(i)), v});
    }
    return s;
}

ParamSet ParamSet::of(const LoopPairs& pairs, const GeneralParams& general) {
    ParamSet s = of(pairs);
    // The two sets cover separate index ranges, so neither overwrites the other.
    s.merge(of(general));
    return s;
}

std::optional<ParamSet> ParamSet::from_json_text(std::string_view text, std::string& error, ParamRules rules) {
    QJsonParseError pe{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &pe);
    // A parse failure and valid JSON of another type, such as an array, give the same message.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    return from_json(doc.object(), error, rules);
}

// Stops at the first error and returns no partial set. Names are checked before values within each
// block, so a misspelled key in L7+L8 is reported ahead of a bad value in L1+L2; the general block
// is looked at after the loop block has passed. An empty object is valid and gives an empty set.
std::optional<ParamSet> ParamSet::from_json(const QJsonObject& top, std::string& error, ParamRules rules) {
    ParamSet s;
    auto fail = [&](const std::string& path, const std::string& why) {
        error = path + ": " + why;
        return std::nullopt;
    };
    // The field `id` of `o` where it has one; false when it is not valid.
    auto take = [&](const QJsonObject& o, ParamId id, const char* key) {
        const auto found = o.constFind(qkey(key));
        // A missing key counts as success and leaves the parameter unset, which is what allows
        // partial files.
        if (found == o.constEnd()) return true;
        std::string why;
        const auto v = ParamValue::from_json(id, found.value(), why, rules);
        if (!v) {
            error = id.path() + ": " + why;
            return false;
        }
        s.set(*v);
        return true;
    };
    const QString loop_key = QLatin1String(kLoopBlock.data());
    const QString general_key = QLatin1String(kGeneralBlock.data());
    for (auto it = top.begin(); it != top.end(); ++it)
        if (it.key() != loop_key && it.key() != general_key)
            return fail(it.key().toStdString(), "unknown field (expected loop_pairs and general)");
    if (top.contains(loop_key)) {
        const QJsonValue lv = top.value(loop_key);
        if (!lv.isObject()) return fail("loop_pairs", "must be an object");
        const QJsonObject loops = lv.toObject();
        for (auto it = loops.begin(); it != loops.end(); ++it) {
            const std::string pair_path = "loop_pairs." + it.key().toStdString();
            if (pair_of(it.key()) < 0 || !it.value().isObject())
                return fail(pair_path, "unknown loop pair (expected L1+L2, L3+L4, L5+L6, L7+L8)");
            const QJsonObject o = it.value().toObject();
            for (auto f = o.begin(); f != o.end(); ++f)
                if (loop_row_of(f.key()) < 0) return fail(pair_path + "." + f.key().toStdString(), "unknown field");
        }
        // In the order the window checks its panel, whatever the order of
        // the object.
        for (int g = 0; g < kLoopPairs; ++g) {
            // An absent pair yields an undefined value, whose toObject() is empty, so each take
            // below succeeds without setting anything.
            const QJsonObject o = loops.value(qkey(kPairNames[static_cast<std::size_t>(g)])).toObject();
            for (int r = 0; r < kLoopRows; ++r) {
                const ParamId id = ParamId::loop(g, r);
                if (!take(o, id, id.loop_field().key)) return std::nullopt;
            }
        }
    }
    if (top.contains(general_key)) {
        const QJsonValue gv = top.value(general_key);
        if (!gv.isObject()) return fail("general", "must be an object");
        const QJsonObject gen = gv.toObject();
        for (auto it = gen.begin(); it != gen.end(); ++it)
            if (general_of(it.key()) < 0) return fail("general." + it.key().toStdString(), "unknown field");
        for (int i = kLoopParams; i < kParams; ++i) {
            const ParamId id = ParamId::at(i);
            if (!take(gen, id, id.general_field().key)) return std::nullopt;
        }
    }
    return s;
}

// Unset parameters are left out, and so are pairs and blocks with nothing in them; an empty set
// gives {}. QJsonObject sorts by key, so the output does not follow panel order. A set holding an
// edit of 0 reads back only under ParamRules::read.
QJsonObject ParamSet::json() const {
    QJsonObject loops;
    for (int g = 0; g < kLoopPairs; ++g) {
        QJsonObject o;
        for (int r = 0; r < kLoopRows; ++r)
            if (const auto v = get(ParamId::loop(g, r))) o.insert(qkey(v->id.loop_field().key), v->json());
        if (!o.isEmpty()) loops.insert(qkey(kPairNames[static_cast<std::size_t>(g)]), o);
    }
    QJsonObject gen;
    for (int i = kLoopParams; i < kParams; ++i)
        if (const auto v = get(ParamId::at(i))) gen.insert(qkey(v->id.general_field().key), v->json());
    QJsonObject top;
    if (!loops.isEmpty()) top.insert(QLatin1String(kLoopBlock.data()), loops);
    if (!gen.isEmpty()) top.insert(QLatin1String(kGeneralBlock.data()), gen);
    return top;
}

std::string ParamSet::json_text() const { return QJsonDocument(json()).toJson(QJsonDocument::Compact).toStdString(); }

std::optional<ParamValue> ParamSet::get(ParamId id) const {
    const auto& v = values_[static_cast<std::size_t>(id.index())];
    // Tests presence, not the number: a stored 0 is returned as a value.
    if (!v) return std::nullopt;
    return ParamValue{id, *v};
}

// Values in other win, and its unset entries clear nothing. Merging {offset 25} into {offset 20,
// range 12} gives {offset 25, range 12}.
void ParamSet::merge(const ParamSet& other) {
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (other.values_[i]) values_[i] = other.values_[i];
}

// Index order, so loop parameters come before general ones whatever order they were set in.
std::vector<ParamValue> ParamSet::values() const {
    std::vector<ParamValue> out;
    for (int i = 0; i < kParams; ++i)
        if (const auto v = get(ParamId::at(i))) out.push_back(*v);
    return out;
}

bool ParamSet::empty() const {
    for (const auto& v : values_)
        if (v) return false;
    return true;
}

int ParamSet::loop_count() const {
    int n = 0;
    for (int i = 0; i < kLoopParams; ++i) n += has(ParamId::at(i)) ? 1 : 0;
    return n;
}

int ParamSet::general_count() const {
    int n = 0;
    for (int i = kLoopParams; i < kParams; ++i) n += has(ParamId::at(i)) ? 1 : 0;
    return n;
}

// Overwrites only the parameters this set holds, so a partial set can be laid over values read
// earlier.
void ParamSet::apply(LoopPairs& pairs) const {
    for (int i = 0; i < kLoopParams; ++i) {
        const auto v = get(ParamId::at(i));
        if (!v) continue;
        LoopPair& p = pairs[static_cast<std::size_t>(v->id.pair())];
        const int row = v->id.row();
        // Rows 0 and 1 have members of their own, and rows 2 to 5 map to values[0] to values[3];
        // the speeding threshold, row 5, lands in values[3]. The cast keeps the low eight bits, so
        // edit values need to be within 0 to 255, as from_json ensures.
        if (row == 0) p.direction = v->value;
        else if (row == 1) p.lane = v->value;
        else p.values[static_cast<std::size_t>(row - 2)] = static_cast<std::uint8_t>(v->value);
    }
}

void ParamSet::apply(GeneralParams& general) const {
    for (int i = kLoopParams; i < kParams; ++i) {
        const auto v = get(ParamId::at(i));
        if (!v) continue;
        const GeneralField& f = v->id.general_field();
        // Same split by kind as in ParamSet::of: following the pointer that the entry leaves null
        // would be undefined.
        if (f.kind == FieldKind::list) general.*f.number = v->value;
        else general.*f.flag = v->value != 0;
    }
}

// Lists parameters whose value differs, as old and new pairs in index order. One present on a
// single side is not a change: with offset 20 and range 12 in from and just offset 25 in to, the
// result is the single pair 20 to 25.
std::vector<ParamChange> param_changes(const ParamSet& from, const ParamSet& to) {
    std::vector<ParamChange> out;
    for (int i = 0; i < kParams; ++i) {
        const auto a = from.get(ParamId::at(i));
        const auto b = to.get(ParamId::at(i));
        if (a && b && a->value != b->value) out.push_back({*a, *b});
    }
    return out;
}
