#include "tools/loopctl/cli_view.h"

#include "session/client_core.h"

CliView::CliView() : loop_form(NullView::loop_pair_input()) {}

void CliView::show_text(ShownText which, const QString& text) {
    if (which == ShownText::query_memo) memo = text;
    if (which == ShownText::query_memo || which == ShownText::wave_button) notify();
}

void CliView::wave_column() {
    // The record of the newest sample sits in the history slot written last.
    const SampleStore& s = core->store();
    samples.push_back(s.wave_hist[static_cast<std::size_t>(s.wave_hist_count)]);
    // A command may wait for the stream to begin or to fall silent.
    notify();
}

void CliView::show_loop_pairs(const LoopPairs& pairs) {
    // As the window's controls: list indices and edit texts.
    loop_pairs_read = pairs;
    loop_form = loop_pair_form(pairs);
}

void CliView::loop_edit_rejected(int index) {
    rejected_edit = index;
    loop_form.edits[static_cast<std::size_t>(index)].clear();
}

void CliView::show_general(const GeneralParams& p) {
    general_read = p;
    general_form = p;
}
