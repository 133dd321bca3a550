#include "link/net_serial_port.h"

#include <algorithm>
#include <system_error>

namespace {

int ms_until(std::chrono::steady_clock::time_point t) { return net::ms_until(t, std::chrono::steady_clock::now()); }

// Connects to the addresses in the resolver's order ("localhost" may come
// as IPv6 first while the server listens on IPv4), all within one time
// limit; kNoSocket with the reason in `error` when none took it.
net::Socket connect_any(const std::vector<net::Address>& addresses, int timeout_ms, std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (const net::Address& a : addresses) {
        const net::Socket s = net::start_connect(a, error);
        if (s == net::kNoSocket) continue;
        const int rc = net::finish_connect(s, ms_until(deadline), error);
        if (rc == 1) return s;
        net::close_socket(s);
        if (rc == 0) {
            error = "Connection timed out";
            break;
        }
    }
    return net::kNoSocket;
}

}  // namespace

bool NetSerialPort::says_port_in_use(std::string_view data) {
    // The line end, and nothing else, may vary: CR LF, a telnet CR NUL.
    const auto edge = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    while (!data.empty() && edge(data.back())) data.remove_suffix(1);
    while (!data.empty() && edge(data.front())) data.remove_prefix(1);
    return data == "Port already in use";
}

NetSerialPort::NetSerialPort() : note_ctx_(std::make_unique<QObject>()) { tx_out_.reserve(4096); }

NetSerialPort::~NetSerialPort() { close(); }

OpenError NetSerialPort::open_device() {
    const auto name = parse_net_port(settings.name);
    if (!name) return OpenError::cannot(settings.name, "not a network port");
    std::string error;
    std::vector<net::Address> addresses = net::resolve(name->host, name->port, error);
    if (addresses.empty()) return OpenError::cannot(name->where, error);
    name_ = *name;
    resolved_for_ = settings.name;
    addresses_ = std::move(addresses);
    sock_ = connect_any(addresses_, settings.connect_timeout_ms, error);
    if (sock_ == net::kNoSocket) return OpenError::cannot(name_.where, error);
    return {};
}

// A connection begun by begin_open(): the addresses in turn, each
// connecting without blocking, watched by the network thread, all within
// one time limit. What it came to is posted to the port on the window
// thread, unless the port abandoned it first (`ctx` cleared); a socket
// nobody took is closed with it.
struct NetSerialPort::Connecting : net::IoLoop::Client, std::enable_shared_from_this<Connecting> {
    NetSerialPort* port = nullptr;
    NetPortName name;
    std::string for_name;
    Clock::time_point deadline{};
    std::vector<net::Address> addresses;
    std::size_t next = 0;
    net::Socket sock = net::kNoSocket;  // connecting
    net::Socket made = net::kNoSocket;  // connected, for the port to take
    std::string error;

    std::mutex mutex;
    QObject* ctx = nullptr;  // the port's, on the window thread

    ~Connecting() override {
        net::close_socket(sock);
        net::close_socket(made);
    }

    // Tells the port on the window thread: `ended` with the result, or
    // `resolved` to go on connecting.
    void post(bool resolved_only) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!ctx) return;
        auto self = shared_from_this();
        NetSerialPort* p = port;
        QMetaObject::invokeMethod(
            ctx, [p, self, resolved_only] { resolved_only ? p->resolved(self) : p->connect_ended(self); },
            Qt::QueuedConnection);
    }

    net::IoLoop::Want step() override {
        for (;;) {
            if (sock == net::kNoSocket) {
                if (next >= addresses.size() || Clock::now() >= deadline) break;
                sock = net::start_connect(addresses[next++], error);
                continue;
            }
            const int rc = net::finish_connect(sock, 0, error);
            if (rc == 1) {
                made = sock;
                sock = net::kNoSocket;
                break;
            }
            if (rc == 0) {
                const int left = ms_until(deadline);
                if (left > 0) {
                    net::IoLoop::Want w;
                    w.sock = sock;
                    w.write = true;
                    w.ms = std::min(left, kConnectLookMs);
                    return w;
                }
                error = "Connection timed out";
                net::close_socket(sock);
                sock = net::kNoSocket;
                break;
            }
            net::close_socket(sock);
            sock = net::kNoSocket;
        }
        post(false);
        net::IoLoop::Want w;
        w.done = true;
        return w;
    }
};

