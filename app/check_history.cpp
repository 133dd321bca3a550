#include "app/check_history.h"

#include <QJsonDocument>

#include "survey/default_history.h"

namespace {

bool is_server_url(const std::string& where) {
    return where.rfind("postgres://", 0) == 0 || where.rfind("postgresql://", 0) == 0;
}

}  // namespace

std::unique_ptr<CheckHistory> CheckHistory::open(const std::string& where, std::string& error) {
    if (is_server_url(where)) {
        error = where + ": this client keeps its history in a file; a history on a server is not served yet";
        return nullptr;
    }
    std::string path = where;
    if (path.empty()) {
        path = default_history_path();
        make_default_history_folder();
    }
    auto h = SurveyHistory::open(path, false, error);
    if (!h) return nullptr;
    return std::unique_ptr<CheckHistory>(new CheckHistory(std::move(h), path));
}

bool CheckHistory::names(std::vector<std::string>& out, std::string& error) { return h_->detector_names(out, error); }

bool CheckHistory::reference(const std::string& id, Reference& out, std::string& error) {
    out = Reference{};
    std::optional<SurveyHistory::Baseline> b;
    if (!h_->baseline(id, b, error)) return false;
    if (b) {
        out.baseline_hz = b->frequency_hz;
        if (!b->parameters_json.empty())
            out.baseline_parameters = ParamSet::from_json_text(b->parameters_json, error, ParamRules::read);
    }
    return true;
}

bool CheckHistory::history(const std::string& id, DetectorHistory& out, std::string& error) {
    out = DetectorHistory{id, {}};
    return h_->history(id, out, error);
}

bool CheckHistory::record(Round& round, std::string& error) { return h_->store(round, error); }

bool CheckHistory::rebaseline(Round& round, const std::string& note, bool& note_kept, std::string& error) {
    // The history file of this schema keeps who rebaselined and why
    // nowhere: the round is kept as the baseline, and the caller says that
    // the note was not.
    (void)note;
    note_kept = false;
    return h_->store(round, error);
}
