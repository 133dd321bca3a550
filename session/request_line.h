// The one way a request reaches the detector, whichever unit starts it (a
// detector command, the waveform's start and stop): `send_request` arms the
// request's slot in the transaction table (`cmd_state`, inside the
// TransactionEngine), starts its answer's clock, drops a half-received
// answer and sends the frame (`uart_send_frame`), counting the bytes in the
// Tx count. A frame the port refuses ends its command as send_failed. The slot table and the answer timing live here, so that a unit
// that sends needs nothing but this.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>

#include "session/answer_timing.h"
#include "session/link_session.h"
#include "session/outcome.h"
#include "session/session_events.h"
#include "session/transaction_engine.h"

class RequestLine : public QObject {
    Q_OBJECT

public:
    RequestLine(LinkSession& link, SessionEvents& events, QObject* parent = nullptr)
        : QObject(parent), link_(link), events_(events) {}

    // Arms `slot` and sends its request.
    void send_request(int slot, std::uint8_t code, const std::uint8_t* payload, std::size_t n);
    // A user command's version query, with `user_cmd` waiting behind it.
    void send_version_query(std::uint8_t user_cmd);
    // Forgets a request nobody waits for any more: no time-out follows.
    void forget_request(int slot);
    // Sends one frame; a refused byte is reported as send_failed.
    void uart_send_frame(std::uint8_t code, const std::uint8_t* payload, std::size_t n);

    TransactionEngine& transactions() { return tx_; }
    const TransactionEngine& transactions() const { return tx_; }
    // How long each request may wait, and what the answers showed of the
    // link (the session tells it of connections).
    AnswerTiming& timing() { return timing_; }
    const AnswerTiming& timing() const { return timing_; }

signals:
    // A request went out: the poll has a transaction to watch.
    void request_sent();

private:
    LinkSession& link_;
    SessionEvents& events_;
    TransactionEngine tx_;
    AnswerTiming timing_;
};