namespace {

// A host given as an address is known at once; only a name needs the
// resolver, which may take its time.
bool numeric_host(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;
    if (host.empty()) return false;
    for (const char c : host)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    return true;
}

}  // namespace

bool NetSerialPort::begin_open(OpenError& error) {
    error = {};
    if (is_open()) {
        error = OpenError::of(OpenError::Kind::already_open);
        return false;
    }
    close();
    const auto name = parse_net_port(settings.name);
    if (!name) {
        error = OpenError::cannot(settings.name, "not a network port");
        return false;
    }
    auto attempt = std::make_shared<Connecting>();
    attempt->port = this;
    attempt->ctx = note_ctx_.get();
    attempt->name = *name;
    attempt->for_name = settings.name;
    // The resolver's time counts against the limit too.
    attempt->deadline = Clock::now() + std::chrono::milliseconds(settings.connect_timeout_ms);
    connecting_ = attempt;
    if (numeric_host(name->host)) {
        attempt->addresses = net::resolve(name->host, name->port, attempt->error);
        in_begin_open_ = true;
        resolved(attempt);
        in_begin_open_ = false;
        if (!connecting_) {
            // Ended at once (an address the system refuses outright): as
            // open() tells it.
            error = attempt_error_;
            attempt_error_ = {};
            return false;
        }
        return true;
    }
    try {
        // The resolver cannot be cut short: an abandoned lookup's thread
        // ends by itself, and nothing of it reaches the port any more.
        std::thread([attempt] {
            attempt->addresses = net::resolve(attempt->name.host, attempt->name.port, attempt->error);
            attempt->post(true);
        }).detach();
    } catch (const std::system_error&) {
        connecting_.reset();
        error = OpenError::of(OpenError::Kind::no_read_thread);
        return false;
    }
    return true;
}

void NetSerialPort::resolved(const std::shared_ptr<Connecting>& attempt) {
    if (attempt != connecting_) return;
    std::string error;
    if (attempt->addresses.empty() || !net::IoLoop::instance().add(attempt.get(), error)) {
        if (!error.empty()) attempt->error = error;
        connect_ended(attempt);
    }
}

void NetSerialPort::connect_ended(const std::shared_ptr<Connecting>& attempt) {
    // Abandoned after its result was posted: it closes what it made.
    if (attempt != connecting_) return;
    // Its last step may still be returning.
    net::IoLoop::instance().remove(attempt.get());
    connecting_.reset();
    OpenError error;
    if (attempt->made == net::kNoSocket) {
        error = OpenError::cannot(attempt->name.where, attempt->error);
    } else {
        name_ = attempt->name;
        resolved_for_ = attempt->for_name;
        addresses_ = attempt->addresses;
        const net::Socket s = attempt->made;
        attempt->made = net::kNoSocket;
        error = start(s);
    }
    // Within begin_open() the caller takes the result.
    if (in_begin_open_) attempt_error_ = error;
    else report_opened(error);
}

void NetSerialPort::abandon_connecting() {
    if (!connecting_) return;
    {
        std::lock_guard<std::mutex> lock(connecting_->mutex);
        connecting_->ctx = nullptr;
    }
    net::IoLoop::instance().remove(connecting_.get());
    connecting_.reset();
}

OpenError NetSerialPort::reopen() {
    if (is_open()) return OpenError::of(OpenError::Kind::already_open);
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
            if (Clock::now() - pending_since_ < std::chrono::milliseconds(settings.connect_timeout_ms))
                return {OpenError::Kind::under_way, name_.where, "connecting"};
            error = "Connection timed out";
        }
        net::close_socket(pending_);
        pending_ = net::kNoSocket;
        if (rc == 0) break;
    }
    return OpenError::cannot(name_.where, error);
}

void NetSerialPort::drop_pending() {
    net::close_socket(pending_);
    pending_ = net::kNoSocket;
}

OpenError NetSerialPort::start(net::Socket s) {
    sock_ = s;
    return serve();
}

