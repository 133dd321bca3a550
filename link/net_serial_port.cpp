#include "link/net_serial_port.h"

#include <algorithm>
#include <system_error>

namespace {

std::string open_error(const std::string& where, const std::string& reason) {
    return "Error opening serial port\r\n\r\n" + where + ": " + reason;
}

int ms_until(std::chrono::steady_clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

NetSerialPort::NetSerialPort()
    : note_ctx_(std::make_unique<QObject>()),
      handover_([this](const std::uint8_t* data, std::size_t n) { deliver(data, n); },
                [this](std::uint64_t bytes) { report_dropped(bytes); },
                [this](const std::string& reason) { report_lost(reason); }) {
    tx_out_.reserve(4096);
}

NetSerialPort::~NetSerialPort() { close(); }

std::string NetSerialPort::open() {
    if (open_.load()) return "This serial port already opened";
    close();
    const auto name = parse_net_port(settings.name);
    if (!name) return open_error(settings.name, "not a network port");
    std::string error;
    std::vector<net::Address> addresses = net::resolve(name->host, name->port, error);
    if (addresses.empty()) return open_error(name->where, error);
    name_ = *name;
    resolved_for_ = settings.name;
    addresses_ = std::move(addresses);

    // Each address in the resolver's order ("localhost" may come as IPv6
    // first while the server listens on IPv4), within one time limit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    for (const net::Address& a : addresses_) {
        const net::Socket s = net::start_connect(a, error);
        if (s == net::kNoSocket) continue;
        const int rc = net::finish_connect(s, ms_until(deadline), error);
        if (rc == 1) return start(s);
        net::close_socket(s);
        if (rc == 0) {
            error = "Connection timed out";
            break;
        }
    }
    return open_error(name_.where, error);
}

std::string NetSerialPort::reopen() {
    if (open_.load()) return "This serial port already opened";
    // What is left of the lost connection: its reader and its socket.
    release_connection();
    if (resolved_for_ != settings.name || addresses_.empty()) {
        // Not connected under this name before: the user's way.
        drop_pending();
        return open();
    }
    std::string error;
    if (pending_ == net::kNoSocket) {
        pending_index_ = 0;
        pending_since_ = Clock::now();
        pending_ = net::start_connect(addresses_[0], error);
    }
    while (pending_ != net::kNoSocket || pending_index_ + 1 < addresses_.size()) {
        if (pending_ == net::kNoSocket) {
            pending_ = net::start_connect(addresses_[++pending_index_], error);
            continue;
        }
        const int rc = net::finish_connect(pending_, kReopenWaitMs, error);
        if (rc == 1) {
            const net::Socket s = pending_;
            pending_ = net::kNoSocket;
            return start(s);
        }
        if (rc == 0) {
            if (Clock::now() - pending_since_ < std::chrono::milliseconds(kConnectTimeoutMs))
                return open_error(name_.where, "connecting");
            error = "Connection timed out";
        }
        net::close_socket(pending_);
        pending_ = net::kNoSocket;
        if (rc == 0) break;
    }
    return open_error(name_.where, error);
}

void NetSerialPort::drop_pending() {
    net::close_socket(pending_);
    pending_ = net::kNoSocket;
}

std::string NetSerialPort::start(net::Socket s) {
    drop_pending();
    std::string error;
    if (!waiter_.attach(s, error)) {
        net::close_socket(s);
        return open_error(name_.where, error);
    }
    sock_ = s;
    telnet_ = name_.scheme == NetScheme::rfc2217;
    tx_out_.clear();
    tx_done_ = 0;
    tx_blocked_ = false;
    refusal_told_ = false;
    runaway_told_ = false;
    quiet_told_ = false;
    if (telnet_) {
        codec_.start(static_cast<std::uint32_t>(settings.baud));
        tx_out_.insert(tx_out_.end(), codec_.reply(), codec_.reply() + codec_.reply_size());
        codec_.clear_reply();
    }
    {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        tx_buf_.clear();
    }
    // Nothing of an earlier connection reaches the new one.
    handover_.clear();
    ++generation_;
    stop_.store(false);
    open_.store(true);
    try {
        reader_ = std::thread([this] { reader_loop(); });
    } catch (const std::system_error&) {
        open_.store(false);
        waiter_.detach();
        net::close_socket(sock_);
        sock_ = net::kNoSocket;
        return "Unable to create read thread";
    }
    return {};
}

void NetSerialPort::stop_reader() {
    if (!reader_.joinable()) return;
    stop_.store(true);
    waiter_.wake();
    reader_.join();
}

void NetSerialPort::release_connection() {
    stop_reader();
    waiter_.detach();
    net::close_socket(sock_);
    sock_ = net::kNoSocket;
}

void NetSerialPort::close() {
    open_.store(false);
    release_connection();
    drop_pending();
    {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        tx_buf_.clear();
    }
    handover_.clear();
    ++generation_;
}

bool NetSerialPort::write_byte(std::uint8_t b) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        if (!open_.load()) return false;
        first = tx_buf_.empty();
        std::uint8_t wire[2];
        // Both bytes of an escaped 0xFF go in together: the reader never
        // sends half of the pair.
        const std::size_t n = telnet_ ? TelnetCodec::escape(b, wire) : (wire[0] = b, 1);
        tx_buf_.insert(tx_buf_.end(), wire, wire + n);
    }
    if (first) waiter_.wake();
    return true;
}

