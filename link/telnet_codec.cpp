#include "link/telnet_codec.h"

void TelnetCodec::start(std::uint32_t baud) {
    *this = TelnetCodec{};
    baud_ = baud;
    bin_out_ = State::asked;
    bin_in_ = State::asked;
    com_port_ = State::asked;
    send3(kWill, kBinary);
    send3(kDo, kBinary);
    send3(kWill, kComPort);
}

void TelnetCodec::send3(std::uint8_t verb, std::uint8_t option) {
    // A full buffer drops whole commands only: the server never sees half of one.
    if (!room(3)) return;
    put(kIac);
    put(verb);
    put(option);
}

void TelnetCodec::send_sub(std::uint8_t cmd, const std::uint8_t* value, std::size_t n) {
    if (!room(6 + 2 * n)) return;
    put(kIac);
    put(kSb);
    put(kComPort);
    put(cmd);
    for (std::size_t i = 0; i < n; ++i) reply_len_ += escape(value[i], reply_.data() + reply_len_);
    put(kIac);
    put(kSe);
}

void TelnetCodec::send_line_settings() {
    const std::uint8_t baud[4] = {std::uint8_t(baud_ >> 24), std::uint8_t(baud_ >> 16), std::uint8_t(baud_ >> 8),
                                  std::uint8_t(baud_)};
    const std::uint8_t eight = 8, none = kParityNone, one = kStopsize1, no_flow = kControlNoFlow;
    send_sub(kSetBaudrate, baud, 4);
    send_sub(kSetDatasize, &eight, 1);
    send_sub(kSetParity, &none, 1);
    send_sub(kSetStopsize, &one, 1);
    send_sub(kSetControl, &no_flow, 1);
}

void TelnetCodec::command(std::uint8_t verb, std::uint8_t option) {
    heard_ = true;
    // Options we send (binary, the COM-PORT-OPTION): the server's DO / DONT.
    State* ours = option == kBinary ? &bin_out_ : option == kComPort ? &com_port_ : nullptr;
    // Options the server sends: only binary is wanted.
    State* theirs = option == kBinary ? &bin_in_ : nullptr;
    switch (verb) {
    case kDo:
        if (!ours) {
            send3(kWont, option);
        } else if (*ours != State::yes) {
            // Asked by us: this is the answer. Not asked: the server asks
            // for something we want, and we agree.
            if (*ours == State::no) send3(kWill, option);
            *ours = State::yes;
            if (option == kComPort) send_line_settings();
        }
        break;
    case kDont:
        if (ours && *ours != State::no) {
            // An agreed option taken back is acknowledged; a request of ours
            // refused needs no answer.
            if (*ours == State::yes) send3(kWont, option);
            *ours = State::no;
            if (option == kComPort) refused_ = true;
        }
        break;
    case kWill:
        if (!theirs) {
            send3(kDont, option);
        } else if (*theirs != State::yes) {
            if (*theirs == State::no) send3(kDo, option);
            *theirs = State::yes;
        }
        break;
    case kWont:
        if (theirs && *theirs != State::no) {
            if (*theirs == State::yes) send3(kDont, option);
            *theirs = State::no;
        }
        break;
    default:
        break;
    }
}

void TelnetCodec::sub_byte(std::uint8_t b) {
    if (sub_len_ < sub_.size()) sub_[sub_len_++] = b;
    else sub_overflow_ = true;
    if (sub_total_ < kSubnegRunaway) ++sub_total_;
    else runaway_ = true;
}

void TelnetCodec::subnegotiation() {
    heard_ = true;
    if (sub_overflow_ || sub_len_ < 2 || sub_[0] != kComPort) return;
    // The server's answer to SET-BAUDRATE: the rate its line now runs at.
    // The other answers and notices (line and modem state) change nothing
    // the client does.
    if (sub_[1] == kSetBaudrate + kServerOffset && sub_len_ == 6)
        server_baud_ = std::uint32_t(sub_[2]) << 24 | std::uint32_t(sub_[3]) << 16 | std::uint32_t(sub_[4]) << 8 |
                       sub_[5];
}

std::size_t TelnetCodec::receive(const std::uint8_t* in, std::size_t n, std::uint8_t* data, std::size_t& data_len) {
    if (n > kMaxInput) n = kMaxInput;
    data_len = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        switch (rx_) {
        case Rx::data:
            if (b == kIac) rx_ = Rx::iac;
            else data[data_len++] = b;
            break;
        case Rx::iac:
            if (b == kIac) {
                data[data_len++] = b;
                rx_ = Rx::data;
            } else if (b >= kWill) {  // WILL, WONT, DO, DONT: an option follows
                verb_ = b;
                rx_ = Rx::verb;
            } else if (b == kSb) {
                // Telnet, whether or not the subnegotiation ever ends.
                heard_ = true;
                sub_len_ = 0;
                sub_overflow_ = false;
                sub_total_ = 0;
                rx_ = Rx::sb;
            } else {
                // NOP, go-ahead, break, data mark and the like: nothing to do.
                rx_ = Rx::data;
            }
            break;
        case Rx::verb:
            command(verb_, b);
            rx_ = Rx::data;
            break;
        case Rx::sb:
            if (b == kIac) rx_ = Rx::sb_iac;
            else sub_byte(b);
            break;
        case Rx::sb_iac:
            if (b == kIac) {
                sub_byte(b);
                rx_ = Rx::sb;
            } else if (b == kSe) {
                subnegotiation();
                rx_ = Rx::data;
            } else {
                // A command inside a subnegotiation ends it unread; the
                // command is taken as if the subnegotiation had ended.
                rx_ = Rx::iac;
                --i;
            }
            break;
        }
    }
    return n;
}
