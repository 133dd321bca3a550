/*
 * Attempts to open or reopen are counted even when refused, while settings and bytes are recorded
 * only on success.
 */
#include "link/memory_port.h"

OpenError MemoryPort::open() {
    ++open_calls;
    if (open_) return OpenError::of(OpenError::Kind::already_open);
    if (!existing.empty() && !existing.count(settings.name)) return OpenError::of(OpenError::Kind::cannot_open);
    open_ = true;
    opened_with.push_back(settings);
    return {};
}

bool MemoryPort::write_byte(std::uint8_t b) {
    if (!open_) return false;
    // With refuse_after at 2, the third byte is refused; closing the port does not restart the
    // count.
    if (refuse_after >= 0 && static_cast<long>(written.size()) >= refuse_after) return false;
    written.push_back(b);
    return true;
}

OpenError MemoryPort::reopen() {
    ++reopen_calls;
    if (connecting) return OpenError::of(OpenError::Kind::under_way);
    return open();
}
