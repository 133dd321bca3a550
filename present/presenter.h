// What a session looks like to its user: the core's outcomes and state
// signals turned into the calls of a SessionView. The boxes and their texts
// (outcome_text.h), the captions ("Rx: N", "Tx: N", "Start"/"Stop"), the
// overwrite question and its answer, and the rule that only one autosave
// error box is open at a time all live here, not in the core. What is on
// screen is remembered, so that a call that would change nothing is left
// out. The samples of each hand-over come as one batch, as a listener of
// the capture.
#pragma once

#include <QObject>
#include <cstdint>

#include "present/session_view.h"
#include "session/outcome.h"
#include "wave/capture.h"

class ClientCore;

class Presenter : public QObject, public SampleListener {
    Q_OBJECT

public:
    // `core` and `view` must outlive the presenter.
    Presenter(ClientCore& core, SessionView& view, QObject* parent = nullptr);
    ~Presenter() override;

    void samples_added(const SampleBatch& batch, int pages) override;

private:
    void ended(const Outcome& o);
    void show_box(const Outcome& o);
    void autosave_ended(const Outcome& o);
    void channels_free(bool free);
    void stream_mask(std::uint8_t mask);
    void pages(int pages);

    ClientCore& core_;
    SessionView& view_;

    bool channels_enabled_shown_ = true;
    int channel_mask_shown_ = -1;
    int pages_shown_ = 0;

    bool autosave_box_open_ = false;
    // Autosave snapshots lost while its error box was open, not yet logged.
    std::uint64_t autosave_lost_unshown_ = 0;
};
