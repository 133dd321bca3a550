#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/telnet_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using T = TelnetCodec;

// Feeds `in` in pieces of `piece` bytes; returns the data, collects the replies.
Bytes feed(TelnetCodec& c, const Bytes& in, Bytes* replies = nullptr, std::size_t piece = 1000) {
    // receive() may take less than it is offered, so its return value moves pos, not the size of
    // the piece. The loop ends only because each call takes at least one byte.
    Bytes data;
    std::size_t pos = 0;
    while (pos < in.size()) {
        // One call takes at most kMaxInput bytes and decoding never lengthens them, so this buffer
        // is large enough for any piece.
        std::uint8_t out[T::kMaxInput];
        std::size_t len = 0;
        pos += c.receive(in.data() + pos, std::min(piece, in.size() - pos), out, len);
        data.insert(data.end(), out, out + len);
        if (replies) replies->insert(replies->end(), c.reply(), c.reply() + c.reply_size());
        // Cleared also when the caller collects nothing, so that feed() leaves no answer behind
        // for a later call to pick up.
        c.clear_reply();
    }
    return data;
}

// Takes the opening requests out of the codec, so that a later feed() collects only what the
// received bytes cause.
Bytes started(TelnetCodec& c, std::uint32_t baud) {
    c.start(baud);
    Bytes opening(c.reply(), c.reply() + c.reply_size());
    c.clear_reply();
    return opening;
}

// The value goes in as it is. A 0xFF in it must already be doubled by the caller, or the decoder
// would read it as the start of a command.
Bytes sub(std::uint8_t cmd, Bytes value) {
    Bytes b = {T::kIac, T::kSb, T::kComPort, cmd};
    b.insert(b.end(), value.begin(), value.end());
    b.insert(b.end(), {T::kIac, T::kSe});
    return b;
}

}  // namespace

TEST(TelnetCodec, OpensAndSetsTheLineOnceTheServerTakesTheOption) {
    TelnetCodec c;
    EXPECT_EQ(started(c, 9600),
              (Bytes{T::kIac, T::kWill, T::kBinary, T::kIac, T::kDo, T::kBinary, T::kIac, T::kWill, T::kComPort}));
    // The codec is not settled until the server has answered the com port offer; agreeing on
    // binary, as below, does not change that.
    EXPECT_FALSE(c.settled());

    Bytes replies;
    feed(c, {T::kIac, T::kDo, T::kBinary, T::kIac, T::kWill, T::kBinary}, &replies);
    EXPECT_TRUE(replies.empty());  // answers to our own requests need none
    EXPECT_FALSE(c.settled());

    feed(c, {T::kIac, T::kDo, T::kComPort}, &replies);
    // 9600 is 0x2580, sent as four bytes, high byte first. The other four settings follow in the
    // order of the loop, and the whole reply is compared at once, so a missing, extra or reordered
    // setting fails.
    Bytes want = sub(T::kSetBaudrate, {0x00, 0x00, 0x25, 0x80});
    for (const Bytes& s : {sub(T::kSetDatasize, {8}), sub(T::kSetParity, {T::kParityNone}),
                           sub(T::kSetStopsize, {T::kStopsize1}), sub(T::kSetControl, {T::kControlNoFlow})})
        want.insert(want.end(), s.begin(), s.end());
    EXPECT_EQ(replies, want);
    EXPECT_TRUE(c.settled());
    EXPECT_FALSE(c.com_port_refused());

    // The server confirms the rate; it never confirms the flow control, and
    // nothing waits for that.
    feed(c, sub(T::kSetBaudrate + T::kServerOffset, {0x00, 0x00, 0x25, 0x80}));
    EXPECT_EQ(c.server_baud(), 9600u);
}

