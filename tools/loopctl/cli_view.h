// What loopctl shows instead of a window: what the session showed that a
// command prints or waits for. How a command ended comes from its Outcome,
// not from here; the input of a command goes to the core as its arguments.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "present/session_view.h"
#include "wave/sample_store.h"

class CliView : public NullView {
public:
    QString memo;
    int rejected_edit = -1;
    // Every sample record since the last start, in arrival order; unlike the
    // session's save-now list this does not restart when the history wraps,
    // so a capture of any length is kept whole.
    std::vector<SampleRecord> samples;
    // Told when the memo, the waveform button or the port note changes, and
    // on each sample frame.
    std::function<void()> changed;

    void show_text(ShownText which, const QString& text) override;
    void show_port_note(const PortNote& note) override {
        (void)note;
        notify();
    }
    void wave_restart() override { samples.clear(); }
    void wave_column(const SampleRecord& latest) override {
        samples.push_back(latest);
        // A command may wait for the stream to begin or to fall silent.
        notify();
    }
    void loop_edit_rejected(int index) override { rejected_edit = index; }

private:
    void notify() {
        if (changed) changed();
    }
};
