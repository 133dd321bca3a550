// The window on a detector behind a slow, lossy link (a cellular modem or a
// radio between cabinets): every "Query Version" click is answered, however
// long the link takes, as long as the detector is there.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "app/tform1.h"
#include "link/make_serial_port.h"
#include "support/dialog_recorder.h"
#include "support/slow_link.h"
#include "support/wait.h"

namespace {

// Longer than any deadline the client may give itself: this wait only ends
// one that would hang.
constexpr int kAnswerWaitMs = 120000;

TEST(WindowOverSlowLink, TenVersionQueriesAtTwoSecondsAndFivePercentAreAllAnswered) {
    SlowLink link({1000, 300, 5});
    ASSERT_SLOW_LINK_UP(link);
    SimProcess& fleet = link.start_fleet(1, {"--no-events"});
    ASSERT_EQ(fleet.urls.size(), 1);
    link.ping(10);

    QTemporaryDir tmp;
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());  // waveform files, should any be written
    std::unique_ptr<SerialPort> port = make_serial_port();
    DialogRecorder dialogs;
    auto form = std::make_unique<TForm1>(port.get(), &dialogs);
    form->show();
    form->ComboBox1->setEditText(fleet.urls[0]);
    form->ComboBox1Change();
    std::vector<Outcome> ended;
    QObject::connect(&form->core, &ClientCore::command_ended, [&](const Outcome& o) { ended.push_back(o); });

    form->BitBtn1Click();
    ASSERT_TRUE(run_until([&] { return !form->core.connecting(); }, kAnswerWaitMs)) << "the connect never ended";
    ASSERT_TRUE(form->core.connected()) << dialogs.all.join(" | ").toStdString();

    int answered = 0;
    for (int click = 1; click <= 10; ++click) {
        ended.clear();
        form->Memo2->clear();
        form->BitBtn5Click();
        ASSERT_TRUE(run_until([&] { return !ended.empty(); }, kAnswerWaitMs)) << "click " << click << " never ended";
        if (ended.front().ok() && form->Memo2->toPlainText() == "Software version: 24.5.13.2.130.162") ++answered;
        else
            ADD_FAILURE() << "click " << click << ": " << dialogs.all.join(" | ").toStdString();
    }
    EXPECT_EQ(answered, 10);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(" | ").toStdString();

    form->BitBtn2Click();
    form.reset();
    QDir::setCurrent(old_cwd);
}

}  // namespace
