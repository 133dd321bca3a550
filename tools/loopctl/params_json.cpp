#include "tools/loopctl/params_json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <array>
#include <cmath>
#include <functional>

#include "device/param_fields.h"
#include "text/json_keys.h"

namespace {

// Loop-pair rows and general fields as the shared table has them.
const auto& kLoopRows = kLoopFieldTable;
int loop_row_value(const LoopPair& p, int row) { return loop_field_value(p, row); }

using GenField = GeneralField;
using GenKind = FieldKind;
const auto& kGenFields = kGeneralFieldTable;
constexpr const char* kRs485Key = "rs485_data_output";

QJsonValue gen_value(const GenField& f, const GeneralParams& p) {
    switch (f.kind) {
        case GenKind::list: return p.*f.number;
        case GenKind::choice: return QString::fromLatin1(p.*f.flag ? f.on : f.off);
        case GenKind::tick: return p.*f.flag;
        case GenKind::edit: break;
    }
    return {};
}

QString value_text(const QJsonValue& v) {
    if (v.isString()) return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 17);
    if (v.isArray()) return QStringLiteral("[...]");
    if (v.isObject()) return QStringLiteral("{...}");
    return QStringLiteral("null");
}

// An integer of a JSON number; empty for anything else.
std::optional<int> json_int(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (std::floor(d) != d || std::fabs(d) > 1e9) return std::nullopt;
    return static_cast<int>(d);
}

// An edit's text: what a user would have typed for this value.
std::string edit_text(const QJsonValue& v) {
    if (v.isString()) return v.toString().toStdString();
    if (const auto i = json_int(v)) return std::to_string(*i);
    return value_text(v).toStdString();
}

int loop_row_index(const QString& key) {
    for (std::size_t r = 0; r < kLoopRows.size(); ++r)
        if (key == QLatin1String(kLoopRows[r].key)) return static_cast<int>(r);
    return -1;
}
int pair_index(const QString& name) {
    for (std::size_t g = 0; g < kPairNames.size(); ++g)
        if (name == QLatin1String(kPairNames[g])) return static_cast<int>(g);
    return -1;
}
const GenField* gen_field(const QString& key) {
    for (const GenField& f : kGenFields)
        if (key == QLatin1String(f.key)) return &f;
    return nullptr;
}

const char* json_type(const QJsonValue& v) {
    if (v.isString()) return "a string";
    if (v.isBool()) return "true or false";
    if (v.isDouble()) return "a number";
    if (v.isArray()) return "an array";
    if (v.isObject()) return "an object";
    return "null";
}

std::string type_error(const char* expected, const QJsonValue& v) {
    return std::string("type error: expected ") + expected + ", found " + json_type(v) + " " +
           value_text(v).toStdString();
}

// Empty when the value is one the window's control could hold.
std::string check_loop_value(int row, const QJsonValue& v) {
    if (row < 2) {
        const int max = row == 0 ? kDirectionRange.last : kLaneRange.last;
        if (!v.isDouble()) return type_error("a number", v);
        const auto i = json_int(v);
        if (!i || *i < 1 || *i > max) return "the list holds 1 to " + std::to_string(max);
        return {};
    }
    // An edit holds text: a number or the text a user would type.
    if (!v.isDouble() && !v.isString()) return type_error("a number", v);
    if (!loop_edit_value(edit_text(v))) return "the edit holds a whole number from 1 to 255";
    return {};
}

std::string check_gen_value(const GenField& f, const QJsonValue& v) {
    switch (f.kind) {
        case GenKind::list: {
            if (!v.isDouble()) return type_error("a number", v);
            const auto i = json_int(v);
            if (!i || !f.range->contains(*i))
                return "the list holds " + std::to_string(f.range->first) + " to " + std::to_string(f.range->last);
            return {};
        }
        case GenKind::choice:
            if (!v.isString()) return type_error("a string", v);
            if (v.toString() == QLatin1String(f.off) || v.toString() == QLatin1String(f.on)) return {};
            return std::string("one of \"") + f.off + "\" and \"" + f.on + "\"";
        case GenKind::tick:
            if (v.isBool()) return {};
            return type_error("true or false", v);
        case GenKind::edit: break;
    }
    return {};
}

}  // namespace

