#include "link/memory_port.h"

std::string MemoryPort::open() {
    ++open_calls;
    if (open_) return "This serial port already opened";
    if (!existing.empty() && !existing.count(settings.name)) return "Error opening serial port";
    open_ = true;
    opened_with.push_back(settings);
    return {};
}

bool MemoryPort::write_byte(std::uint8_t b) {
    if (!open_) return false;
    if (refuse_after >= 0 && static_cast<long>(written.size()) >= refuse_after) return false;
    written.push_back(b);
    return true;
}

std::string MemoryPort::reopen() {
    ++reopen_calls;
    if (connecting) return "connecting";
    return open();
}
