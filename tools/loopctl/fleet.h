// Many detectors in one run: the list of ports, the file each capture
// writes, and how the results are told (one line per detector prefixed
// with its port, a summary, or one JSON array) with the run's exit status.
#pragma once

#include <QByteArray>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/loopctl/session.h"

// A line of a ports file: the port, and the label after it, if any (the
// detector's name in a survey's history).
struct PortEntry {
    std::string port;
    std::string label;
};

// The ports of a ports file: one a line (LF, CR LF or CR), blanks around it
// ignored; "#" starts a comment, to the end of the line; blank lines are
// skipped. After the port and a blank, the rest of the line is its label.
// A control character in a port or label (an ESC, a NUL, a tab inside the
// label) refuses the file: nothing, with `error` naming the line and the
// character ("line 3: the label holds a control character (\x1b)").
std::vector<PortEntry> parse_port_entries(const QByteArray& text, std::string& error);
// The ports alone; nothing when the file is refused.
std::vector<std::string> parse_port_list(const QByteArray& text);

// The waveform file each port's capture writes, in the order given:
// "IM_VEH_WAVE_<port>.DAT", the port's name reduced to letters, digits, '-'
// and '.' (anything else, separators included, becomes '_'), so that no
// name leaves the folder or means anything to the file system; bounded in
// length. Names that would still meet (also when told apart only by case,
// as some file systems do) get "-2", "-3", ... in the order given.
std::vector<std::string> capture_file_names(const std::vector<std::string>& ports);

// Tells each detector's result as soon as it and all before it have ended,
// so the lines come in the order given whatever order the detectors finish.
// A result is held only until it is told; after that what the summary
// needs is counted. With --json the array goes out an entry at a time.
class FleetReport {
public:
    // `fleet`: the ports were many or came from a file; otherwise one
    // detector is told as loopctl always told it. `ports` outlives the report.
    FleetReport(const std::vector<std::string>& ports, bool fleet, bool json);
    void finished(int index, DetectorResult result);
    // The summary (and the JSON array); the run's exit status: 0 when every
    // detector succeeded, else the status of the first that failed in the
    // order given.
    int end();

private:
    void tell(int index, const DetectorResult& r);
    const std::vector<std::string>& ports_;
    bool fleet_;
    bool json_;
    // Ended, not yet told: those after one still running.
    std::map<int, DetectorResult> waiting_;
    int told_ = 0;
    int ok_ = 0;
    int status_ = 0;
};