void NetSerialPort::prepare_reader() {
    drop_pending();
    telnet_ = name_.scheme == NetScheme::rfc2217;
    tx_out_.clear();
    tx_done_ = 0;
    tx_blocked_ = false;
    refusal_told_ = false;
    runaway_told_ = false;
    quiet_told_ = false;
    opening_.reset();
    first_data_.clear();
    past_first_data_ = false;
    held_elsewhere_.store(false);
    if (telnet_) {
        codec_.start(static_cast<std::uint32_t>(settings.baud));
        tx_out_.insert(tx_out_.end(), codec_.reply(), codec_.reply() + codec_.reply_size());
        codec_.clear_reply();
    }
    ++generation_;
    const auto now = Clock::now();
    // The client's own data waits until the server has settled the line
    // settings, for at most kSettleMs; a telnet server starts negotiating
    // at once, so silence for kTelnetQuietMs means the name most likely
    // has the wrong scheme.
    settle_until_ = now + std::chrono::milliseconds(kSettleMs);
    quiet_until_ = now + std::chrono::milliseconds(kTelnetQuietMs);
    pause_until_ = now;
}

OpenError NetSerialPort::start_reader() {
    std::string error;
    if (!net::IoLoop::instance().add(this, error)) return OpenError::cannot(name_.where, error);
    served_ = true;
    return {};
}

void NetSerialPort::stop_reader() {
    stop_window_stream();
    if (!served_) return;
    net::IoLoop::instance().remove(this);
    served_ = false;
}

bool NetSerialPort::read_stream_on_window() {
    if (!served_) return false;
    on_window_step_ = true;
    const bool stepped = net::IoLoop::instance().step_here(this);
    on_window_step_ = false;
    handover().deliver_now();
    // An empty pause ended the stream (the network thread watches the
    // socket again), and so did a loss, which is on its way.
    return stepped && window_reads_stream();
}

void NetSerialPort::release_device() {
    net::close_socket(sock_);
    sock_ = net::kNoSocket;
}

void NetSerialPort::release_connection() {
    stop_reader();
    release_device();
}

void NetSerialPort::close() {
    abandon_connecting();
    DevicePort::close();
    drop_pending();
    ++generation_;
}

void NetSerialPort::wake_reader() { net::IoLoop::instance().wake(this); }

