// The window, shown, on the simulated detector (an in-memory port with the
// detector model behind it; its answers handed over by hand), with its boxes
// recorded.
#pragma once

#include <QTimer>
#include <memory>

#include "app/tform1.h"
#include "support/core_probe.h"
#include "support/dialog_recorder.h"
#include "tools/model_port.h"

// The button of the parameter tab that starts user command `code` (17, 36,
// 37, 40, 41, 51), clicked: the command takes the panels as they are.
inline void click_command(TForm1& w, std::uint8_t code) {
    switch (code) {
    case cmd_get_version: w.BitBtn5Click(); break;
    case cmd_get_loop_info: w.BitBtn6Click(); break;
    case cmd_get_dual_loop_param: w.BitBtn7Click(); break;
    case cmd_set_dual_loop_param: w.BitBtn8Click(); break;
    case cmd_get_others_param: w.BitBtn13Click(); break;
    case cmd_set_others_param: w.BitBtn14Click(); break;
    default: break;
    }
}

// The timers are stopped, so that tests drive the polls by hand; a test
// that wants them running starts them again.
struct FormFixture {
    ModelPort port;
    DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;

    explicit FormFixture(const DetectorSettings& detector = {}) : port(detector) {
        form = std::make_unique<TForm1>(&port, &dialogs);
        form->show();
        form->core.drive_timers_by_hand();
    }
};
