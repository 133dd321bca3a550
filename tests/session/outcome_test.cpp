// Every command ends in exactly one typed outcome, with the data of a
// successful read; front ends decide on it instead of on the window's texts.
#include <gtest/gtest.h>

#include <QObject>
#include <functional>
#include <vector>

#include "device/queries.h"
#include "session/client_core.h"
#include "present/outcome_text.h"
#include "support/answers.h"
#include "support/session_fixture.h"
#include "support/user_command.h"

namespace {

// The six version bytes as an outcome carries them, without the command code that leads the answer
// on the line. kOldVersion differs in the second byte alone, 3 instead of 5.
const Bytes kVersion{24, 5, 13, 2, 130, 162};
const Bytes kOldVersion{24, 3, 13, 2, 130, 162};

// The copy is bounded by b alone, so b must hold no more bytes than a DeviceVersion; bytes it does
// not fill stay zero.
DeviceVersion version_of(const Bytes& b) {
    DeviceVersion v{};
    std::copy(b.begin(), b.end(), v.begin());
    return v;
}

// Changes only the pair at index 2, so a read that returned the starting values instead of the
// detector's would fail the check on lane 7.
LoopPairs some_pairs() {
    LoopPairs p = loop_pairs_at_start();
    p[2].direction = 3;
    p[2].lane = 7;
    p[2].values = {11, 12, 60, 90};
    return p;
}


GeneralParams some_general() {
    GeneralParams g;
    g.offset = 30;
    g.dual_loops = true;
    return g;
}


// Eight 16-bit counts, high byte first: 0, 7200 (0x1C20), 10000 (0x2710), four zeros and 65535.
// Both ends of the 16-bit range are covered.
const Bytes kCounts{0x00, 0x00, 0x1C, 0x20, 0x27, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// The detector's loops oscillate so that their counts are kCounts.
void hold_counts(DetectorModel& d) {
    // Channel ch takes bytes 2 * ch and 2 * ch + 1. For ch = 1 that is 0x1C << 8 | 0x20 = 7200;
    // the shift binds tighter than the or, and works on an int, so no high bits are lost.
    for (std::size_t ch = 0; ch < 8; ++ch)
        d.loop_counts[ch] = static_cast<std::uint16_t>(kCounts[2 * ch] << 8 | kCounts[2 * ch + 1]);
}

// A session that records every outcome it is told of. The handler keeps a pointer to this object,
// so a Driven must stay where it was built.
struct Driven : Session {
    // In order of arrival, and emptied only by the test itself, so a command that ended twice
    // would show as two entries.
    std::vector<Outcome> ended;
    // The loop-pair panel's input for a write.
    LoopPairInput loops = loop_pair_form(loop_pairs_at_start());
    // Connected after the Session base is complete; an outcome told during its construction is not
    // recorded.
    Driven() {
        QObject::connect(&core, &ClientCore::command_ended, [this](const Outcome& o) { ended.push_back(o); });
    }
    // What the detector has answered so far handed over, then a poll.
    void serve() {
        // The hand-over comes first because the poll acts on bytes that have already arrived. One
        // call carries one exchange, so a command that checks the version and then sends its own
        // request needs two.
        port.answer();
        core.Timer1Timer();
    }
    // A user command through the version check.
    void command(std::uint8_t code) {
        // Serves the version exchange only. That finishes a version query; other commands that go
        // on to the detector are left waiting for their second answer, and the case calls serve()
        // again.
        start_user_command(core, code, loops);
        serve();
    }
    // Polls without handing anything over, so a waiting request runs towards its time-out even if
    // the detector has answered.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) core.Timer1Timer();
    }
};

}  // namespace

