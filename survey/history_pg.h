// The history in a team's PostgreSQL database, over libpq: rounds from
// every laptop and the nightly job in one place.
//
// The connection is libpq's own: a URI, a conninfo string or a service
// entry, with the password only from where libpq keeps it (the password
// file, the service file, PGPASSWORD) or a client certificate. A password
// on the command line is refused; no error names one. The schema is made
// once by the database's owner (`loopctl history init`); a survey then
// needs only to read and insert.
#pragma once

#include "survey/history.h"

struct pg_conn;

class PgHistory : public SurveyHistory {
public:
    static std::unique_ptr<PgHistory> open(const std::string& db, Access access, std::string& error, Failure& why);
    ~PgHistory() override;

    bool store(Round& round, std::string& error, const Rejudge& rejudge = {}, bool* copied = nullptr) override;
    // The uuids of every round the database holds: what a push need not copy.
    bool round_uuids(std::vector<std::string>& out, std::string& error);

    // Whether `db` holds a password (refused: it would be seen in the
    // process list and the shell's history).
    static bool names_password(const std::string& db);

protected:
    std::unique_ptr<Rows> query(const std::string& sql, const std::vector<std::string>& names,
                                const std::vector<std::string>& params, const std::string& doing,
                                std::string& error) override;
    const char* change_order() const override { return "pc.round_id, pc.id"; }

private:
    PgHistory(pg_conn* c, std::string name) : SurveyHistory(std::move(name), HistoryEngine::postgres), conn_(c) {}
    bool prepare_schema(Access access, std::string& error);
    // Runs one statement; false with `error` (and last_failure_) set.
    bool exec(const std::string& sql, const std::vector<std::string>& params, const std::string& doing,
              std::string& error, std::vector<std::vector<std::string>>* rows = nullptr);
    std::string reason() const;

    pg_conn* conn_;
};