TEST(TelnetCodec, EscapesIacInsideTheBaudRate) {
    TelnetCodec c;
    // This rate has 0xFF as its third byte, so its four value bytes 00 01 FF 00 become five on the
    // wire: 00 01 FF FF 00.
    started(c, 0x0001FF00);
    Bytes replies;
    feed(c, {T::kIac, T::kDo, T::kComPort}, &replies);
    const Bytes baud = {T::kIac, T::kSb, T::kComPort, T::kSetBaudrate, 0x00, 0x01, 0xFF, 0xFF, 0x00, T::kIac, T::kSe};
    // Without this check a short reply would make the range in the next line run past the end of
    // the vector.
    ASSERT_GE(replies.size(), baud.size());
    EXPECT_EQ(Bytes(replies.begin(), replies.begin() + baud.size()), baud);

    // And reads it back from the server the same way.
    feed(c, sub(T::kSetBaudrate + T::kServerOffset, {0x00, 0x01, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(c.server_baud(), 0x0001FF00u);
}

TEST(TelnetCodec, ServerThatRefusesTheOptionKeepsItsLine) {
    TelnetCodec c;
    started(c, 115200);
    Bytes replies;
    // The refusal answers our own offer, so it needs no reply, and the repeated one changes
    // nothing. Settled means that the question is decided, not that the option is on; the rate
    // stays 0 because the server has reported none.
    feed(c, {T::kIac, T::kDont, T::kComPort, T::kIac, T::kDont, T::kComPort}, &replies);
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(c.settled());
    EXPECT_TRUE(c.com_port_refused());
    EXPECT_EQ(c.server_baud(), 0u);
}

// An answer is due only when a request is not itself the answer to ours. After start, DO binary
// just accepts our WILL and gets nothing; a DONT binary after it switches the option off and gets
// WONT. The two directions are separate: we offer the com port option ourselves, yet a WILL for it
// from the server is refused.
TEST(TelnetCodec, AnswersEachOptionRequestOnce) {
    struct Case {
        const char* what;
        Bytes before;  // received first, answers ignored
        Bytes in;
        Bytes answer;
    };
    const Case cases[] = {
        {"DO echo", {}, {T::kIac, T::kDo, 1}, {T::kIac, T::kWont, 1}},
        {"WILL suppress-go-ahead", {}, {T::kIac, T::kWill, 3}, {T::kIac, T::kDont, 3}},
        {"WILL com-port from the server", {}, {T::kIac, T::kWill, T::kComPort}, {T::kIac, T::kDont, T::kComPort}},
        {"DONT / WONT of an option never on", {}, {T::kIac, T::kDont, 1, T::kIac, T::kWont, 3}, {}},
        {"DO binary twice", {T::kIac, T::kDo, T::kBinary}, {T::kIac, T::kDo, T::kBinary}, {}},
        {"binary taken back", {T::kIac, T::kWill, T::kBinary}, {T::kIac, T::kWont, T::kBinary},
         {T::kIac, T::kDont, T::kBinary}},
        {"binary offered again", {T::kIac, T::kWont, T::kBinary}, {T::kIac, T::kWill, T::kBinary},
         {T::kIac, T::kDo, T::kBinary}},
        {"our binary stopped", {T::kIac, T::kDo, T::kBinary}, {T::kIac, T::kDont, T::kBinary},
         {T::kIac, T::kWont, T::kBinary}},
        {"NOP, go-ahead, data mark", {}, {T::kIac, 241, T::kIac, 249, T::kIac, 242}, {}},
    };
    for (const Case& k : cases) {
        TelnetCodec c;
        started(c, 9600);
        // Brings the codec into the state the case starts from. No collector is passed, so these
        // answers do not mix with the ones compared below.
        feed(c, k.before);
        Bytes replies;
        EXPECT_TRUE(feed(c, k.in, &replies).empty()) << k.what;
        EXPECT_EQ(replies, k.answer) << k.what;
    }
}

TEST(TelnetCodec, TwoRefusingSidesFallSilent) {
    // A server that refuses whatever is offered or asked, and asks for
    // options of its own: the exchange must end.
    TelnetCodec c;
    Bytes to_server = started(c, 9600);
    Bytes to_client = {T::kIac, T::kDo, 1, T::kIac, T::kWill, 1, T::kIac, T::kDo, 24};
    int rounds = 0;
    while (!to_server.empty() || !to_client.empty()) {
        // Turns an endless exchange into a failure instead of a hang. Two rounds are enough: the
        // first carries the requests and their refusals, the second delivers refusals that neither
        // side answers.
        ASSERT_LT(++rounds, 10);
        Bytes answer;
        // Each request is three bytes, IAC, verb and option, so the walk goes in threes. The com
        // port option is refused here, so no subnegotiation comes in between. The mock server
        // stays silent on WONT and DONT.
        for (std::size_t i = 0; i + 2 < to_server.size(); i += 3) {
            if (to_server[i + 1] == T::kWill) answer.insert(answer.end(), {T::kIac, T::kDont, to_server[i + 2]});
            if (to_server[i + 1] == T::kDo) answer.insert(answer.end(), {T::kIac, T::kWont, to_server[i + 2]});
        }
        // The server's answer has been built from these bytes by now, and feed() appends, so they
        // must go before the codec's new replies come in.
        to_server.clear();
        feed(c, to_client, &to_server);
        to_client = answer;
    }
    EXPECT_TRUE(c.settled());
    EXPECT_TRUE(c.com_port_refused());
}

TEST(TelnetCodec, DataSurvivesEscapesCommandsAndAnyPieceSize) {
    // Each doubled IAC gives one 0xFF of data. The last subnegotiation has no SE: IAC WILL 3
    // breaks it off, and 0x55 is data again.
    const Bytes wire = {0x7E, T::kIac, T::kIac, 0x01, T::kIac, T::kDo, 1, 0x02, T::kIac, T::kIac, T::kIac, T::kIac,
                        // a subnegotiation too long to read is skipped whole, escaped IACs and all
                        T::kIac, T::kSb, T::kComPort, 107, 1, 2, 3, 4, 5, 6, 7, 8, 9, T::kIac, T::kIac, 10, T::kIac,
                        T::kSe, 0x7F, T::kIac, T::kSb, 1, 2, T::kIac, T::kWill, 3, 0x55};
    const Bytes data = {0x7E, 0xFF, 0x01, 0x02, 0xFF, 0xFF, 0x7F, 0x55};
    // A command inside a subnegotiation ends it and is answered.
    const Bytes answers = {T::kIac, T::kWont, 1, T::kIac, T::kDont, 3};
    // Small pieces cut through escapes, commands and subnegotiations; with one byte a call, each
    // IAC arrives apart from the byte that gives it its meaning. The result must not depend on
    // where the cuts fall, so the decoder has to carry its state from call to call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, T::kMaxInput}) {
        TelnetCodec c;
        started(c, 9600);
        Bytes replies;
        EXPECT_EQ(feed(c, wire, &replies, piece), data) << piece;
        EXPECT_EQ(replies, answers) << piece;
    }

    // escape() returns how many bytes it wrote: two for 0xFF, one for 0xFE.
    std::uint8_t out[2];
    EXPECT_EQ(TelnetCodec::escape(0xFF, out), 2u);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(TelnetCodec::escape(0xFE, out), 1u);
}

TEST(TelnetCodec, TakesAtMostOnePieceACall) {
    TelnetCodec c;
    started(c, 9600);
    // More than two full pieces, with no IAC among them, so the bytes taken and the data given out
    // are equal in number. The caller has to offer the rest again.
    const Bytes in(T::kMaxInput * 2 + 5, 0x41);
    std::uint8_t out[T::kMaxInput];
    std::size_t len = 0;
    EXPECT_EQ(c.receive(in.data(), in.size(), out, len), T::kMaxInput);
    EXPECT_EQ(len, T::kMaxInput);
}

// Input and output may share a buffer because the write position never passes the read position.
// In threes, the wire gives 1 and 0xFF, then nothing (DO 1), then 2, then nothing (the end of the
// subnegotiation), then 3: four bytes of data from thirteen read.
TEST(TelnetCodec, DecodesInPlace) {
    const Bytes wire = {1, T::kIac, T::kIac, T::kIac, T::kDo, 1, 2, T::kIac, T::kSb, 5, T::kIac, T::kSe, 3};
    TelnetCodec c;
    started(c, 9600);
    Bytes buf = wire;
    std::size_t total = 0, pos = 0;
    while (pos < buf.size()) {
        std::size_t len = 0;
        pos += c.receive(buf.data() + pos, std::min<std::size_t>(3, buf.size() - pos), buf.data() + total, len);
        total += len;
    }
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + total), (Bytes{1, 0xFF, 2, 3}));
}

