// The history in one SQLite file: a single user's, with no server.
//
// The file carries its kind (application_id) and its schema version
// (user_version). A file of an older schema is upgraded in place, step by
// step; one of a newer schema, or of another kind, is refused. Surveys of
// the same file at once wait for each other's commit rather than fail.
#pragma once

#include "survey/history.h"

struct sqlite3;

class SqliteHistory : public SurveyHistory {
public:
    // Opens the file, creating it (and upgrading an older schema) unless
    // `read_only`. Nothing, with `error` naming the file and the reason. A
    // new file appears only whole, with its schema; an empty file is
    // refused (it is what a failed write leaves, not a history).
    static std::unique_ptr<SqliteHistory> open(const std::string& path, bool read_only, std::string& error);
    ~SqliteHistory() override;

    bool store(Round& round, std::string& error, const Rejudge& rejudge = {}, bool* copied = nullptr) override;

    // Every round the file holds, whole, oldest first: what a push copies.
    bool rounds(std::vector<Round>& out, std::string& error);

protected:
    std::unique_ptr<Rows> query(const std::string& sql, const std::vector<std::string>& names,
                                const std::vector<std::string>& params, const std::string& doing,
                                std::string& error) override;
    const char* change_order() const override { return "pc.round_id, pc.rowid"; }

private:
    SqliteHistory(sqlite3* db, std::string path) : SurveyHistory(std::move(path), HistoryEngine::file), db_(db) {}
    // Makes a new file at `path` with the schema, whole or not at all.
    static bool create(const std::string& path, std::string& error);
    bool exec(const char* sql, std::string& error);
    std::string failure(const std::string& doing) const;
    bool prepare_schema(bool read_only, std::string& error);
    std::int64_t detector_key(const std::string& id, std::string& error);

    sqlite3* db_;
};
