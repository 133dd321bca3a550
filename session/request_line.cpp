#include "session/request_line.h"

namespace {

constexpr std::uint8_t kQueryPayload[1] = {0x00};

}  // namespace

void RequestLine::send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    tx_.arm(slot, timing_.deadline_ticks());
    timing_.sent(slot);
    link_.reset_command();
    emit request_sent();
    uart_send_frame(code, payload, n);
}

void RequestLine::send_version_query(std::uint8_t user_cmd) {
    tx_.begin_user_command(user_cmd, timing_.deadline_ticks());
    timing_.sent(slot_version);
    link_.reset_command();
    emit request_sent();
    uart_send_frame(cmd_get_version, kQueryPayload, sizeof kQueryPayload);
}

void RequestLine::forget_request(int slot) {
    tx_.forget(slot);
    timing_.unanswered(slot);
}

void RequestLine::uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
    const std::int64_t before = link_.tx_count();
    const bool all = link_.send(code, payload, n);
    if (link_.tx_count() != before) emit events_.tx_count(link_.tx_count());
    if (all) return;
    // A port that died under a connected session tells its loss next; that
    // is the report, and it ends the transaction this frame was for.
    if (link_.connected() && !link_.port().is_open()) return;
    // The transaction stays armed and runs into its time-out as well: a
    // front end that waits for the first outcome stops here.
    events_.tell_end({tx_.command_of_frame(code), Result::send_failed});
}