QJsonObject params_to_json(const LoopPairs& pairs, const GeneralParams& general) {
    QJsonObject loops;
    for (int g = 0; g < kLoopPairs; ++g) {
        QJsonObject o;
        for (std::size_t r = 0; r < kLoopRows.size(); ++r)
            o.insert(QLatin1String(kLoopRows[r].key), loop_row_value(pairs[g], static_cast<int>(r)));
        loops.insert(QLatin1String(kPairNames[static_cast<std::size_t>(g)]), o);
    }
    QJsonObject gen;
    for (const GenField& f : kGenFields) gen.insert(QLatin1String(f.key), gen_value(f, general));
    return QJsonObject{{"loop_pairs", loops}, {"general", gen}};
}

std::string params_table(const LoopPairs& pairs, const GeneralParams& general) {
    QString out = QStringLiteral("%1").arg(QStringLiteral("Loop pairs"), -30);
    for (const char* name : kPairNames) out += QStringLiteral("%1").arg(QLatin1String(name), 7);
    out += QLatin1Char('\n');
    for (std::size_t r = 0; r < kLoopRows.size(); ++r) {
        out += QStringLiteral("%1").arg(QString::fromStdString(field_title(kLoopRows[r])), -30);
        for (int g = 0; g < kLoopPairs; ++g) out += QStringLiteral("%1").arg(loop_row_value(pairs[g], static_cast<int>(r)), 7);
        out += QLatin1Char('\n');
    }
    out += QStringLiteral("\nGeneral parameters\n");
    for (const GenField& f : kGenFields) {
        const QJsonValue v = gen_value(f, general);
        QString text = v.isString() ? v.toString() : v.isBool() ? (v.toBool() ? QStringLiteral("on") : QStringLiteral("off"))
                                                                : QString::number(v.toInt());
        out += QStringLiteral("%1%2\n").arg(QString::fromStdString(field_title(f)), -30).arg(text);
    }
    return out.toStdString();
}

std::optional<ParamsFile> parse_params_file(const QByteArray& json, std::string& error) {
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = "not JSON at offset " + std::to_string(pe.offset) + ": " + pe.errorString().toStdString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        error = "the file must hold one JSON object";
        return std::nullopt;
    }
    // The reader keeps the last of two values of one key: the file would
    // say one thing and be read as another.
    if (const auto dup = first_duplicate_key(std::string_view(json.constData(), static_cast<std::size_t>(json.size())))) {
        error = "line " + std::to_string(dup->line) + ": " + dup->path + " is given twice (first on line " +
                std::to_string(dup->first_line) + ")";
        return std::nullopt;
    }
    ParamsFile file;
    const QJsonObject top = doc.object();
    // Checked in the order the window validates: loop pairs first (L1+L2
    // front, rear, distance, threshold, then L3+L4, ...), whatever order the
    // file has.
    for (auto it = top.begin(); it != top.end(); ++it)
        if (it.key() != QLatin1String("loop_pairs") && it.key() != QLatin1String("general")) {
            error = it.key().toStdString() + ": unknown field (expected loop_pairs and general)";
            return std::nullopt;
        }
    if (top.contains(QLatin1String("loop_pairs"))) {
        const QJsonValue lv = top.value(QLatin1String("loop_pairs"));
        if (!lv.isObject()) {
            error = "loop_pairs: must be an object";
            return std::nullopt;
        }
        const QJsonObject loops = lv.toObject();
        for (auto it = loops.begin(); it != loops.end(); ++it) {
            if (pair_index(it.key()) < 0 || !it.value().isObject()) {
                error = "loop_pairs." + it.key().toStdString() + ": unknown loop pair (expected L1+L2, L3+L4, L5+L6, L7+L8)";
                return std::nullopt;
            }
            const QJsonObject o = it.value().toObject();
            for (auto f = o.begin(); f != o.end(); ++f)
                if (loop_row_index(f.key()) < 0) {
                    error = "loop_pairs." + it.key().toStdString() + "." + f.key().toStdString() + ": unknown field";
                    return std::nullopt;
                }
        }
        for (int g = 0; g < kLoopPairs; ++g) {
            const QString name = QLatin1String(kPairNames[static_cast<std::size_t>(g)]);
            if (!loops.contains(name)) continue;
            const QJsonObject o = loops.value(name).toObject();
            // Lists first, then the edits in the window's order.
            for (std::size_t r = 0; r < kLoopRows.size(); ++r) {
                const QString key = QLatin1String(kLoopRows[r].key);
                if (!o.contains(key)) continue;
                const QString path = QStringLiteral("loop_pairs.") + name + QLatin1Char('.') + key;
                const std::string msg = check_loop_value(static_cast<int>(r), o.value(key));
                if (!msg.empty()) {
                    error = path.toStdString() + ": " + msg;
                    return std::nullopt;
                }
                file.loop_fields.push_back({path, o.value(key)});
            }
        }
    }
    if (top.contains(QLatin1String("general"))) {
        const QJsonValue gv = top.value(QLatin1String("general"));
        if (!gv.isObject()) {
            error = "general: must be an object";
            return std::nullopt;
        }
        const QJsonObject gen = gv.toObject();
        for (auto it = gen.begin(); it != gen.end(); ++it)
            if (!gen_field(it.key())) {
                error = "general." + it.key().toStdString() + ": unknown field";
                return std::nullopt;
            }
        for (const GenField& f : kGenFields) {
            const QString key = QLatin1String(f.key);
            if (!gen.contains(key)) continue;
            const QString path = QStringLiteral("general.") + key;
            const std::string msg = check_gen_value(f, gen.value(key));
            if (!msg.empty()) {
                error = path.toStdString() + ": " + msg;
                return std::nullopt;
            }
            if (key == QLatin1String(kRs485Key)) {
                file.rs485_ignored = true;
                continue;
            }
            file.general_fields.push_back({path, gen.value(key)});
        }
    }
    if (file.loop_fields.empty() && file.general_fields.empty()) {
        error = file.rs485_ignored
                    ? "nothing to write: general.rs485_data_output is never written (the window keeps what the "
                      "detector holds), and the file names no other field"
                    : "nothing to write: the file names no field of loop_pairs or general";
        return std::nullopt;
    }
    return file;
}

