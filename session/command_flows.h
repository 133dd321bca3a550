// The detector commands of a session, from the request to its Outcome: the
// user command waiting behind its version query, the per-slot ends the poll
// finds, the answers decoded and kept, and the write of a panel that was not
// read (read first, compare, ask, write).
//
// No port and no view: a request goes out through the RequestLine, what an
// answer shows to the SessionEvents, and every end through `ended`.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "session/answer_timing.h"
#include "session/outcome.h"
#include "session/param_pages.h"
#include "session/request_line.h"
#include "session/transaction_engine.h"
#include "session/write_guard.h"

class CommandFlows : public QObject {
    Q_OBJECT

public:
    CommandFlows(RequestLine& line, SessionEvents& events, QObject* parent = nullptr)
        : QObject(parent), line_(line), events_(events), tx_(line.transactions()), timing_(line.timing()) {}

    // ---- starting a command (the facade checked the line first) ------------
    // A read or query: the version query, then `user_cmd`.
    void start(std::uint8_t user_cmd);
    // A write with the panel's input as the user left it. The input is
    // checked once the version is, and a panel not read in this connection
    // is read and compared first.
    void start_write(const LoopPairInput& input);
    void start_write(const GeneralParams& input);
    // The answer to a needs_confirmation outcome: the write goes out, or
    // the command ends as not_confirmed. Nothing happens without a question
    // open.
    void confirm_write();
    void cancel_write();
    bool confirmation_open() const { return confirm_ != Confirm::none; }

    // ---- the line ----------------------------------------------------------------
    // A complete command frame with a good check value.
    void answer(std::uint8_t code, const std::uint8_t* payload, std::size_t count);
    // One poll tick: every slot visited, each end told.
    void poll();
    // A new connection: nothing shown has been read from it.
    void new_connection();
    // Ends every waiting transaction; the commands that were waiting.
    std::vector<Command> end_all();

    // ---- read-only ---------------------------------------------------------------
    const TransactionEngine& transactions() const { return tx_; }
    // How long each request may wait, and what the answers showed of the
    // link (the facade tells it of connections).
    AnswerTiming& timing() { return timing_; }
    const AnswerTiming& timing() const { return timing_; }
    const WriteGuard& write_guard() const { return guard_; }
    // The parameters last read from the detector (shown, or kept by a
    // write's check) and the last frequencies.
    const LoopPairs& pairs_read() const { return pairs_read_; }
    const GeneralParams& general_read() const { return general_read_; }
    const LoopFrequencies& frequencies() const { return frequencies_; }

signals:
    // A command ended (see outcome.h).
    void ended(const Outcome& outcome);

private:
    enum class Confirm { none, loop_pairs, general };

    void begin(std::uint8_t user_cmd);
    void after_version();
    void read_loop_pairs();
    void read_general();
    void write_loop_pairs();
    void write_general();
    // The guard's read of `p` has been answered: compare, ask or write.
    void write_after_check(ParamPanel p);
    // The pairs of the write's input, or empty after its invalid_input end.
    std::optional<LoopPairs> pairs_to_write();
    void send_write(const LoopPairs& pairs);
    void send_write(const GeneralParams& p);

    void send(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n) {
        line_.send_request(slot, code, payload, n);
    }

    RequestLine& line_;
    SessionEvents& events_;
    TransactionEngine& tx_;
    AnswerTiming& timing_;
    // Which panels show what the connected detector holds.
    WriteGuard guard_;
    LoopPairInput loop_input_;
    GeneralParams general_input_{};
    Confirm confirm_ = Confirm::none;
    LoopPairs confirm_pairs_{};

    LoopPairs pairs_read_{};
    GeneralParams general_read_{};
    LoopFrequencies frequencies_{};
};