TEST(TelnetCodec, TellsASubnegotiationLongerThanAnyServerSends) {
    // The longest a subnegotiation may run untold, and one byte more; the
    // escaped IAC counts as one byte, and the data after the end passes.
    for (const std::uint32_t extra : {0u, 1u}) {
        Bytes wire = {T::kIac, T::kSb, T::kComPort, T::kIac, T::kIac};
        // Of this length, two bytes are IAC SB and one is the second half of the escaped IAC. That
        // leaves kSubnegRunaway + extra counted bytes, the option byte among them.
        wire.resize(3 + T::kSubnegRunaway + extra, 0x41);  // the IAC IAC is one byte
        wire.insert(wire.end(), {T::kIac, T::kSe, 0x7E});
        TelnetCodec c;
        started(c, 9600);
        // The contents are skipped in both cases; running over the limit only sets the flag and
        // does not let the bytes through as data.
        EXPECT_EQ(feed(c, wire, nullptr, T::kMaxInput), Bytes{0x7E}) << extra;
        EXPECT_EQ(c.runaway_subnegotiation(), extra == 1) << extra;
        // A new connection starts untold.
        started(c, 9600);
        EXPECT_FALSE(c.runaway_subnegotiation());
    }
    // A subnegotiation begun is telnet enough, ended or not.
    TelnetCodec c;
    started(c, 9600);
    feed(c, {T::kIac, T::kSb, T::kComPort});
    EXPECT_TRUE(c.heard_telnet());
}