void NetSerialPort::post_note(const std::string& text) {
    const unsigned gen = generation_.load();
    QMetaObject::invokeMethod(
        note_ctx_.get(),
        [this, gen, text] {
            if (gen == generation_.load()) report_note(text);
        },
        Qt::QueuedConnection);
}

void NetSerialPort::lose(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        open_.store(false);
        tx_buf_.clear();
    }
    handover_.push_lost(reason);
}

bool NetSerialPort::flush_tx(bool hold_data, std::string& error) {
    if (tx_done_ == tx_out_.size()) {
        tx_out_.clear();
        tx_done_ = 0;
    }
    if (!hold_data) {
        std::lock_guard<std::mutex> lock(tx_mutex_);
        if (tx_out_.empty()) tx_out_.swap(tx_buf_);
        else tx_out_.insert(tx_out_.end(), tx_buf_.begin(), tx_buf_.end()), tx_buf_.clear();
    }
    tx_blocked_ = false;
    while (tx_done_ < tx_out_.size()) {
        const long n = net::send_some(sock_, tx_out_.data() + tx_done_, tx_out_.size() - tx_done_, error);
        if (n == net::kWouldBlock) {
            tx_blocked_ = true;
            return true;
        }
        if (n < 0) return false;
        tx_done_ += static_cast<std::size_t>(n);
    }
    return true;
}

bool NetSerialPort::take_received(std::uint8_t* buf, std::size_t n) {
    if (!telnet_) {
        handover_.push(buf, n);
        return true;
    }
    // Decoded in place (the data is never longer than what carried it) and
    // handed over in one piece: one hand-over per read, as in raw mode.
    std::uint8_t* data = buf;
    std::size_t total = 0;
    while (n > 0) {
        std::size_t len = 0;
        const std::size_t used = codec_.receive(buf, n, data + total, len);
        buf += used;
        n -= used;
        total += len;
        if (codec_.reply_size()) {
            if (tx_out_.size() - tx_done_ + codec_.reply_size() > kMaxUnsent) {
                if (total) handover_.push(data, total);
                return false;
            }
            tx_out_.insert(tx_out_.end(), codec_.reply(), codec_.reply() + codec_.reply_size());
            codec_.clear_reply();
        }
    }
    if (total) handover_.push(data, total);
    if (codec_.com_port_refused() && !refusal_told_) {
        refusal_told_ = true;
        post_note("the server refused the line settings; the line keeps the server's settings");
    }
    if (codec_.runaway_subnegotiation() && !runaway_told_) {
        runaway_told_ = true;
        post_note(kRunawaySubneg);
    }
    return true;
}

void NetSerialPort::reader_loop() {
    std::uint8_t buf[4096];
    const auto settle_until = Clock::now() + std::chrono::milliseconds(kSettleMs);
    auto pause_until = Clock::now();
    std::string error;
    // The client's own data waits until the server has settled the line
    // settings, for at most kSettleMs.
    const auto holding = [&] { return telnet_ && !codec_.settled() && Clock::now() < settle_until; };
    // A telnet server starts negotiating at once; silence means the name
    // most likely has the wrong scheme, and the line settings never took.
    const auto quiet_until = Clock::now() + std::chrono::milliseconds(kTelnetQuietMs);
    const auto awaiting_telnet = [&] { return telnet_ && !quiet_told_ && !codec_.heard_telnet(); };
    for (;;) {
        if (stop_.load()) return;
        if (awaiting_telnet() && Clock::now() >= quiet_until) {
            quiet_told_ = true;
            post_note("no RFC 2217 answer from " + name_.where + ": if it is a raw TCP port, use tcp://");
        }
        if (!flush_tx(holding(), error)) {
            lose(error);
            return;
        }
        if (Clock::now() >= pause_until) {
            // Take everything there is; what came before a failure reaches
            // the window like any other data.
            bool got = false;
            for (;;) {
                const long n = net::recv_some(sock_, buf, sizeof buf, error);
                if (n > 0) {
                    if (!take_received(buf, static_cast<std::size_t>(n))) {
                        lose(kNotReading);
                        return;
                    }
                    // Answers go out as they arise: only a server that does
                    // not read lets them pile up.
                    if (tx_out_.size() > tx_done_ && !flush_tx(holding(), error)) {
                        lose(error);
                        return;
                    }
                    got = true;
                    continue;
                }
                if (n == net::kWouldBlock) break;
                lose(n == 0 ? "the server closed the connection" : error);
                return;
            }
            if (got) {
                pause_until = Clock::now() + std::chrono::milliseconds(pause_ms_.load());
                // Answers to the server go out now, not after the pause.
                if (!flush_tx(holding(), error)) {
                    lose(error);
                    return;
                }
            }
        }
        const bool reading = Clock::now() >= pause_until;
        int timeout = reading ? -1 : ms_until(pause_until);
        bool data_waiting = false;
        if (holding()) {
            std::lock_guard<std::mutex> lock(tx_mutex_);
            data_waiting = !tx_buf_.empty();
        }
        if (data_waiting) timeout = timeout < 0 ? ms_until(settle_until) : std::min(timeout, ms_until(settle_until));
        if (awaiting_telnet()) timeout = timeout < 0 ? ms_until(quiet_until) : std::min(timeout, ms_until(quiet_until));
        if (!waiter_.wait(reading, tx_blocked_, timeout, error)) {
            lose(error);
            return;
        }
    }
}
