#include "tools/loopctl/history_cmd.h"

#include <QFileInfo>
#include <cstdio>

#include "survey/history.h"
#include "survey/history_sqlite.h"
#include "text/terminal_text.h"
#include "tools/loopctl/loopctl.h"

int history_init_main(const std::string& db) {
    std::string error;
    auto h = SurveyHistory::open(db, SurveyHistory::Access::init, error);
    if (!h) return fail(exit_file, error);
    std::printf("%s: survey history ready (schema version %d)\n", printable(h->path()).c_str(),
                SurveyHistory::kSchemaVersion);
    return exit_ok;
}

int history_push_main(const std::string& from, const std::string& db) {
    // The file is opened to write only so that an older one is upgraded
    // (its rounds get their identifiers); a missing one is not made.
    if (!QFileInfo(QString::fromLocal8Bit(from.c_str())).isFile())
        return fail(exit_file, from + ": no survey database there");
    std::string error;
    auto file = SqliteHistory::open(from, false, error);
    if (!file) return fail(exit_file, error);
    std::vector<Round> rounds;
    if (!file->rounds(rounds, error)) return fail(exit_file, error);
    auto team = SurveyHistory::open(db, SurveyHistory::Access::write, error);
    if (!team) return fail(exit_file, error);
    // One transaction a round: a push cut off half-way keeps the rounds it
    // copied, each whole, and the next push copies the rest.
    int copied = 0, there = 0;
    for (Round& r : rounds) {
        bool added = false;
        if (!team->store(r, error, {}, &added)) {
            std::printf("%d round(s) copied, %d already there\n", copied, there);
            return fail(exit_file, error);
        }
        ++(added ? copied : there);
    }
    std::printf("%d round(s) copied to %s, %d already there\n", copied, printable(team->path()).c_str(), there);
    return exit_ok;
}
