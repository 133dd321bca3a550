// Every maintenance round, kept in one SQLite file: the history that the
// verdicts' baselines, the trend charts and --history read. One round is
// one transaction, so a run that fails half-way leaves nothing behind.
//
// The file carries its kind (application_id) and its schema version
// (user_version). A file of an older schema is upgraded in place, step by
// step; one of a newer schema, or of another kind, is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "survey/survey_model.h"

struct sqlite3;

class SurveyHistory {
public:
    // The schema this build writes; docs/survey.md describes each version.
    static constexpr int kSchemaVersion = 2;
    // "LPSV": marks a file as a survey database.
    static constexpr std::int32_t kApplicationId = 0x4C505356;

    // Opens the file, creating it (and upgrading an older schema) unless
    // `read_only`. Nothing, with `error` naming the file and the reason. A
    // new file appears only whole, with its schema; an empty file is
    // refused (it is what a failed write leaves, not a history).
    static std::unique_ptr<SurveyHistory> open(const std::string& path, bool read_only, std::string& error);
    ~SurveyHistory();
    SurveyHistory(const SurveyHistory&) = delete;
    SurveyHistory& operator=(const SurveyHistory&) = delete;

    // What a detector's loops and parameters are judged against: its latest
    // baseline round.
    struct Baseline {
        std::int64_t round_id = 0;
        std::vector<std::int32_t> frequency_hz;  // eight
        std::string parameters_json;
    };
    // The detector's baseline; none when it has none. False on an error.
    bool baseline(const std::string& id, std::optional<Baseline>& out, std::string& error);

    // Every detector the history holds, by name. False on an error.
    bool detector_names(std::vector<std::string>& out, std::string& error);

    // Stores the round, all or nothing; sets its id.
    bool store(Round& round, std::string& error);

    // Each round the detector took part in, oldest first. False on an error.
    bool history(const std::string& id, DetectorHistory& out, std::string& error);

    // One row of --history: a round of one detector with its loops.
    struct HistoryRow {
        HistoryPoint point;
        std::string port, version, error;
        std::vector<std::string> verdicts;  // eight, or none
        std::vector<ParameterChange> changes;
    };
    bool history_rows(const std::string& id, std::vector<HistoryRow>& out, std::string& error);

    const std::string& path() const { return path_; }

private:
    SurveyHistory(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    // Makes a new file at `path` with the schema, whole or not at all.
    static bool create(const std::string& path, std::string& error);
    bool exec(const char* sql, std::string& error);
    std::string failure(const std::string& doing) const;
    bool prepare_schema(bool read_only, std::string& error);
    std::int64_t detector_key(const std::string& id, std::string& error);

    sqlite3* db_;
    std::string path_;
};
