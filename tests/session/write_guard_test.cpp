// "Write Parameters" on a panel not read in this connection: the detector
// is read first, the differences are asked about, and No sends nothing.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTimer>
#include <vector>

#include "device/transactions.h"
#include "link/frame_codec.h"
#include "present/presenter.h"
#include "session/client_core.h"
#include "support/answers.h"
#include "support/sent_frames.h"
#include "support/user_command.h"
#include "tools/model_port.h"

namespace {

// Boxes as text; the panel's input as the test sets it (what the commands
// are given); the question answered with `yes`.
class PanelView : public NullView {
public:
    QStringList boxes;
    int panels_shown = 0;
    bool yes = false;
    GeneralParams general;
    LoopPairInput loops = loop_pair_form(loop_pairs_at_start());

    void error_box(const QString& t) override { boxes << "error: " + t; }
    void message_box(const QString& t) override { boxes << "message: " + t; }
    bool question_box(const QString& t) override {
        boxes << "question: " + t;
        return yes;
    }
    void show_general(const GeneralParams&) override { ++panels_shown; }
    void show_loop_pairs(const LoopPairs&) override { ++panels_shown; }
};

// The detector of the report: dual loops, offset 30, range 15, the rest as
// the window starts.
GeneralParams field_detector() {
    GeneralParams p;
    p.dual_loops = true;
    p.offset = 30;
    p.range = 15;
    return p;
}



// On the simulated detector, which holds `detector`'s general parameters.
struct Session {
    ModelPort port;
    PanelView view;
    ClientCore core{&port};
    Presenter presenter{core, view};
    explicit Session(const GeneralParams& detector = field_detector()) {
        hold(port.detector(), detector);
        core.drive_timers_by_hand();
        port.settings.name = "COM3";
        core.connect_port();
    }
    // Command frames written since the last call, as wire bytes each.
    std::vector<Bytes> take_sent() {
        return take_command_frames(port.written);
    }
    // What the detector has answered so far handed over, then a poll.
    void serve() {
        port.answer();
        core.Timer1Timer();
    }
    // A user command through a good version check; the frames sent after it.
    std::vector<Bytes> command(std::uint8_t user_cmd) {
        start_user_command(core, user_cmd, view.loops, view.general);
        take_sent();
        serve();
        return take_sent();
    }
};

Bytes with_code(std::uint8_t code, const Bytes& payload) {
    Bytes b(payload.size() + 1);
    b[0] = code;
    std::copy(payload.begin(), payload.end(), b.begin() + 1);
    return b;
}

template <std::size_t N>
Bytes bytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

TEST(WriteGuard, AnUnreadGeneralPanelIsReadComparedAndAskedAboutAndNoSendsNothing) {
    const QString question =
        "question: These values were not read from the detector. Writing changes:\n\n"
        "Offset: 30 \u2192 20\nRange: 15 \u2192 12\nLoop mode: Dual loops \u2192 Single loop\n\n"
        "Write them to the detector?";
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        Session s;
        s.view.yes = yes;
        // The read goes out instead of the write.
        EXPECT_EQ(s.command(cmd_set_others_param), (std::vector<Bytes>{{cmd_get_others_param, 0x00}}));
        s.serve();
        EXPECT_EQ(s.view.boxes, QStringList{question});
        // The panel keeps what the user set: the answer is not shown.
        EXPECT_EQ(s.view.panels_shown, 0);
        const std::vector<Bytes> after = s.take_sent();
        if (!yes) {
            EXPECT_TRUE(after.empty());
            for (int i = 0; i < 30; ++i) s.core.Timer1Timer();
            EXPECT_EQ(s.view.boxes.size(), 1);  // no time-out, no result
            continue;
        }
        EXPECT_EQ(after, (std::vector<Bytes>{with_code(cmd_set_others_param, bytes(others_write_payload({})))}));
        s.serve();
        EXPECT_EQ(s.view.boxes.last(), "message: Parameter setting successful!");
    }
}

TEST(WriteGuard, AWriteGoesOutAsBeforeWhenNothingDiffersOrThePanelWasRead) {
    struct Case {
        const char* what;
        bool read_first;
        bool reconnect;
        std::vector<Bytes> sent;  // after the version check of the write
    };
    const Bytes write = with_code(cmd_set_others_param, bytes(others_write_payload(field_detector())));
    const Case cases[] = {
        // The panel already shows the detector's values: the write is asked
        // about nothing and goes out after the guard's read.
        {"unread, same values", false, false, {{cmd_get_others_param, 0x00}, write}},
        {"read in this connection", true, false, {write}},
        {"read before a reconnect", true, true, {{cmd_get_others_param, 0x00}, write}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        if (c.read_first) {
            EXPECT_EQ(s.command(cmd_get_others_param), (std::vector<Bytes>{{cmd_get_others_param, 0x00}}));
            s.serve();
            EXPECT_EQ(s.view.panels_shown, 1);
        }
        if (c.reconnect) {
            s.core.disconnect_port();
            s.core.connect_port();
        }
        s.view.general = field_detector();
        s.view.boxes.clear();
        std::vector<Bytes> sent = s.command(cmd_set_others_param);
        if (sent.size() == 1 && sent[0][0] == cmd_get_others_param) {
            s.serve();
            for (Bytes& b : s.take_sent()) sent.push_back(b);
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_TRUE(s.view.boxes.isEmpty());
    }
}

TEST(WriteGuard, LoopPairsAskPerPairFieldAndAnInvalidEditStopsBeforeTheRead) {
    Session s;
    LoopPairs detector = loop_pairs_at_start();
    detector[1].lane = 4;
    detector[1].values[2] = 55;
    hold(s.port.detector(), detector);
    s.view.loops.lane_index[1] = 7;  // lane 8
    EXPECT_EQ(s.command(cmd_set_dual_loop_param), (std::vector<Bytes>{{cmd_get_dual_loop_param, 0x00}}));
    s.serve();
    EXPECT_EQ(s.view.boxes, QStringList{"question: These values were not read from the detector. Writing changes:\n\n"
                                        "L3+L4 Lane NO.: 4 \u2192 8\nL3+L4 Loop distance (dm): 55 \u2192 50\n\n"
                                        "Write them to the detector?"});
    EXPECT_TRUE(s.take_sent().empty());

    // An invalid edit is refused as before, and nothing is read.
    s.view.boxes.clear();
    s.view.loops.edits[6] = "0";
    EXPECT_TRUE(s.command(cmd_set_dual_loop_param).empty());
    EXPECT_EQ(s.view.boxes, QStringList{"error: (L3+L4)The loop distance is incorrect,Please enter again!"});
}

TEST(WriteGuard, ALateAnswerOfAnAbandonedCheckDoesNotHideTheNextRead) {
    Session s;
    s.port.detector().settings().drop_answers = {{cmd_get_others_param, 1}};  // the check's answer is lost
    EXPECT_EQ(s.command(cmd_set_others_param), (std::vector<Bytes>{{cmd_get_others_param, 0x00}}));
    for (int i = 0; i < 20; ++i) s.core.Timer1Timer();
    EXPECT_EQ(s.view.boxes, QStringList{"message: Serial port response timeout!"});
    // The user reads instead: the answer fills the panel as always.
    s.command(cmd_get_others_param);
    s.serve();
    EXPECT_EQ(s.view.panels_shown, 1);
    EXPECT_EQ(s.view.boxes.last(),
              "message: Current parameters successfully obtained, please set new parameters!");
    EXPECT_TRUE(s.core.write_guard().was_read(ParamPanel::general));
}

}  // namespace
