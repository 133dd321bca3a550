/*
 * Turns the detector's two parameter blocks into JSON or a readable table, and a parameter file
 * back into checked fields that can be compared with those blocks. ParamSet is the common form
 * that all of it passes through. A file enters by parse_params_file, and the ParamsFile it yields
 * goes to params_diff or params_changes. Both take their fields from written(), so they agree on
 * which ones count, and RS485 is in neither.
 */
#include "tools/loopctl/params_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "text/json_keys.h"

namespace {

constexpr ParamId kRs485 = ParamId::general(GeneralFieldId::rs485);

}  // namespace

QJsonObject params_to_json(const LoopPairs& pairs, const GeneralParams& general) {
    return ParamSet::of(pairs, general).json();
}

std::string params_table(const LoopPairs& pairs, const GeneralParams& general) {
    const ParamSet set = ParamSet::of(pairs, general);
    // A negative width pads on the right, so titles are left-aligned in 30 columns, while the
    // width of 7 right-aligns the pair columns. Longer text is not cut and pushes the rest of its
    // row along.
    QString out = QStringLiteral("%1").arg(QStringLiteral("Loop pairs"), -30);
    for (const char* name : kPairNames) out += QStringLiteral("%1").arg(QLatin1String(name), 7);
    out += QLatin1Char('\n');
    for (int r = 0; r < kLoopRows; ++r) {
        out += QStringLiteral("%1").arg(QString::fromStdString(field_title(kLoopFieldTable[static_cast<std::size_t>(r)])), -30);
        // The dereference relies on a set made from both blocks holding a value for every pair and
        // row.
        for (int g = 0; g < kLoopPairs; ++g)
            out += QStringLiteral("%1").arg(QString::fromStdString(set.get(ParamId::loop(g, r))->text()), 7);
        out += QLatin1Char('\n');
    }
    out += QStringLiteral("\nGeneral parameters\n");
    // This set is made from the general block alone, so the loop fields already shown above are
    // not listed again.
    for (const ParamValue& v : ParamSet::of(general).values())
        out += QStringLiteral("%1%2\n")
                   .arg(QString::fromStdString(v.id.title()), -30)
                   .arg(QString::fromStdString(v.text()));
    return out.toStdString();
}

ParamSet ParamsFile::written() const {
    ParamSet s = fields;
    s.erase(kRs485);
    return s;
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
    auto fields = ParamSet::from_json(doc.object(), error);
    if (!fields) return std::nullopt;
    ParamsFile file{*fields, fields->has(kRs485)};
    // A file whose one field is the RS485 setting parses well, yet written() is then empty, so it
    // is refused here with the first message.
    if (file.written().empty()) {
        error = file.rs485_ignored
                    ? "nothing to write: general.rs485_data_output is never written (the window keeps what the "
                      "detector holds), and the file names no other field"
                    : "nothing to write: the file names no field of loop_pairs or general";
        return std::nullopt;
    }
    return file;
}

std::string params_diff(const ParamsFile& file, const LoopPairs& pairs, const GeneralParams& general, int& differ) {
    const ParamSet now = ParamSet::of(pairs, general);
    const ParamSet wanted = file.written();
    const std::vector<ParamChange> changes = param_changes(now, wanted);
    differ = static_cast<int>(changes.size());
    std::string out;
    // The walk relies on param_changes keeping the order of wanted.values(): c moves on only when
    // its field is met. With fields A, B, C and a change in B alone, the lines are "= A", "! B",
    // "= C". In another order, a differing field would be printed as equal.
    auto c = changes.begin();
    for (const ParamValue& v : wanted.values()) {
        if (c != changes.end() && c->to.id == v.id) {
            out += "! " + v.id.path() + ": file " + v.json_text() + ", detector " + c->from.json_text() + "\n";
            ++c;
        } else {
            out += "= " + v.id.path() + " " + v.json_text() + "\n";
        }
    }
    return out;
}

std::string params_changes(const ParamsFile& file, const LoopPairs& pairs, const GeneralParams& general,
                           int& changes) {
    const std::vector<ParamChange> all = param_changes(ParamSet::of(pairs, general), file.written());
    changes = static_cast<int>(all.size());
    std::string out;
    for (const ParamChange& c : all) out += c.to.id.path() + ": " + c.from.json_text() + " \u2192 " + c.to.json_text() + "\n";
    return out;
}
