// A session view that records every call the core makes, as text, in order:
// the session tests read what the user would have seen.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "present/session_view.h"

// Turns each view call it overrides into one line of a shared list, led by words for its kind, so
// tests can check the order across kinds or count one kind by prefix.
class RecordingView : public NullView {
public:
    QStringList calls;
    void error_box(const QString& t) override { calls << "error: " + t; }
    void message_box(const QString& t) override { calls << "message: " + t; }
    // The number is filled in first, so a "%1" inside the text itself stays as it is.
    void show_text(ShownText w, const QString& t) override { calls << QString("text %1: %2").arg(int(w)).arg(t); }
    // A bool prints as a digit: "connected 1" or "connected 0".
    void show_connected(bool c) override { calls << QString("connected %1").arg(c); }
    void show_port_note(const PortNote& n) override { calls << "note: " + n.text(); }
    void show_port_name(const QString& n) override { calls << "port name: " + n; }
    void show_channels_enabled(bool e) override { calls << QString("channels enabled %1").arg(e); }
    void show_channel_mask(std::uint8_t m) override { calls << QString("channel mask %1").arg(m); }
    void wave_column(const SampleRecord&) override { calls << "column"; }
    void wave_pages(int n) override { calls << QString("pages %1").arg(n); }
    void log_append(const QString& l) override { calls << "log: " + l; }
    void log_clear() override { calls << "log clear"; }
    // Matches the start only, so "log" counts both "log: ..." and "log clear"; an empty prefix
    // counts every call.
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& c : calls) n += c.startsWith(prefix);
        return n;
    }
};