std::size_t NetSerialPort::encode(std::uint8_t b, std::uint8_t out[2]) const {
    if (telnet_) return TelnetCodec::escape(b, out);
    out[0] = b;
    return 1;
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

bool NetSerialPort::flush_tx(bool hold_data, std::string& error) {
    if (tx_done_ == tx_out_.size()) {
        tx_out_.clear();
        tx_done_ = 0;
    }
    if (!hold_data) take_tx(tx_out_);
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

void NetSerialPort::watch_first_data(const std::uint8_t* data, std::size_t n) {
    if (past_first_data_ || n == 0) return;
    if (first_data_.size() + n > kRefusalMax) {
        past_first_data_ = true;
        first_data_.clear();
        return;
    }
    first_data_.append(reinterpret_cast<const char*>(data), n);
}

void NetSerialPort::end_connection(const std::string& error) {
    held_elsewhere_.store(!past_first_data_ && says_port_in_use(first_data_));
    lose(error);
}

bool NetSerialPort::take_received(std::uint8_t* buf, std::size_t n, std::size_t& data_len) {
    data_len = 0;
    if (!telnet_) {
        data_len = n;
        watch_first_data(buf, n);
        // Watched, not changed: the bytes are the data either way.
        if (opening_.verdict() == TelnetOpening::Verdict::undecided &&
            opening_.watch(buf, n) == TelnetOpening::Verdict::telnet)
            post_note(telnet_on_raw_note(name_.where));
        return true;
    }
    // Decoded in place: the data is never longer than what carried it.
    std::uint8_t* data = buf;
    while (n > 0) {
        std::size_t len = 0;
        const std::size_t used = codec_.receive(buf, n, data + data_len, len);
        buf += used;
        n -= used;
        watch_first_data(data + data_len, len);
        data_len += len;
        if (codec_.reply_size()) {
            if (tx_out_.size() - tx_done_ + codec_.reply_size() > kMaxUnsent) return false;
            tx_out_.insert(tx_out_.end(), codec_.reply(), codec_.reply() + codec_.reply_size());
            codec_.clear_reply();
        }
    }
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

net::IoLoop::Want NetSerialPort::step() {
    net::IoLoop::Want done;
    done.done = true;
    std::string error;
    const auto holding = [&] { return telnet_ && !codec_.settled() && Clock::now() < settle_until_; };
    const auto awaiting_telnet = [&] { return telnet_ && !quiet_told_ && !codec_.heard_telnet(); };
    if (awaiting_telnet() && Clock::now() >= quiet_until_) {
        quiet_told_ = true;
        post_note("no RFC 2217 answer from " + name_.where + ": if it is a raw TCP port, use tcp://");
    }
    if (!flush_tx(holding(), error)) {
        end_connection(error);
        return done;
    }
    const bool window_turn = on_window_step_;
    // While the window thread reads the stream, the network thread's step
    // reads only when the window has not for kBackstopMs.
    const bool backstop_due = !window_turn && window_reads_stream() && Clock::now() >= backstop_due_at();
    const bool reads = window_turn || backstop_due || (!window_reads_stream() && Clock::now() >= pause_until_);
    if (reads) {
        // Take everything there is; what came before a failure reaches the
        // window like any other data. One buffer per thread that steps.
        // The data of all the reads goes to the window in one hand-over
        // (one per full buffer): the segments of a pause arrive while it is
        // read, and a hand-over per read would wake the window for each. On
        // the window thread it waits for the window's own delivery.
        thread_local std::uint8_t buf[4096];
        std::size_t held = 0;  // data in buf not handed over yet
        const auto hand_over = [&] {
            if (held == 0) return;
            if (window_turn) handover().append(buf, held);
            else handover().push(buf, held);
            held = 0;
        };
        bool got = false;
        for (;;) {
            if (held == sizeof buf) hand_over();
            const long n = net::recv_some(sock_, buf + held, sizeof buf - held, error);
            if (n > 0) {
                std::size_t len = 0;
                const bool kept_up = take_received(buf + held, static_cast<std::size_t>(n), len);
                held += len;
                if (!kept_up) {
                    hand_over();
                    lose(kNotReading);
                    return done;
                }
                // Answers go out as they arise: only a server that does not
                // read lets them pile up.
                if (tx_out_.size() > tx_done_ && !flush_tx(holding(), error)) {
                    hand_over();
                    end_connection(error);
                    return done;
                }
                got = true;
                continue;
            }
            if (n == net::kWouldBlock) break;
            hand_over();
            end_connection(n == 0 ? "the server closed the connection" : error);
            return done;
        }
        hand_over();
        const auto now = Clock::now();
        // The next backstop look is due kBackstopMs after this one.
        if (window_turn || backstop_due) stream_read_at(now);
        if (got) {
            ++(window_turn ? window_reads_ : loop_reads_);
            pause_until_ = now + pause_after_read(now);
            // A read that follows the one before closely is a stream: the
            // window thread takes the reading steps from now on, at its
            // pauses, and the network thread stays the backstop.
            if (!window_turn && !backstop_due && pause_until_ > now) hand_stream_to_window(now);
            // Answers to the server go out now, not after the pause.
            if (!flush_tx(holding(), error)) {
                end_connection(error);
                return done;
            }
        } else if (window_turn) {
            // A stream leaves no pause empty: the line went quiet, and the
            // network thread watches the socket again.
            end_window_stream();
        }
    }
    const bool window_has_it = window_reads_stream();
    net::IoLoop::Want w;
    w.sock = sock_;
    w.read = !window_has_it && Clock::now() >= pause_until_;
    w.write = tx_blocked_;
    w.ms = window_has_it ? ms_until(backstop_due_at())
           : w.read      ? -1
                         : ms_until(pause_until_);
    const bool data_waiting = holding() && tx_queued();
    const auto sooner = [&w](int ms) { w.ms = w.ms < 0 ? ms : std::min(w.ms, ms); };
    if (data_waiting) sooner(ms_until(settle_until_));
    if (awaiting_telnet()) sooner(ms_until(quiet_until_));
    return w;
}
