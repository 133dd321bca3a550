// The simulated detector behind the port seam, in the test's process: its
// settings mean what detector_sim's options of the same words mean, a line
// that goes loses what was under way, and the session core records the
// stream it sends as it was sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/transactions.h"
#include "support/sent_frames.h"
#include "support/session_fixture.h"
#include "support/user_command.h"
#include "support/wait.h"
#include "tools/model_port.h"
#include "wave/sample_store.h"

namespace {

const Bytes kVersion{17, 24, 5, 13, 2, 130, 162};
const Bytes kOldVersion{17, 24, 3, 13, 2, 130, 162};

// The general block the client writes: 0x00, 32 bytes, their check value.
Bytes general_write(std::uint8_t first) {
    Bytes block(32, 0);
    block[0] = first;
    const std::uint16_t crc = frame_crc16(block.data(), block.size());
    Bytes p{0x00};
    p.insert(p.end(), block.begin(), block.end());
    p.push_back(static_cast<std::uint8_t>(crc >> 8));
    p.push_back(static_cast<std::uint8_t>(crc));
    return p;
}

// The frequency answer with the default counts, loop `zero` (1 to 8, 0:
// none) not oscillating.
Bytes counts_answer(int zero) {
    Bytes p{51};
    for (int ch = 0; ch < 8; ++ch) {
        const int c = ch + 1 == zero ? 0 : 144000000 / (40000 + 2000 * ch);
        p.push_back(static_cast<std::uint8_t>(c >> 8));
        p.push_back(static_cast<std::uint8_t>(c));
    }
    return p;
}

// The port opened, with what it hands over collected.
struct Line {
    ModelPort port;
    Bytes received;
    explicit Line(const DetectorSettings& s = {}) : port(s) {
        port.set_receiver([this](const std::uint8_t* d, std::size_t n) { received.insert(received.end(), d, d + n); });
        port.open();
    }
    void send(std::uint8_t code, const Bytes& payload) {
        for (const std::uint8_t b : command_wire(code, payload)) port.write_byte(b);
    }
    // One command and the answers handed over for it, each as code then payload.
    std::vector<Bytes> ask(std::uint8_t code, const Bytes& payload = {0x00}) {
        send(code, payload);
        port.answer();
        return take_command_frames(received);
    }
};

TEST(ModelPort, SettingsByTheSimulatorsOptionWordsActAsItsOptionsDo) {
    struct Ask {
        std::uint8_t code;
        Bytes payload;
        std::vector<Bytes> answers;
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<Ask> asks;
    };
    const Case cases[] = {
        {{}, {{17, {0x00}, {kVersion}}, {51, {0x00}, {counts_answer(0)}}}},
        {{"--incompatible"}, {{17, {0x00}, {kOldVersion}}}},
        {{"--silent"}, {{17, {0x00}, {}}, {80, {0x00, 0xFF, 0x00}, {}}}},
        {{"--no-answer-to", "36,40"}, {{36, {0x00}, {}}, {40, {0x00}, {}}, {17, {0x00}, {kVersion}}}},
        // Lost answers are counted per code; the request is acted on.
        {{"--drop-answer", "41=1", "--drop-answer", "17=2"},
         {{17, {0x00}, {}},
          {41, general_write(7), {}},
          {17, {0x00}, {}},
          {17, {0x00}, {kVersion}},
          {41, general_write(9), {{0xAC, 41, 0x00}}}}},
        {{"--refuse-e5"}, {{41, general_write(7), {{0xAC, 41, 0xE5}}}, {37, Bytes(23, 0), {{0xAC, 37, 0xE5}}}}},
        {{"--refuse-e1"}, {{41, general_write(7), {{0xAC, 41, 0xE1}}}}},
        {{"--loop-count", "3=0"}, {{51, {0x00}, {counts_answer(3)}}}},
        // A block with a bad check value is refused and not kept.
        {{}, {{41, Bytes(35, 0x01), {{0xAC, 41, 0xE1}}}}},
    };
    for (const Case& c : cases) {
        std::string error;
        const DetectorSettings s = detector_settings(c.args, error);
        ASSERT_EQ(error, "");
        Line line(s);
        for (const Ask& a : c.asks) {
            SCOPED_TRACE(testing::Message() << (c.args.empty() ? "defaults" : c.args.front()) << " code " << int(a.code));
            EXPECT_EQ(line.ask(a.code, a.payload), a.answers);
        }
    }

    // What was written is kept (a dropped answer's write too) and read back.
    std::string error;
    Line line(detector_settings({"--drop-answer", "41=1"}, error));
    line.ask(41, general_write(7));
    const std::vector<Bytes> read = line.ask(40);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].size(), 33u);
    EXPECT_EQ(read[0][1], 7);

    // A mistake is named as detector_sim names it.
    detector_settings({"--loop-count", "2=0", "--loop-count", "2=5"}, error);
    EXPECT_EQ(error, "--loop-count gives channel 2 twice");
    detector_settings({"--seed"}, error);
    EXPECT_EQ(error, "--seed needs a value");
    detector_settings({"--baud", "9600"}, error);
    EXPECT_EQ(error, "unknown option --baud");
}

