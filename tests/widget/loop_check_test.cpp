// The "Loop Check" tab on the simulated detector in the test's process,
// with a history file the test makes: the reads answered by the detector,
// the verdicts and colours the table shows, the check kept as a round loopctl reads, a new
// baseline with its note, a history that cannot be opened, and the check
// refused as the window's commands are.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <array>

#include "app/loop_check_tab.h"
#include "device/queries.h"
#include "support/device_fixture.h"
#include "support/wait.h"
#include "survey/history.h"
#include "survey/report.h"

namespace {

// What the detector on the port answers: the count of each loop's
// oscillator (0: it does not oscillate) and the general block.
struct Detector {
    std::array<std::uint16_t, 8> counts{};
    GeneralParams general{};
    Detector() {
        for (int c = 0; c < 8; ++c) counts[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(144000000 / (40000 + 2000 * c));
    }
};

struct CheckWindow : Device {
    QTemporaryDir dir;
    QString db = dir.filePath("rounds.sqlite");
    LoopCheckTab& tab() { return *form->TabSheet4; }

    CheckWindow() {
        tab().set_history_location(db);
        form->PageControl1->setCurrentWidget(form->TabSheet4);
        tab().name_box->setEditText("north-12");
    }

    // Clicks "Check Loops" with the detector on the port holding `d`'s
    // counts and general block, and lets it answer until the check has
    // ended.
    ::testing::AssertionResult check(const Detector& d) {
        port.detector().loop_counts = d.counts;
        hold(port.detector(), d.general);
        tab().check_button->click();
        const bool ended = run_until([&] {
            serve();
            return !tab().checking();
        });
        if (!ended) return ::testing::AssertionFailure() << "the check did not end; boxes: " << dialogs.all.join(" | ").toStdString();
        return ::testing::AssertionSuccess();
    }
    QString cell(int loop, int column) const {
        const QTableWidgetItem* i = form->TabSheet4->table->item(loop - 1, column);
        return i ? i->text() : QString();
    }
    QColor colour(int loop, int column) const { return form->TabSheet4->table->item(loop - 1, column)->foreground().color(); }
    const DetectorSurvey& shown() { return tab().shown()->detectors.front(); }
};

constexpr int kVerdict = 5, kChange = 3;

// A baseline with L8 unused, then L3 dead, L5's loop changed and the
// offset changed: each gets its verdict, in the report's colour, and the
// status and the parameter change show.
TEST(LoopCheck, TheTableJudgesEachLoopAgainstTheBaseline) {
    CheckWindow w;
    Detector healthy;
    healthy.counts[7] = 0;
    ASSERT_TRUE(w.check(healthy));
    EXPECT_TRUE(w.dialogs.all.isEmpty()) << w.dialogs.all.join(" | ").toStdString();
    EXPECT_TRUE(w.shown().baseline);
    EXPECT_TRUE(w.tab().status_label->text().contains("first baseline"));
    w.tab().record_button->click();

    Detector now = healthy;
    now.counts[2] = 0;                                    // L3 no longer oscillates
    now.counts[4] = static_cast<std::uint16_t>(144000000 / 60000);  // L5: 48 kHz to 60 kHz, -36 % inductance
    now.general.offset = healthy.general.offset + 1;
    ASSERT_TRUE(w.check(now));
    EXPECT_TRUE(w.dialogs.all.isEmpty()) << w.dialogs.all.join(" | ").toStdString();
    const struct {
        int loop;
        LoopVerdict verdict;
    } cases[] = {{1, LoopVerdict::ok}, {3, LoopVerdict::no_oscillation}, {5, LoopVerdict::excessive_change},
                 {8, LoopVerdict::unused}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loop);
        EXPECT_EQ(w.cell(c.loop, kVerdict), verdict_name(c.verdict));
        EXPECT_EQ(w.colour(c.loop, kVerdict), QColor(verdict_colour(c.verdict)));
    }
    EXPECT_EQ(w.cell(5, kChange), "-36.0 %");
    EXPECT_EQ(w.shown().status, DetectorStatus::fault);
    EXPECT_TRUE(w.tab().status_label->text().contains("fault"));
    EXPECT_TRUE(w.tab().changes_label->text().contains("general.offset"));
    EXPECT_FALSE(w.tab().status_label->text().contains("first baseline"));
}

#ifdef LOOPCTL_PATH
// "Record Check" keeps a round that loopctl's survey history shows, and the
// name comes back in the list.
TEST(LoopCheck, ARecordedCheckIsARoundOfTheSurveysHistory) {
    CheckWindow w;
    Detector dead;
    dead.counts[2] = 0;
    ASSERT_TRUE(w.check(Detector{}));
    w.tab().record_button->click();
    ASSERT_TRUE(w.check(dead));
    w.tab().record_button->click();
    EXPECT_FALSE(w.tab().record_button->isEnabled());
    EXPECT_EQ(w.tab().name_box->findText("north-12"), 0);

    QProcess loopctl;
    loopctl.start(QStringLiteral(LOOPCTL_PATH), {"survey", "--history", "north-12", "--db", w.db});
    ASSERT_TRUE(loopctl.waitForFinished(60000));
    const QString out = QString::fromUtf8(loopctl.readAllStandardOutput());
    EXPECT_EQ(loopctl.exitCode(), 0) << loopctl.readAllStandardError().toStdString();
    EXPECT_EQ(out.count("north-12") >= 1, true) << out.toStdString();
    EXPECT_TRUE(out.contains("no_oscillation")) << out.toStdString();
    EXPECT_TRUE(out.contains("fault")) << out.toStdString();
}
#endif

// "Make Baseline…" asks for a note; with one, the changed loop and the
// changed field are the baseline, and the next check finds no change. Cancel
// keeps nothing.
TEST(LoopCheck, ANewBaselineWithANoteClearsTheChange) {
    CheckWindow w;
    ASSERT_TRUE(w.check(Detector{}));
    w.tab().record_button->click();
    Detector recut;
    recut.counts[2] = static_cast<std::uint16_t>(144000000 / 56000);  // L3 re-cut: 44 kHz to 56 kHz
    recut.general.offset = 3;
    ASSERT_TRUE(w.check(recut));
    ASSERT_EQ(w.cell(3, kVerdict), "excessive_change");

    w.tab().make_baseline();  // cancelled
    EXPECT_EQ(w.dialogs.all.filter("text: ").size(), 1);
    EXPECT_EQ(w.cell(3, kVerdict), "excessive_change");

    w.dialogs.text_answer = QStringLiteral("L3 re-cut after the road works");
    w.tab().baseline_button->click();
    EXPECT_EQ(w.cell(3, kVerdict), "ok");
    EXPECT_TRUE(w.shown().parameter_changes.empty());
    EXPECT_TRUE(w.shown().baseline);
    EXPECT_TRUE(w.tab().status_label->text().contains("new baseline"));
    {
        // Signed: the note, the machine and the user are kept with it.
        std::string error;
        auto h = SurveyHistory::open(w.db.toStdString(), SurveyHistory::Access::read, error);
        ASSERT_TRUE(h) << error;
        std::optional<SurveyHistory::Baseline> b;
        ASSERT_TRUE(h->baseline("north-12", b, error)) << error;
        ASSERT_TRUE(b);
        EXPECT_EQ(b->origin.note, "L3 re-cut after the road works");
        EXPECT_FALSE(b->origin.machine.empty());
        EXPECT_FALSE(b->origin.os_user.empty());
    }

    ASSERT_TRUE(w.check(recut));
    EXPECT_EQ(w.cell(3, kVerdict), "ok");
    EXPECT_EQ(w.cell(3, kChange), "0.0 %");
    EXPECT_TRUE(w.shown().parameter_changes.empty());
    EXPECT_EQ(w.shown().status, DetectorStatus::ok);
}

// A history that cannot be opened is said in the tab; the loops are still
// checked, nothing can be kept, and the rest of the window works.
TEST(LoopCheck, AHistoryThatCannotBeOpenedIsSaidAndTheWindowWorks) {
    CheckWindow w;
    {
        QFile f(w.db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a history, only text that looks like one to nobody\n");
    }
    w.tab().set_history_location(w.db);
    ASSERT_TRUE(w.check(Detector{}));
    EXPECT_TRUE(w.tab().history_label->text().startsWith("The history cannot be opened: ")) << w.tab().history_label->text().toStdString();
    EXPECT_TRUE(w.tab().history_label->text().contains("rounds.sqlite"));
    EXPECT_EQ(w.cell(1, kVerdict), "ok");
    EXPECT_FALSE(w.tab().record_button->isEnabled());
    EXPECT_FALSE(w.tab().baseline_button->isEnabled());
    w.dialogs.clear();
    w.read_panel(cmd_get_others_param);
    EXPECT_EQ(w.dialogs.messages, QStringList{"Current parameters successfully obtained, please set new parameters!"});
}

// While the waveform streams the check is refused with the window's own
// box and sends nothing; not connected, the same.
TEST(LoopCheck, RefusedWhileTheWaveformStreamsOrNotConnected) {
    {
        CheckWindow w;
        w.port.detector().streaming = true;
        w.port.run_for(1);
        w.tab().check_button->click();
        ASSERT_TRUE(run_until([&] { return !w.tab().checking(); }));
        EXPECT_EQ(w.dialogs.all, QStringList{"message: Command cannot be executed while waveform output is active!"});
        EXPECT_TRUE(w.port.written.empty());
        EXPECT_FALSE(w.tab().shown().has_value());
        EXPECT_TRUE(w.tab().check_button->isEnabled());
    }
    FormFixture f;
    f.form->TabSheet4->check_button->click();
    ASSERT_TRUE(run_until([&] { return !f.form->TabSheet4->checking(); }));
    EXPECT_EQ(f.dialogs.all, QStringList{"error: Serial port is not connected yet\r\n\r\nCommand execution failed!"});
}

}  // namespace