// Each case drives a session of its own to the end of one command, then the shared loop checks
// that exactly one outcome came, and its command, result and data.
TEST(Outcome, EachCommandEndsInOneTypedOutcome) {
    struct Case {
        const char* what;
        std::function<void(Driven&)> drive;
        Command command;
        Result result;
        // Does nothing by default, so cases whose outcome carries no data worth checking leave it
        // out.
        std::function<void(const Outcome&)> check = [](const Outcome&) {};
    };
    const Case cases[] = {
        {"version", [](Driven& r) { r.command(cmd_get_version); }, Command::version, Result::ok,
         [](const Outcome& o) {
             // A fatal assertion leaves only this lambda, which is enough to keep the next line
             // from following a null pointer.
             ASSERT_NE(o.get<DeviceVersion>(), nullptr);
             EXPECT_EQ(*o.get<DeviceVersion>(), version_of(kVersion));
         }},
        // The version of any detector is read; the result says it is not served.
        {"version of another kind",
         [](Driven& r) {
             r.port.detector().settings().incompatible = true;
             r.command(cmd_get_version);
         },
         Command::version,
         Result::incompatible_version,
         [](const Outcome& o) {
             ASSERT_NE(o.get<DeviceVersion>(), nullptr);
             EXPECT_EQ(*o.get<DeviceVersion>(), version_of(kOldVersion));
         }},
        {"read of another kind",
         [](Driven& r) {
             r.port.detector().settings().incompatible = true;
             // The version check already ends this command, so no second serve() follows. The
             // outcome still names the read the user asked for, not the version query inside it.
             r.command(cmd_get_others_param);
         },
         Command::read_general,
         Result::incompatible_version},
        {"frequencies",
         [](Driven& r) {
             hold_counts(r.port.detector());
             r.command(cmd_get_loop_info);
             r.serve();
         },
         Command::loop_info, Result::ok,
         [](const Outcome& o) {
             ASSERT_NE(o.get<LoopFrequencies>(), nullptr);
             // The expected value comes from the same conversion of the raw bytes, so this checks
             // that the counts arrive whole, not the conversion itself.
             EXPECT_EQ(*o.get<LoopFrequencies>(), loop_frequencies(kCounts.data()));
         }},
        {"loop pairs read",
         [](Driven& r) {
             hold(r.port.detector(), some_pairs());
             r.command(cmd_get_dual_loop_param);
             r.serve();
         },
         Command::read_loop_pairs, Result::ok,
         [](const Outcome& o) {
             ASSERT_NE(o.get<LoopPairs>(), nullptr);
             EXPECT_EQ(o.get<LoopPairs>()->at(2).lane, 7);
             EXPECT_EQ(o.get<LoopPairs>()->at(2).values, (std::array<std::uint8_t, 4>{11, 12, 60, 90}));
         }},
        {"general read",
         [](Driven& r) {
             hold(r.port.detector(), some_general());
             r.command(cmd_get_others_param);
             r.serve();
         },
         Command::read_general, Result::ok,
         [](const Outcome& o) {
             ASSERT_NE(o.get<GeneralParams>(), nullptr);
             EXPECT_EQ(o.get<GeneralParams>()->offset, 30);
             EXPECT_TRUE(o.get<GeneralParams>()->dual_loops);
         }},
        {"write refused with its status",
         [](Driven& r) {
             hold(r.port.detector(), GeneralParams{});
             r.port.detector().settings().write_ack = WriteAck::flash_error;
             // The read fills the panel first; without it the write would end as not_confirmed, as
             // in the next case.
             r.command(cmd_get_others_param);
             r.serve();
             // Drops the outcome of the preparing read, since the loop below accepts exactly one.
             r.ended.clear();
             r.command(cmd_set_others_param);
             r.serve();
         },
         Command::write_general, Result::refused_by_detector,
         [](const Outcome& o) { EXPECT_EQ(o.detector_status, ack_flash_error); }},
        {"write of an unread panel, answered No",
         [](Driven& r) {
             hold(r.port.detector(), some_general());
             r.command(cmd_set_others_param);
             r.serve();
         },
         Command::write_general, Result::not_confirmed},
        {"invalid loop-pair edit",
         [](Driven& r) {
             LoopPairInput in = loop_pair_form(loop_pairs_at_start());
             // One more than a byte can hold. The index of the bad edit, 6, comes back as the
             // outcome's field.
             in.edits[6] = "256";
             r.loops = in;
             r.command(cmd_set_dual_loop_param);
         },
         Command::write_loop_pairs, Result::invalid_input, [](const Outcome& o) { EXPECT_EQ(o.field, 6); }},
        {"no answer to the version query",
         [](Driven& r) {
             r.port.detector().settings().silent = true;
             // Started without command(), whose serve() would use up one of the polls counted
             // here.
             start_user_command(r.core, cmd_get_others_param);
             r.ticks(kTimeoutTicks);
         },
         Command::read_general, Result::timed_out},
        {"no answer to the second step",
         [](Driven& r) {
             r.port.detector().settings().no_answer_to = {cmd_get_dual_loop_param};
             // The version is answered within command(), so the full wait that follows belongs to
             // the second request.
             r.command(cmd_get_dual_loop_param);
             r.ticks(kTimeoutTicks);
         },
         Command::read_loop_pairs, Result::timed_out},
        {"not connected",
         [](Driven& r) {
             r.core.disconnect_port();
             start_user_command(r.core, cmd_get_version);
         },
         Command::version, Result::not_connected},
        {"while streaming",
         [](Driven& r) {
             r.port.detector().streaming = true;
             // Lets the model run briefly so that stream data reaches the client, which has not
             // started a waveform itself.
             r.port.run_for(1);
             start_user_command(r.core, cmd_get_loop_info);
         },
         Command::loop_info, Result::refused_while_streaming},
        {"refused byte", [](Driven& r) {
             r.port.refuse_after = 2;
             // No poll follows: the outcome must come from the failed send itself, not from a
             // later time-out.
             start_user_command(r.core, cmd_get_loop_info);
         },
         Command::loop_info, Result::send_failed},
        {"port lost while waiting",
         [](Driven& r) {
             start_user_command(r.core, cmd_get_dual_loop_param);
             r.port.lose("Input/output error");
             // A whole time-out's worth of polls after the loss shows that no timed_out outcome
             // follows port_lost.
             r.ticks(kTimeoutTicks);
         },
         Command::read_loop_pairs, Result::port_lost},
        {"waveform start",
         [](Driven& r) {
             r.core.wave_start(0xFF);
             r.serve();
         },
         Command::wave_start, Result::ok},
        {"port name that is no port",
         [](Driven& r) {
             r.core.select_port("");
             r.core.connect_port();
         },
         Command::connect, Result::bad_port_name},
        {"port that cannot be opened",
         [](Driven& r) {
             r.core.select_port("COM9");
             r.core.connect_port();
         },
         Command::connect, Result::open_failed,
         [](const Outcome& o) {
             // Failures can carry data too: here the reason the port did not open.
             ASSERT_NE(o.get<OpenError>(), nullptr);
             EXPECT_EQ(o.get<OpenError>()->kind, OpenError::Kind::cannot_open);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driven r;
        c.drive(r);
        // Also guards front() below. A wrong count ends the whole test, so later cases do not run.
        ASSERT_EQ(r.ended.size(), 1u);
        const Outcome& o = r.ended.front();
        EXPECT_EQ(o.command, c.command) << command_name(o.command);
        EXPECT_EQ(o.result, c.result) << result_name(o.result);
        c.check(o);
    }
}

// The outcome is told before its box opens, so a front end that waits on it
// is not held up by a box it never sees.
TEST(Outcome, IsToldBeforeTheBox) {
    Driven r;
    std::vector<int> boxes_when_told;
    // Notes how many boxes the view had shown at the moment of each outcome. The single 0 expected
    // below means one outcome, told before any box.
    QObject::connect(&r.core, &ClientCore::command_ended,
                     [&](const Outcome&) { boxes_when_told.push_back(r.view.count("message")); });
    // The detector is not silent here; its answer is just never handed over, so the request times
    // out.
    start_user_command(r.core, cmd_get_others_param);
    r.ticks(kTimeoutTicks);
    EXPECT_EQ(boxes_when_told, std::vector<int>{0});
    EXPECT_EQ(r.view.calls.filter("message"), QStringList{"message: Serial port response timeout!"});
}

// The texts the window shows for outcomes that carry what the box names.
TEST(OutcomeText, NamesTheRejectedEditAndPassesReasonsThrough) {
    Outcome edit{Command::write_loop_pairs, Result::invalid_input};
    // The same index into the edits that a rejected write reports; the box turns it into loop
    // names, so the order of the edits matters to the text.
    edit.field = 13;
    EXPECT_EQ(outcome_box(edit).text, "(L7+L8)The rear loop length is incorrect,Please enter again!");
    EXPECT_EQ(outcome_box(edit).kind, BoxKind::error);
    Outcome file{Command::autosave, Result::file_error};
    file.detail = "Cannot write \"x\": disk full";
    EXPECT_EQ(outcome_box(file).text, "Cannot write \"x\": disk full");
    Outcome e1{Command::write_general, Result::refused_by_detector};
    e1.detector_status = ack_verify_error;
    EXPECT_EQ(outcome_box(e1).text, "Data verification error, parameter setting failed!");
    // Command and result stay the same; the detector's status alone selects the text.
    e1.detector_status = ack_flash_error;
    EXPECT_EQ(outcome_box(e1).text, "Write FLASH error, parameter setting failed!");
    // A version query shows the version of any detector, and no box.
    EXPECT_EQ(outcome_box({Command::version, Result::incompatible_version}).kind, BoxKind::none);
    // The same result needs a box here, because the user asked for frequencies and gets none.
    EXPECT_EQ(outcome_box({Command::loop_info, Result::incompatible_version}).kind, BoxKind::message);
}