TEST(ModelPort, ALineThatGoesLosesWhatWasUnderWay) {
    Line line;
    line.send(17, {0x00});
    line.port.close();
    line.port.open();
    EXPECT_FALSE(line.port.answer());
    // Half a frame before the line went does not join the next one.
    for (const std::uint8_t b : command_wire(17, {0x00})) {
        line.port.write_byte(b);
        if (b == 0x11) break;
    }
    line.port.close();
    line.port.open();
    EXPECT_EQ(line.ask(17), std::vector<Bytes>{kVersion});
    // Lost, not closed: nothing reaches a client that is gone.
    line.send(17, {0x00});
    line.port.lose("Input/output error");
    EXPECT_FALSE(line.port.answer());
    EXPECT_TRUE(line.received.empty());
}

TEST(ModelPort, AnswersOnTheEventLoopArriveWithoutAHandOver) {
    Line line;
    line.port.answer_on_event_loop = true;
    line.send(17, {0x00});
    EXPECT_TRUE(line.received.empty());  // not while the client writes
    ASSERT_TRUE(run_until([&] { return !line.received.empty(); }));
    EXPECT_EQ(take_command_frames(line.received), std::vector<Bytes>{kVersion});
}

TEST(ModelPort, TheCoreRecordsTheStreamAsSentAtTheLinesPace) {
    Session s;
    s.core.wave_start(0x0F);
    s.port.answer();
    s.core.Timer1Timer();
    ASSERT_TRUE(s.core.wave_running());
    const std::int64_t rx_before = s.core.link().rx_count();
    s.port.run_for(500);
    const auto& sent = s.port.records;
    // Paced at the line's rate: half a second holds no more bytes than the
    // line carries in it (plus the frame under way), and most of that.
    const double line_bytes = 0.5 * s.port.settings.baud / 10.0;
    const auto got = static_cast<double>(s.core.link().rx_count() - rx_before);
    EXPECT_LE(got, line_bytes + 40);
    EXPECT_GE(got, line_bytes - 40);
    ASSERT_GT(sent.size(), 10u);
    for (std::size_t back = 0; back < sent.size(); ++back)
        ASSERT_EQ(record_string(sample_store_recent(s.core.store(), static_cast<int>(back))),
                  sent[sent.size() - 1 - back])
            << back;
    // The stop ends the stream.
    s.core.wave_stop();
    s.port.answer();
    s.core.Timer1Timer();
    const std::size_t at_stop = sent.size();
    s.port.run_for(500);
    EXPECT_EQ(sent.size(), at_stop);
}

}  // namespace
