// The client's side of a telnet connection to a serial device server, with
// the COM-PORT-OPTION that lets the client set the server's serial line.
//
// Pure and allocation-free: received bytes go in, the serial data in them
// comes out, and the protocol's own answers collect in a buffer of fixed
// size for the port to send ahead of any later data. Every received byte
// costs the same bounded work; a subnegotiation longer than any the client
// reads is cut off at its buffer and skipped to its end; one longer than
// any a server sends is marked, for the user to be told.
//
// Options: the client offers to send binary and the COM-PORT-OPTION, and
// asks the server to send binary. Everything else the server offers or asks
// for is refused, once per request; a refusal is never answered, so two
// sides cannot talk each other into a loop. Once the server takes the
// COM-PORT-OPTION the client sets the line: baud rate, 8 data bits, no
// parity, 1 stop bit, no flow control. It does not wait for the server to
// confirm any of these (a server in front of a pseudo-terminal never
// confirms the flow control). A server that refuses the option keeps its
// own line settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class TelnetCodec {
public:
    static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                                  kSe = 240;
    static constexpr std::uint8_t kBinary = 0, kComPort = 44;
    // COM-PORT-OPTION commands, client to server; the server answers with
    // the same command plus 100.
    static constexpr std::uint8_t kSetBaudrate = 1, kSetDatasize = 2, kSetParity = 3, kSetStopsize = 4,
                                  kSetControl = 5;
    static constexpr std::uint8_t kServerOffset = 100;
    static constexpr std::uint8_t kParityNone = 1, kStopsize1 = 1, kControlNoFlow = 1;

    // Room for the answers to kMaxInput received bytes: the most one byte
    // can cause is the line settings sent again after a server took the
    // option back and offered it anew (a few dozen bytes for every six).
    static constexpr std::size_t kMaxInput = 64;
    static constexpr std::size_t kReplyCapacity = 1024;
    // The longest server message the client reads (the baud rate it set).
    static constexpr std::size_t kSubnegCapacity = 8;
    // No server message comes near this: a subnegotiation this long is a
    // server gone wrong, swallowing whatever data follows until it ends.
    static constexpr std::uint32_t kSubnegRunaway = 4096;

    // Forgets the connection before and queues the opening requests; the
    // line is to run at `baud` once the server takes the COM-PORT-OPTION.
    void start(std::uint32_t baud);

    // Decodes up to kMaxInput received bytes (more are left for the next
    // call); the serial data goes to `data` (room for n bytes), its length
    // is returned in `data_len`. Returns how many input bytes were taken.
    // `data` may point into `in` at or before it (decoding in place): no data
    // byte is written ahead of the byte being read.
    // Drain reply() after each call.
    std::size_t receive(const std::uint8_t* in, std::size_t n, std::uint8_t* data, std::size_t& data_len);

    // Protocol bytes to send before any data queued from now on.
    const std::uint8_t* reply() const { return reply_.data(); }
    std::size_t reply_size() const { return reply_len_; }
    void clear_reply() { reply_len_ = 0; }

    // True once the server has taken or refused the COM-PORT-OPTION.
    bool settled() const { return com_port_ != State::asked; }
    // True when the server refused it (or took it back): the line runs at
    // whatever the server is set to.
    bool com_port_refused() const { return refused_; }
    // True once the server has sent any telnet command: a server that sends
    // none is no telnet server (a raw TCP port, most likely).
    bool heard_telnet() const { return heard_; }
    // True once a subnegotiation has run past kSubnegRunaway bytes.
    bool runaway_subnegotiation() const { return runaway_; }
    // The baud rate the server said its line runs at; 0 until it says.
    std::uint32_t server_baud() const { return server_baud_; }

    // One data byte as it goes on the wire (0xFF doubled); returns 1 or 2.
    static std::size_t escape(std::uint8_t b, std::uint8_t* out) {
        out[0] = b;
        if (b != kIac) return 1;
        out[1] = kIac;
        return 2;
    }

private:
    enum class State : std::uint8_t { no, yes, asked };
    enum class Rx : std::uint8_t { data, iac, verb, sb, sb_iac };

    void command(std::uint8_t verb, std::uint8_t option);
    void subnegotiation();
    // One byte of a subnegotiation's content (an escaped IAC counts once).
    void sub_byte(std::uint8_t b);
    void send3(std::uint8_t verb, std::uint8_t option);
    void send_line_settings();
    void send_sub(std::uint8_t cmd, const std::uint8_t* value, std::size_t n);
    bool room(std::size_t n) const { return reply_len_ + n <= reply_.size(); }
    void put(std::uint8_t b) { reply_[reply_len_++] = b; }

    std::uint32_t baud_ = 0;
    State bin_out_ = State::no;  // we send binary
    State bin_in_ = State::no;   // the server sends binary
    State com_port_ = State::no;
    bool refused_ = false;
    bool heard_ = false;
    std::uint32_t server_baud_ = 0;

    Rx rx_ = Rx::data;
    std::uint8_t verb_ = 0;
    std::array<std::uint8_t, kSubnegCapacity> sub_{};
    std::size_t sub_len_ = 0;
    bool sub_overflow_ = false;
    std::uint32_t sub_total_ = 0;
    bool runaway_ = false;

    std::array<std::uint8_t, kReplyCapacity> reply_{};
    std::size_t reply_len_ = 0;
};

// Whether a raw TCP stream (a tcp:// port) opens as a telnet server's does:
// a telnet server negotiates options the moment a connection opens, so its
// first bytes are IAC WILL/WONT/DO/DONT option, again and again. Two such
// commands as the very first six bytes are the mark: a detector's data
// (frames start with 0x7E; a stream joined mid-frame starts anywhere) opens
// that way by chance about once in 270 million connections, and 0xFF bytes
// later in the stream, inside frames, are never looked at. Only the bytes
// are watched; what they do is not changed.
class TelnetOpening {
public:
    enum class Verdict : std::uint8_t { undecided, telnet, not_telnet };
    static constexpr std::size_t kMarkBytes = 6;

    // A new connection: nothing seen yet.
    void reset() {
        seen_ = 0;
        verdict_ = Verdict::undecided;
    }
    // The next bytes received; the verdict so far.
    Verdict watch(const std::uint8_t* in, std::size_t n) {
        for (std::size_t i = 0; i < n && verdict_ == Verdict::undecided; ++i, ++seen_) {
            const std::uint8_t b = in[i];
            const std::size_t at = seen_ % 3;
            if ((at == 0 && b != TelnetCodec::kIac) ||
                (at == 1 && (b < TelnetCodec::kWill || b > TelnetCodec::kDont)))
                verdict_ = Verdict::not_telnet;
            else if (seen_ + 1 == kMarkBytes)
                verdict_ = Verdict::telnet;
        }
        return verdict_;
    }
    Verdict verdict() const { return verdict_; }

private:
    std::size_t seen_ = 0;
    Verdict verdict_ = Verdict::undecided;
};