// A tcp:// port watches how its stream opens: a telnet server's first bytes
// are option negotiations, a detector's never are.
TEST(TelnetOpening, TwoNegotiationsFirstAreTelnetAnythingElseIsNot) {
    using V = TelnetOpening::Verdict;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        V verdict;
    };
    const Case cases[] = {
        {"sredird", {0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C}, V::telnet},
        {"ser2net", {0xFF, 0xFB, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFD, 0x00}, V::telnet},
        {"refusals", {0xFF, 0xFC, 0x01, 0xFF, 0xFE, 0x01}, V::telnet},
        {"one negotiation so far", {0xFF, 0xFD, 0x00}, V::undecided},
        {"a frame", {0x7E, 0x11, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00}, V::not_telnet},
        {"one negotiation, then data", {0xFF, 0xFB, 0x00, 0x7E, 0x11}, V::not_telnet},
        {"an escaped 0xFF", {0xFF, 0xFF, 0x00, 0xFF, 0xFB, 0x00}, V::not_telnet},
        {"a subnegotiation first", {0xFF, 0xFA, 0x2C, 0xFF, 0xF0, 0x00}, V::not_telnet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and a byte at a time: the verdict does not depend on how
        // the stream was cut into reads.
        TelnetOpening whole;
        EXPECT_EQ(whole.watch(c.bytes.data(), c.bytes.size()), c.verdict);
        TelnetOpening bytewise;
        for (const std::uint8_t b : c.bytes) bytewise.watch(&b, 1);
        EXPECT_EQ(bytewise.verdict(), c.verdict);
    }
    // Once decided it stays, whatever comes; a new connection starts over.
    TelnetOpening o;
    const std::uint8_t frame[] = {0x7E, 0x11};
    const std::uint8_t neg[] = {0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00};
    o.watch(frame, sizeof frame);
    EXPECT_EQ(o.watch(neg, sizeof neg), V::not_telnet);
    o.reset();
    EXPECT_EQ(o.watch(neg, sizeof neg), V::telnet);
}
