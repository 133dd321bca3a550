#include "tools/loopctl/fleet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <set>

#include "text/terminal_text.h"
#include "tools/loopctl/input_file.h"

namespace {

// The first control character of `s` (C0, DEL, or C1 written in UTF-8),
// shown as an escape; empty when there is none.
std::string control_in(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return printable(s.substr(i, 1));
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return printable(s.substr(i, 2));
    }
    return {};
}

}  // namespace

std::vector<PortEntry> parse_port_entries(const QByteArray& text, std::string& error) {
    error.clear();
    std::vector<PortEntry> entries;
    int line_no = 0;
    for (QByteArray line : text_lines(text)) {
        ++line_no;
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0) line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        qsizetype blank = 0;
        while (blank < line.size() && line[blank] != ' ' && line[blank] != '\t') ++blank;
        PortEntry e{line.left(blank).toStdString(), line.mid(blank).trimmed().toStdString()};
        // A label is printed, kept in the history and put into pages and
        // spreadsheets: one that could steer a terminal is refused here.
        for (const auto& [part, what] : {std::pair{&e.port, "port name"}, std::pair{&e.label, "label"}}) {
            const std::string c = control_in(*part);
            if (c.empty()) continue;
            error = "line " + std::to_string(line_no) + ": the " + what + " holds a control character (" + c + ")";
            return {};
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<std::string> parse_port_list(const QByteArray& text) {
    std::string error;
    std::vector<std::string> ports;
    for (const PortEntry& e : parse_port_entries(text, error)) ports.push_back(e.port);
    return ports;
}

std::vector<std::string> capture_file_names(const std::vector<std::string>& ports) {
    // Long enough for any device path or host:port, well short of the
    // 255 bytes a file name may have.
    constexpr std::size_t kMaxPart = 96;
    std::vector<std::string> names;
    std::set<std::string> taken;  // lower case
    for (const std::string& port : ports) {
        std::string part;
        for (const char c : port) {
            if (part.size() == kMaxPart) break;
            // Plain ranges instead of isalnum() keep the result independent of the locale;
            // "/dev/ttyUSB0" becomes "_dev_ttyUSB0", and each byte of a non-ASCII letter becomes
            // one '_'.
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                              c == '.';
            part += keep ? c : '_';
        }
        auto lower = [](std::string s) {
            for (char& c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return s;
        };
        std::string name = "IM_VEH_WAVE_" + part + ".DAT";
        // Each candidate is tested too, so a suffixed name cannot meet one already handed out:
        // "COM3" then "com3" give IM_VEH_WAVE_COM3.DAT and IM_VEH_WAVE_com3-2.DAT.
        for (int n = 2; taken.count(lower(name)); ++n) name = "IM_VEH_WAVE_" + part + "-" + std::to_string(n) + ".DAT";
        taken.insert(lower(name));
        names.push_back(name);
    }
    return names;
}

FleetReport::FleetReport(const std::vector<std::string>& ports, bool fleet, bool json)
    : ports_(ports), fleet_(fleet), json_(json) {}

void FleetReport::finished(int index, DetectorResult result) {
    if (index != told_) {
        waiting_.emplace(index, std::move(result));
        return;
    }
    tell(told_++, result);
    for (auto next = waiting_.begin(); next != waiting_.end() && next->first == told_; next = waiting_.erase(next))
        tell(told_++, next->second);
}

void FleetReport::tell(int index, const DetectorResult& r) {
    // Names, labels and whatever the detector or its server said are
    // shown, never obeyed: each line goes out through printable().
    const std::string prefix = fleet_ ? printable(ports_[static_cast<std::size_t>(index)]) + ": " : std::string();
    // The array of a fleet comes whole at the end; one detector's object
    // is printed as it always was.
    if (json_ && !fleet_ && !r.json.isNull()) {
        const QJsonDocument doc = r.json.isArray() ? QJsonDocument(r.json.toArray()) : QJsonDocument(r.json.toObject());
        std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout);
    }
    if (!json_) {
        std::size_t at = 0;
        while (at < r.out.size()) {
            const std::size_t nl = r.out.find('\n', at);
            const std::size_t end = nl == std::string::npos ? r.out.size() : nl;
            std::fprintf(stdout, "%s%s\n", prefix.c_str(), printable(r.out.substr(at, end - at)).c_str());
            at = end + 1;
        }
    }
    std::fflush(stdout);
    for (const std::string& n : r.notes) std::fprintf(stderr, "loopctl: %s%s\n", prefix.c_str(), printable(n).c_str());
    for (const std::string& e : r.errors) std::fprintf(stderr, "loopctl: %s%s\n", prefix.c_str(), printable(e).c_str());
    std::fflush(stderr);

    if (r.status == 0) ++ok_;
    else if (status_ == 0) status_ = r.status;
    if (json_ && fleet_) {
        // "ok", or why it failed: the first cause named.
        const QString word = r.status == 0 ? QStringLiteral("ok")
                             : r.errors.empty() ? QStringLiteral("failed")
                                                : QString::fromStdString(r.errors.front());
        const QJsonObject entry{{"port", QString::fromStdString(ports_[static_cast<std::size_t>(index)])},
                                {"status", word},
                                {"exit_status", r.status},
                                {"result", r.json}};
        // The array goes out an entry at a time, as the indented document
        // of all of them would print it: each line one level further in.
        const QByteArray text = QJsonDocument(entry).toJson(QJsonDocument::Indented);
        std::fputs(index == 0 ? "[\n" : ",\n", stdout);
        for (qsizetype at = 0; at < text.size();) {
            qsizetype nl = text.indexOf('\n', at);
            if (nl < 0) nl = text.size();
            std::fputs("    ", stdout);
            std::fwrite(text.constData() + at, 1, static_cast<std::size_t>(nl - at), stdout);
            if (nl + 1 < text.size()) std::fputc('\n', stdout);
            at = nl + 1;
        }
        std::fflush(stdout);
    }
}

int FleetReport::end() {
    if (fleet_) {
        const std::string summary = std::to_string(ok_) + " of " + std::to_string(ports_.size()) + " detectors: ok\n";
        if (json_) {
            std::fputs(told_ == 0 ? "[\n]\n" : "\n]\n", stdout);
            // stdout holds the array alone, for a script to read.
            std::fputs(summary.c_str(), stderr);
        } else {
            std::fputs(summary.c_str(), stdout);
        }
    }
    return status_;
}
