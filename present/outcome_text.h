// The one place that turns outcomes into the window's boxes and their
// texts. Nothing else builds or compares these texts: front ends that are
// not the window decide on the Outcome itself.
#pragma once

#include <QString>

#include "session/outcome.h"
#include <vector>

enum class BoxKind {
    none,     // nothing to show (the result is shown elsewhere, or not at all)
    error,    // error icon, Cancel: refusals and rejected input
    message,  // OK button: results, time-outs, the compatibility refusal
};

struct OutcomeBox {
    BoxKind kind = BoxKind::none;
    QString text;
};

OutcomeBox outcome_box(const Outcome& o);

// The Yes/No question of a needs_confirmation outcome: one line per field,
// "name: detector value → new value".
QString overwrite_question(const std::vector<FieldChange>& changes);
