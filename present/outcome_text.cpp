/*
 * An Outcome becomes a box kind and a text through one switch on its result; the command, detector
 * status, field or carried open error then narrows the wording where the result alone is not
 * enough. A default-constructed OutcomeBox has kind none, which makes Presenter open no box. The
 * question put before an overwrite is built separately, from the list of changed fields, and its
 * answer decides between confirm_write and cancel_write. Nothing here keeps state between calls.
 */
#include "present/outcome_text.h"

#include <QStringList>

#include "device/param_fields.h"

namespace {

OutcomeBox error(const QString& t) { return {BoxKind::error, t}; }
OutcomeBox message(const QString& t) { return {BoxKind::message, t}; }

bool is_write(Command c) { return c == Command::write_loop_pairs || c == Command::write_general; }
bool is_read(Command c) { return c == Command::read_loop_pairs || c == Command::read_general; }

// The loop-pair edit at `index` (pair L1+L2 first, four edits a pair).
QString loop_edit_text(int index) {
    // Keeps both table lookups below in bounds; an index outside the edits gives an empty text.
    if (index < 0 || index >= kLoopPairs * kLoopFields) return {};
    // The remainder picks the field within its pair, past the table's first two entries, and the
    // quotient picks the pair: with four fields, index 5 gives table entry 3 and pair name 1.
    const LoopField& f = kLoopFieldTable[static_cast<std::size_t>(2 + index % kLoopFields)];
    return QStringLiteral("(%1)The %2 is incorrect,Please enter again!")
        .arg(QLatin1String(kPairNames[static_cast<std::size_t>(index / kLoopFields)]), QLatin1String(f.noun));
}

}  // namespace

OutcomeBox outcome_box(const Outcome& o) {
    switch (o.result) {
    case Result::ok:
        if (is_read(o.command)) return message("Current parameters successfully obtained, please set new parameters!");
        if (is_write(o.command)) return message("Parameter setting successful!");
        if (o.command == Command::save_now) return message("The wareform file has been saved!");
        return {};  // versions and frequencies go to the memo, the stream to its button
    case Result::timed_out: return message("Serial port response timeout!");
    case Result::incompatible_version:
        // The version query shows any detector's version in the memo.
        if (o.command == Command::version) return {};
        return message("Please use the correct client software!");
    case Result::refused_by_detector:
        // Every status other than ack_verify_error gets the FLASH text.
        if (o.detector_status == ack_verify_error)
            return message("Data verification error, parameter setting failed!");
        return message("Write FLASH error, parameter setting failed!");
    case Result::refused_while_streaming:
        return message("Command cannot be executed while waveform output is active!");
    case Result::not_connected: return error("Serial port is not connected yet\r\n\r\nCommand execution failed!");
    case Result::send_failed: return error("Data sending failed!");
    case Result::bad_port_name: return error("Please select the correct serial port!");
    case Result::invalid_input: return error(loop_edit_text(o.field));
    case Result::open_failed:
        // The pointer is null when the outcome carries no OpenError; the general heading then
        // stands in.
        if (const OpenError* e = o.get<OpenError>()) return error(QString::fromStdString(open_error_box(*e)));
        return error(open_error_head(OpenError::Kind::cannot_open));
    case Result::file_error: return error(QString::fromStdString(o.detail));
    case Result::port_lost:        // told by the port note and the log
    case Result::not_confirmed:    // the user's own No
    case Result::cancelled:        // the user's own, too
    case Result::nothing_to_save:
    case Result::needs_confirmation:  // asked with overwrite_question
        return {};
    }
    // Reached only by a result without a case above. Leaving out a default lets compilers warn
    // when a new Result is not handled.
    return {};
}

QString overwrite_question(const std::vector<FieldChange>& changes) {
    QStringList lines;
    lines << QStringLiteral("These values were not read from the detector. Writing changes:");
    // An empty entry becomes a blank line once joined, setting the changes apart from the
    // sentences around them.
    lines << QString();
    for (const FieldChange& c : changes)
        lines << QString::fromStdString(c.name) + QStringLiteral(": ") + QString::fromStdString(c.detector) +
                     QStringLiteral(" \u2192 ") + QString::fromStdString(c.wanted);
    lines << QString();
    lines << QStringLiteral("Write them to the detector?");
    return lines.join(QLatin1Char('\n'));
}