void apply_loop_fields(const std::vector<FileField>& fields, LoopPairInput& form) {
    for (const FileField& f : fields) {
        const QStringList parts = f.path.split(QLatin1Char('.'));
        const int g = pair_index(parts[1]);
        const int row = loop_row_index(parts[2]);
        if (row == 0) form.direction_index[g] = f.value.toInt() - 1;
        else if (row == 1) form.lane_index[g] = f.value.toInt() - 1;
        else form.edits[static_cast<std::size_t>(g * kLoopFields + row - 2)] = edit_text(f.value);
    }
}

void apply_general_fields(const std::vector<FileField>& fields, GeneralParams& form) {
    for (const FileField& f : fields) {
        const GenField* g = gen_field(f.path.section(QLatin1Char('.'), 1));
        switch (g->kind) {
            case GenKind::list: form.*(g->number) = f.value.toInt(); break;
            case GenKind::choice: form.*(g->flag) = f.value.toString() == QLatin1String(g->on); break;
            case GenKind::tick: form.*(g->flag) = f.value.toBool(); break;
            case GenKind::edit: break;
        }
    }
}

namespace {

// Calls `each` with every field of the file, the value the detector holds
// and whether the two are the same.
void compare_fields(const ParamsFile& file, const LoopPairs& pairs, const GeneralParams& general,
                    const std::function<void(const FileField&, const QJsonValue&, bool)>& each) {
    auto one = [&](const FileField& f, const QJsonValue& now) {
        // Edits compare by the number they stand for ("020" is 20).
        QJsonValue want = f.value;
        if (want.isString() && now.isDouble())
            if (const auto v = loop_edit_value(want.toString().toStdString())) want = *v;
        each(f, now, want == now);
    };
    for (const FileField& f : file.loop_fields) {
        const QStringList parts = f.path.split(QLatin1Char('.'));
        one(f, loop_row_value(pairs[pair_index(parts[1])], loop_row_index(parts[2])));
    }
    for (const FileField& f : file.general_fields)
        one(f, gen_value(*gen_field(f.path.section(QLatin1Char('.'), 1)), general));
}

}  // namespace

std::string params_diff(const ParamsFile& file, const LoopPairs& pairs, const GeneralParams& general, int& differ) {
    differ = 0;
    std::string out;
    compare_fields(file, pairs, general, [&](const FileField& f, const QJsonValue& now, bool same) {
        if (same) {
            out += "= " + f.path.toStdString() + " " + value_text(now).toStdString() + "\n";
        } else {
            ++differ;
            out += "! " + f.path.toStdString() + ": file " + value_text(f.value).toStdString() + ", detector " +
                   value_text(now).toStdString() + "\n";
        }
    });
    return out;
}

std::string params_changes(const ParamsFile& file, const LoopPairs& pairs, const GeneralParams& general,
                           int& changes) {
    changes = 0;
    std::string out;
    compare_fields(file, pairs, general, [&](const FileField& f, const QJsonValue& now, bool same) {
        if (same) return;
        ++changes;
        out += f.path.toStdString() + ": " + value_text(now).toStdString() + " \u2192 " +
               value_text(f.value).toStdString() + "\n";
    });
    return out;
}
