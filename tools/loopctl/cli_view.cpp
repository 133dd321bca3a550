/*
 * Keeps the latest query memo and signals memo and waveform button changes.
 */
#include "tools/loopctl/cli_view.h"

void CliView::show_text(ShownText which, const QString& text) {
    if (which == ShownText::query_memo) memo = text;
    if (which == ShownText::query_memo || which == ShownText::wave_button) notify();
}
