// In-memory serial peer for tests: records what the client wrote and lets
// the test inject received bytes synchronously.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "link/serial_port.h"

class MemoryPort : public SerialPort {
public:
    OpenError open() override;
    void close() override {
        ++close_calls;
        open_ = false;
    }
    bool is_open() const override { return open_; }
    bool write_byte(std::uint8_t b) override;
    void set_read_pause_ms(int ms) override { read_pause_ms = ms; }
    OpenError reopen() override;
    bool open_shows_device() const override { return !behind_server; }
    bool reopen_under_way() const override { return connecting; }

    // Delivers bytes as if they had been received on the line.
    void inject(const std::vector<std::uint8_t>& bytes) { deliver(bytes.data(), bytes.size()); }
    // Something about the line, as a device server's port tells it.
    void note(const std::string& text) { report_note(text); }
    // The line is gone, as a real port reports it: closed, then told.
    void lose(const std::string& reason) {
        open_ = false;
        report_lost(reason);
    }

    // Plays a device server: an open connection says nothing of the device.
    bool behind_server = false;
    // reopen() answers "not yet": a connection under way.
    bool connecting = false;
    int reopen_calls = 0;

    std::vector<std::uint8_t> written;
    // Names that exist; an empty set means every name exists.
    std::set<std::string> existing;
    // Refuse writes after this many accepted bytes (negative: never).
    long refuse_after = -1;
    int open_calls = 0;
    int close_calls = 0;
    std::vector<SerialSettings> opened_with;
    // The last read pause the client asked for (negative: none yet).
    int read_pause_ms = -1;

private:
    bool open_ = false;
};
