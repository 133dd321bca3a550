// The "Loop Check" tab: the connected detector's loops judged against its
// history as a survey judges them, at the roadside. It names the detector
// as the history does (typed with completion, or picked), reads it with the
// survey's reads ("Check Loops"), shows each loop's verdict with its trend
// across the rounds as the round's page draws it, and keeps the check as a
// round ("Record Check") or as the detector's new baseline with a note
// ("Make Baseline…"). The history is opened when the tab is first used; one
// that cannot be opened is said here, and the rest of the window is not
// touched by it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/loop_check.h"
#include "survey/survey_model.h"

class CheckHistory;
class ClientCore;
class Dialogs;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class LoopCheckTab : public QWidget {
public:
    // `port_name` tells the port the detector is on, for the round.
    LoopCheckTab(ClientCore& core, Dialogs& dialogs, std::function<QString()> port_name, QWidget* parent = nullptr);
    ~LoopCheckTab() override;

    // The history to use: a file (empty: the survey's default file). Set
    // before the tab is first used.
    void set_history_location(const QString& where);
    // Whether the box the window is about to show belongs to the check's
    // reads and is left out.
    bool takes_box() { return run_.takes_box(); }

    // What the buttons do.
    void check_loops();
    void record_check();
    void make_baseline();
    bool checking() const { return run_.running(); }

    // The controls, for the tests: the name and the buttons,
    QComboBox* name_box = nullptr;
    QPushButton* check_button = nullptr;
    QPushButton* record_button = nullptr;
    QPushButton* baseline_button = nullptr;
    // what the tab says (the history, the detector's status, its
    // parameter changes) and the loops.
    QLabel* history_label = nullptr;
    QLabel* status_label = nullptr;
    QLabel* changes_label = nullptr;
    QTableWidget* table = nullptr;
    // The check shown (none before the first); its detector in the round.
    const std::optional<Round>& shown() const { return round_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool open_history();
    void fill_names();
    void checked(std::optional<DetectorReading> r);
    // The detector judged again, as a new baseline or against the history.
    void judge(bool rebaseline);
    void show_check(const QString& note);
    // The check was kept: the trend and the names read again.
    void kept(const QString& said);
    void say(const QString& text, bool error = false);
    std::string detector_id() const;

    ClientCore& core_;
    Dialogs& dialogs_;
    std::function<QString()> port_name_;
    LoopCheckRun run_;
    QString location_;
    bool history_tried_ = false;
    std::unique_ptr<CheckHistory> history_;
    QString history_error_;
    // The check: what was read, of which detector, when; judged into round_.
    std::optional<DetectorReading> reading_;
    std::string id_, port_, started_utc_;
    std::optional<Round> round_;
    DetectorHistory trend_;
    bool recorded_ = false;
    // Whether the detector had a baseline when the check was judged.
    bool had_baseline_ = false;
    std::string judged_against_;  // the baseline round the check was judged against (empty: none)
};
