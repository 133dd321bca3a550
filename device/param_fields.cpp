/*
 * Turns parameter structs and the field tables' entries into the numbers and text shown to the
 * user.
 */
#include "device/param_fields.h"

int loop_field_value(const LoopPair& p, int row) {
    if (row == 0) return p.direction;
    if (row == 1) return p.lane;
    return p.values[static_cast<std::size_t>(row - 2)];
}

std::string field_title(const char* label, const char* unit) {
    std::string out = label;
    if (*unit) out += std::string(" (") + unit + ")";
    return out;
}

std::string general_field_text(const GeneralField& f, const GeneralParams& p) {
    // number is null for choices and ticks, so kind must be tested first.
    if (f.kind == FieldKind::list) return std::to_string(p.*f.number);
    return p.*f.flag ? f.on : f.off;
}
