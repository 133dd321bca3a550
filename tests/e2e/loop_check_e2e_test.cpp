// The "Loop Check" tab against the simulated detector on a pseudo-terminal,
// with real timers: a healthy detector's first check kept as its baseline,
// then the same detector with loop 3 dead.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "e2e/e2e_fixture.h"

namespace {

constexpr int kVerdictColumn = 5;

::testing::AssertionResult check(E2eSession& s, const QString& db) {
    LoopCheckTab& tab = *s.form->TabSheet4;
    tab.set_history_location(db);
    tab.name_box->setEditText("north-12");
    tab.check_button->click();
    // The click only starts the check; its answers arrive through the event loop, so the loop must
    // be pumped until the tab is idle again.
    if (!s.run_until([&] { return !tab.checking(); }))
        return ::testing::AssertionFailure() << "the check did not end; boxes: " << s.dialogs.all.join(" | ").toStdString();
    // A check can end without a result. Testing for one here lets the callers dereference shown()
    // once this helper has succeeded.
    if (!tab.shown())
        return ::testing::AssertionFailure() << "no check shown; boxes: " << s.dialogs.all.join(" | ").toStdString();
    return ::testing::AssertionSuccess();
}

TEST(LoopCheckE2e, ADeadLoopAfterABaselineIsNoOscillation) {
    QTemporaryDir dir;
    // Both sessions share this file, so it lives outside their own temporary directories, which go
    // away with each session.
    const QString db = dir.filePath("rounds.sqlite");
    {
        // The inner scope disconnects and stops the first simulator before the second session
        // starts.
        E2eSession s({"--no-events"});
        ASSERT_TRUE(s.connected());
        ASSERT_TRUE(check(s, db));
        const DetectorSurvey& d = s.form->TabSheet4->shown()->detectors.front();
        EXPECT_EQ(d.status, DetectorStatus::ok) << d.error;
        EXPECT_TRUE(d.baseline);
        s.form->TabSheet4->record_button->click();
        EXPECT_TRUE(s.dialogs.all.isEmpty()) << s.dialogs.all.join(" | ").toStdString();
    }
    E2eSession s({"--no-events", "--loop-count", "3=0"});
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(check(s, db));
    QTableWidget* table = s.form->TabSheet4->table;
    // Rows count from zero: loop 3 is row 2. Row 0 shows that the dead loop leaves loop 1's
    // verdict alone, although the detector as a whole is at fault.
    EXPECT_EQ(table->item(2, kVerdictColumn)->text(), "no_oscillation");
    EXPECT_EQ(table->item(0, kVerdictColumn)->text(), "ok");
    const DetectorSurvey& d = s.form->TabSheet4->shown()->detectors.front();
    EXPECT_EQ(d.status, DetectorStatus::fault);
    EXPECT_FALSE(d.baseline);
    EXPECT_TRUE(s.dialogs.all.isEmpty()) << s.dialogs.all.join(" | ").toStdString();
}

}  // namespace
