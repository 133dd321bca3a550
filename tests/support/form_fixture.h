// The window, shown, on an in-memory port, with its boxes recorded.
#pragma once

#include <QTimer>
#include <memory>

#include "app/tform1.h"
#include "link/memory_port.h"
#include "support/dialog_recorder.h"

// The timers are stopped, so that tests drive the polls by hand; a test
// that wants them running starts them again.
struct FormFixture {
    MemoryPort port;
    DialogRecorder dialogs;
    std::unique_ptr<TForm1> form;

    FormFixture() {
        form = std::make_unique<TForm1>(&port, &dialogs);
        form->show();
        form->core.drive_timers_by_hand();
    }
};
