// A simulated detector on a pseudo-terminal. Prints the path of the
// terminal's slave side (e.g. /dev/pts/3) as its first line; the client
// connects to that path like to any serial port. With --tcp, a fleet of
// detectors on consecutive TCP ports instead, one process, one thread.
// See docs/simulator.md.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "text/numbers.h"
#include "tools/detector_model.h"
#include "tools/detector_settings.h"
#include "tools/pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

volatile sig_atomic_t g_quit = 0;
void on_signal(int) { g_quit = 1; }
// The cable: SIGUSR1 pulls it, SIGUSR2 plugs it back in.
volatile sig_atomic_t g_unplug = 0, g_replug = 0;
void on_unplug(int) { g_unplug = 1; }
void on_replug(int) { g_replug = 1; }

struct Config {
    DetectorSettings sim;
    long long baud = 115200;
    bool max_rate = false;
    bool noise = false;
    bool stream = false;
    long long count = -1;
    long long late_samples = 0;
    std::string record_path, stats_path, log_rx_path, sample_times_path, link_path, line_speed_path;
    // --tcp HOST:PORT: serve `detectors` detectors on PORT, PORT+1, ...
    // (PORT 0: a free range the simulator finds) instead of a terminal.
    bool tcp = false;
    std::string tcp_host;
    long long tcp_port = 0;
    long long detectors = 1;
    bool detectors_given = false;
};

// The options of the line and the program; the detector's own follow them
// in the help, from the table that also reads them (detector_settings.h).
const char* kHelpHead =
    "usage: detector_sim [OPTION]...\n"
    "A simulated detector on a pseudo-terminal; prints the terminal's path first.\n"
    "With --tcp, a fleet of them on TCP ports; prints their addresses, one a line.\n"
    "\n"
    "  --baud N             line rate for pacing, 10 bit times a byte (default 115200)\n"
    "  --max-rate           send as fast as the terminal takes it\n"
    "  --stream             stream all eight channels from the start, without a start command\n"
    "  --count N            stop streaming after N sample frames\n"
    "  --noise              a random byte other than 7D/7E/7F before every frame\n"
    "  --record FILE        write each sample sent, as the client should record it\n"
    "  --stats FILE         write the counters, about every 100 ms and at exit\n"
    "  --sample-times FILE  write the monotonic time (ns) each sample frame was sent\n"
    "  --log-rx FILE        write every byte received, in hex, one frame a line\n"
    "  --late-samples N     after acknowledging a stop, send N more sample frames\n"
    "  --link PATH          make PATH a link to the terminal and print PATH instead\n"
    "  --line-speed FILE    append the baud rate the terminal is set to, whenever it changes\n"
    "  --tcp HOST:PORT      detectors on raw TCP ports from PORT on (0: a free range), not a terminal\n"
    "  --detectors N        with --tcp: N detectors (1 to 4096) on ports PORT to PORT+N-1 (default 1)\n"
    "  -h, --help           print this help and exit\n"
    "\n"
    "What the detector answers:\n";
const char* kHelpTail =
    "\n"
    "Stops on SIGTERM or SIGINT; SIGUSR1 pulls the cable, SIGUSR2 plugs it back (terminal only).\n"
    "More in docs/simulator.md.\n";

void print_help() {
    std::fputs(kHelpHead, stdout);
    for (const DetectorOption& o : detector_options()) {
        const std::string opt = *o.value ? std::string(o.name) + " " + o.value : std::string(o.name);
        std::printf("  %-20s %s\n", opt.c_str(), o.help);
    }
    std::fputs(kHelpTail, stdout);
}

// --tcp HOST:PORT (HOST may be an IPv6 address in brackets); empty, or
// what is wrong.
std::string parse_tcp(const std::string& text, Config& c) {
    const std::string bad = "--tcp needs HOST:PORT with a port from 0 to 65535";
    std::string host, port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return bad;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) return bad;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) return bad;  // IPv6 goes in brackets
    }
    const auto p = parse_decimal_in(port, 0, 65535);
    if (host.empty() || !p) return bad;
    c.tcp = true;
    c.tcp_host = host;
    c.tcp_port = *p;
    return {};
}

// Empty when the arguments are good; otherwise what is wrong with them.
std::string parse(int argc, char** argv, Config& c) {
    const std::set<std::string> with_value = {"--baud", "--count", "--record", "--sample-times",
                                              "--stats", "--log-rx", "--late-samples", "--link",
                                              "--line-speed", "--tcp", "--detectors"};
    // A whole number from lo to hi; anything else is named, never wrapped.
    std::string error;
    auto whole = [&error](const std::string& opt, const char* text, long long lo, long long hi) -> long long {
        const auto v = parse_decimal_in(text, lo, hi);
        if (!v) error = opt + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return v.value_or(lo);
    };
    for (int i = 1; i < argc && error.empty(); ++i) {
        const std::string a = argv[i];
        if ((with_value.count(a) || detector_option_takes_value(a)) && i + 1 >= argc) return a + " needs a value";
        if (is_detector_option(a)) {
            error = apply_detector_option(a, detector_option_takes_value(a) ? argv[++i] : "", c.sim);
            continue;
        }
        auto next = [&]() -> const char* { return argv[++i]; };
        const char* v = nullptr;
        if (a == "--max-rate") c.max_rate = true;
        else if (a == "--noise") c.noise = true;
        else if (a == "--stream") c.stream = true;
        else if (a == "--baud" && (v = next())) c.baud = whole(a, v, 1, 100000000);
        else if (a == "--count" && (v = next())) c.count = whole(a, v, 0, 1000000000000);
        else if (a == "--record" && (v = next())) c.record_path = v;
        else if (a == "--sample-times" && (v = next())) c.sample_times_path = v;
        else if (a == "--stats" && (v = next())) c.stats_path = v;
        else if (a == "--log-rx" && (v = next())) c.log_rx_path = v;
        else if (a == "--late-samples" && (v = next())) c.late_samples = whole(a, v, 0, 1000000);
        else if (a == "--link" && (v = next())) c.link_path = v;
        else if (a == "--line-speed" && (v = next())) c.line_speed_path = v;
        else if (a == "--tcp" && (v = next())) error = parse_tcp(v, c);
        else if (a == "--detectors" && (v = next())) {
            c.detectors = whole(a, v, 1, 4096);
            c.detectors_given = true;
        } else return "unknown option " + a;
    }
    if (!error.empty()) return error;
    if (c.detectors_given && !c.tcp) return "--detectors needs --tcp";
    if (c.tcp) {
        // Options about the one terminal, or files of one line's traffic.
        const std::pair<const char*, const std::string*> terminal_only[] = {
            {"--link", &c.link_path}, {"--line-speed", &c.line_speed_path}, {"--record", &c.record_path},
            {"--sample-times", &c.sample_times_path}, {"--log-rx", &c.log_rx_path}};
        for (const auto& [name, value] : terminal_only)
            if (!value->empty()) return std::string(name) + " works on a terminal only, not with --tcp";
        if (c.tcp_port > 0 && c.tcp_port + c.detectors - 1 > 65535)
            return "--detectors " + std::to_string(c.detectors) + " from port " + std::to_string(c.tcp_port) +
                   " runs past port 65535";
    }
    return {};
}

enum class Kind { reply, sample, event, noise };

struct Frame {
    Bytes bytes;
    Kind kind;
    std::string record;  // samples only
};

struct Stats {
    long long bytes_sent = 0, frames_sent = 0, reply_frames = 0, sample_frames = 0, event_frames = 0,
              noise_bytes = 0, bytes_received = 0, commands_received = 0, tx_full = 0, connects = 0,
              stops_received = 0, late_samples = 0, unplugs = 0, replugs = 0, bytes_sent_at_unplug = 0, plugged_at_ns = 0;

    // The traffic counters of several lines added up (a fleet's totals).
    Stats& operator+=(const Stats& o) {
        for (auto [a, b] : {std::pair{&bytes_sent, o.bytes_sent}, {&frames_sent, o.frames_sent},
                            {&reply_frames, o.reply_frames}, {&sample_frames, o.sample_frames},
                            {&event_frames, o.event_frames}, {&noise_bytes, o.noise_bytes},
                            {&bytes_received, o.bytes_received}, {&commands_received, o.commands_received},
                            {&tx_full, o.tx_full}, {&connects, o.connects}, {&stops_received, o.stops_received},
                            {&late_samples, o.late_samples}})
            *a += b;
        return *this;
    }
};

// Rewritten whole (through a rename) so that a reader never sees half a file.
// `streaming` and `client` count the lines that stream and that have a
// client (0 or 1 on a terminal); `extra` is appended as it is.
void write_stats(const std::string& path, const Stats& s, int streaming, int client, const std::string& extra = {}) {
    if (path.empty()) return;
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return;
    std::fprintf(f,
                 "bytes_sent %lld\nframes_sent %lld\nreply_frames %lld\nsample_frames %lld\n"
                 "event_frames %lld\nnoise_bytes %lld\nbytes_received %lld\ncommands_received %lld\n"
                 "tx_full %lld\nconnects %lld\nstreaming %d\nclient_connected %d\nstops_received %lld\nlate_samples %lld\n"
                 "unplugs %lld\nreplugs %lld\nbytes_sent_at_unplug %lld\nplugged_at_ns %lld\n%s",
                 s.bytes_sent, s.frames_sent, s.reply_frames, s.sample_frames, s.event_frames, s.noise_bytes,
                 s.bytes_received, s.commands_received, s.tx_full, s.connects, streaming, client,
                 s.stops_received, s.late_samples, s.unplugs, s.replugs, s.bytes_sent_at_unplug, s.plugged_at_ns,
                 extra.c_str());
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
}

// The speed a client (or a device server in front of the terminal) set the
// line to, as a number of baud; 0 when it is not one of the usual rates.
long line_speed(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return -1;
    switch (cfgetospeed(&t)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
    }
}

// One line per change, so that a rate set only for a short connection
// is seen after it has ended.
void write_line_speed(const std::string& path, long speed) {
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return;
    std::fprintf(f, "%ld\n", speed);
    std::fclose(f);
}

FILE* open_out(const std::string& path) { return path.empty() ? nullptr : std::fopen(path.c_str(), "w"); }

long long steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A new pseudo-terminal (tools/pty.h); its master, or -1 after saying why.
// Closing the master later is the cable pulled.
int open_pty(std::string& path) {
    std::string error;
    const int master = open_raw_pty(path, error);
    if (master < 0) std::fprintf(stderr, "detector_sim: %s\n", error.c_str());
    return master;
}

// Points `link` at `target` in one step: a client never sees it missing
// or half made.
bool point_link(const std::string& link, const std::string& target) {
    const std::string tmp = link + ".new";
    unlink(tmp.c_str());
    return symlink(target.c_str(), tmp.c_str()) == 0 && rename(tmp.c_str(), link.c_str()) == 0;
}

// Waits (at most about five seconds) until the client has read what was
// written to the terminal: a real line is empty once the last byte is on
// the wire, and a pseudo-terminal drops what is unread when it hangs up.
// Bytes written to the master reach the slave's queue through a kernel work
// queue, which under load can lag the write by many milliseconds, and
// FIONREAD does not count them; a poll of the slave first runs that work,
// so that the count includes every byte written.
void wait_until_read(const std::string& slave_path) {
    const int fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    for (int i = 0, quiet = 0; i < 1000 && quiet < 3; ++i) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 0);
        int n = 0;
        if (ioctl(fd, FIONREAD, &n) != 0) break;
        quiet = n == 0 ? quiet + 1 : 0;
        usleep(5000);
    }
    close(fd);
}

// A detector on its line: the model, what is under way to the client and
// the pacing of the line. The terminal has one; so has each TCP port.
struct Station {
    const Config& cfg;
    DetectorModel det;
    Stats st;
    CommandAssembler rx;
    std::deque<Frame> out;
    std::size_t out_pos = 0;  // bytes of out.front() already written
    const double byte_time;
    const Clock::time_point start;
    Clock::time_point line_free_at;  // pacing: when the line has sent what was written
    Clock::time_point client_since;
    bool client = false;
    bool dirty = true;  // counters changed since they were last written
    long long samples_made = 0;
    // Sample frames still to come after a stop (--late-samples), and when.
    long long late_left = 0;
    std::uint8_t late_mask = 0;
    Clock::time_point late_due;
    // The terminal's traffic files (--record, --sample-times, --log-rx).
    FILE* record = nullptr;
    FILE* sample_times = nullptr;
    FILE* log_rx = nullptr;

    Station(const Config& c, const DetectorSettings& m, Clock::time_point t0)
        : cfg(c), det(m), byte_time(10.0 / static_cast<double>(c.baud)), start(t0), line_free_at(t0),
          client_since(t0), late_due(t0) {
        det.streaming = c.stream;
        det.stream_mask = 0xFF;
    }

    void queue(Bytes b, Kind k, std::string rec = {}) {
        if (cfg.noise && k != Kind::noise) out.push_back({{det.noise_byte()}, Kind::noise, {}});
        out.push_back({std::move(b), k, std::move(rec)});
    }
    // Model time of the traffic and waveforms: the wall clock, or at full
    // rate the line time the samples would take at the nominal baud rate.
    double model_time(Clock::time_point now) const {
        return cfg.max_rate ? samples_made * 19 * byte_time : Seconds(now - start).count();
    }
    bool line_ready(Clock::time_point now) const { return cfg.max_rate || now >= line_free_at; }
    bool wants_write(Clock::time_point now) const { return !out.empty() && line_ready(now); }
    // Unsolicited output waits a moment after the client appears, so that
    // it does not land before the client has set up and flushed the port.
    bool settled(Clock::time_point now) const { return now - client_since > std::chrono::milliseconds(100); }

    // How long (seconds, at most `wait`) the caller may sleep before this
    // line has something to do, other than reading or a writable line.
    double wait(Clock::time_point now, double wait) const {
        if (!out.empty() && !line_ready(now)) wait = std::min(wait, Seconds(line_free_at - now).count());
        if (det.streaming && out.empty()) {
            if (!settled(now))
                wait = std::min(wait, Seconds(client_since + std::chrono::milliseconds(101) - now).count());
            else
                wait = cfg.max_rate ? 0 : std::min(wait, std::max(0.0, Seconds(line_free_at - now).count()));
        }
        return std::max(0.0, wait);
    }

    void connect(Clock::time_point now) {
        client = true;
        client_since = line_free_at = now;
        rx.reset();
        ++st.connects;
        dirty = true;
    }
    void disconnect() {
        client = false;
        out.clear();
        out_pos = 0;
        dirty = true;
    }

    // Bytes from the client: commands answered, stops noted.
    void receive(const std::uint8_t* buf, ssize_t n, Clock::time_point now) {
        for (ssize_t i = 0; i < n; ++i) {
            ++st.bytes_received;
            if (log_rx) std::fprintf(log_rx, "%02X%c", buf[i], buf[i] == kEndByte ? '\n' : ' ');
            if (!command_feed(rx, buf[i])) continue;
            ++st.commands_received;
            const bool stop = rx.code == 81;
            if (stop) ++st.stops_received;
            const std::uint8_t mask = det.stream_mask;
            Bytes reply = det.handle_command(rx);
            if (!reply.empty()) queue(std::move(reply), Kind::reply);
            // Frames the detector had under way when it took the stop
            // follow its acknowledgement a little later.
            if (stop && cfg.late_samples > 0) {
                late_left = cfg.late_samples;
                late_mask = mask;
                late_due = now + std::chrono::milliseconds(200);
            }
        }
        if (n > 0) dirty = true;
    }

    // Events, late samples and the stream, as far as they are due.
    void produce(Clock::time_point now) {
        const bool ready = settled(now);
        std::vector<Bytes> events;
        det.poll_events(model_time(now), events);
        if (ready)
            for (Bytes& e : events) queue(std::move(e), Kind::event);
        while (ready && late_left > 0 && now >= late_due) {
            std::string rec;
            const std::uint8_t m = det.stream_mask;
            det.stream_mask = late_mask;
            Bytes f = det.sample_frame(model_time(now), rec);
            det.stream_mask = m;
            ++samples_made;
            --late_left;
            ++st.late_samples;
            queue(std::move(f), Kind::sample, std::move(rec));
            late_due = now + std::chrono::milliseconds(20);
        }
        // Paced: one sample whenever the line falls idle. At full rate: keep
        // a few queued so that the line never waits for us.
        auto want_sample = [&] { return cfg.max_rate ? out.size() < 64 : out.empty() && now >= line_free_at; };
        while (ready && det.streaming && want_sample()) {
            std::string rec;
            Bytes f = det.sample_frame(model_time(now), rec);
            ++samples_made;
            queue(std::move(f), Kind::sample, std::move(rec));
            if (cfg.count >= 0 && samples_made >= cfg.count) det.streaming = false;
            dirty = true;
        }
    }

    // Writes what the line can take now. The errno of a write that failed,
    // or 0 (also when the line is merely full).
    int flush(int fd, Clock::time_point now) {
        while (!out.empty() && (cfg.max_rate || out_pos > 0 || now >= line_free_at)) {
            Frame& f = out.front();
            if (out_pos == 0 && !cfg.max_rate)
                line_free_at = std::max(now, line_free_at) +
                               std::chrono::duration_cast<Clock::duration>(Seconds(f.bytes.size() * byte_time));
            const ssize_t n = write(fd, f.bytes.data() + out_pos, f.bytes.size() - out_pos);
            if (n <= 0) {
                ++st.tx_full;  // the line is full: the client is not reading
                return n < 0 ? errno : 0;
            }
            st.bytes_sent += n;
            out_pos += static_cast<std::size_t>(n);
            dirty = true;
            if (out_pos < f.bytes.size()) {
                ++st.tx_full;
                return 0;
            }
            switch (f.kind) {
                case Kind::reply: ++st.reply_frames; break;
                case Kind::sample:
                    ++st.sample_frames;
                    if (record) std::fprintf(record, "%s\n", f.record.c_str());
                    // When the whole frame was handed to the line, on the
                    // monotonic clock (for latency measurements).
                    if (sample_times) std::fprintf(sample_times, "%lld\n", steady_ns());
                    break;
                case Kind::event: ++st.event_frames; break;
                case Kind::noise: ++st.noise_bytes; break;
            }
            if (f.kind != Kind::noise) ++st.frames_sent;
            out.pop_front();
            out_pos = 0;
        }
        return 0;
    }
};

void on_stop_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;  // no SA_RESTART: poll returns at once
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// The detector on a pseudo-terminal.
int run_pty(const Config& cfg) {
    std::string path;
    int master = open_pty(path);
    if (master < 0) return 1;
    // With --link the client reaches the terminal through a link of a fixed
    // name, which a re-plug points at the next terminal: a device path that
    // vanishes and returns, as a USB adapter's does.
    if (!cfg.link_path.empty() && !point_link(cfg.link_path, path)) {
        std::perror("detector_sim: --link");
        return 1;
    }
    std::printf("%s\n", cfg.link_path.empty() ? path.c_str() : cfg.link_path.c_str());
    std::fflush(stdout);

    on_stop_signals();
    struct sigaction su{};
    su.sa_handler = on_unplug;
    sigaction(SIGUSR1, &su, nullptr);
    su.sa_handler = on_replug;
    sigaction(SIGUSR2, &su, nullptr);

    const auto start = Clock::now();
    Station line(cfg, cfg.sim, start);
    line.record = open_out(cfg.record_path);
    line.sample_times = open_out(cfg.sample_times_path);
    line.log_rx = open_out(cfg.log_rx_path);
    Stats& st = line.st;
    const DetectorModel& det = line.det;

    auto stats_due = start;
    auto speed_due = start;
    long speed_written = -1;

    st.plugged_at_ns = steady_ns();
    while (!g_quit) {
        if (g_unplug) {
            g_unplug = 0;
            if (master >= 0) {
                if (line.client) wait_until_read(path);
                close(master);
                master = -1;
                if (!cfg.link_path.empty()) unlink(cfg.link_path.c_str());
                line.disconnect();
                ++st.unplugs;
                st.bytes_sent_at_unplug = st.bytes_sent;
                write_stats(cfg.stats_path, st, det.streaming, line.client);
            }
        }
        if (g_replug) {
            g_replug = 0;
            if (master < 0 && (master = open_pty(path)) >= 0) {
                if (!cfg.link_path.empty()) point_link(cfg.link_path, path);
                else std::printf("%s\n", path.c_str());
                std::fflush(stdout);
                ++st.replugs;
                st.plugged_at_ns = steady_ns();
                write_stats(cfg.stats_path, st, det.streaming, line.client);
            }
        }
        if (master < 0) {
            // Unplugged: the detector runs on, nobody hears it.
            usleep(5000);
            continue;
        }
        auto now = Clock::now();
        // The terminal's settings are shared by both its sides: the master
        // sees the rate the other side set.
        if (!cfg.line_speed_path.empty() && now >= speed_due) {
            const long speed = line_speed(master);
            if (speed >= 0 && speed != speed_written) write_line_speed(cfg.line_speed_path, speed_written = speed);
            speed_due = now + std::chrono::milliseconds(20);
        }
        pollfd pfd{master, static_cast<short>(POLLIN | (line.wants_write(now) ? POLLOUT : 0)), 0};
        double wait = line.wait(now, 0.02);
        if (!line.client) wait = 0;  // a hung-up master polls ready at once
        const timespec ts{0, static_cast<long>(wait * 1e9)};
        const int r = ppoll(&pfd, 1, &ts, nullptr);
        if (r < 0 && errno != EINTR) break;
        now = Clock::now();

        // Client presence follows the hang-up state of the master.
        if (pfd.revents & POLLHUP) {
            if (line.client) line.disconnect();
            char junk[256];
            while (read(master, junk, sizeof junk) > 0) {
            }
            std::vector<Bytes> lost;
            line.det.poll_events(line.model_time(now), lost);
            if (now >= stats_due && line.dirty) {
                write_stats(cfg.stats_path, st, det.streaming, line.client);
                line.dirty = false;
            }
            usleep(5000);
            continue;
        }
        if (!line.client) line.connect(now);

        if (pfd.revents & POLLIN) {
            std::uint8_t buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            line.receive(buf, n, now);
        }
        line.produce(now);
        line.flush(master, now);

        if (now >= stats_due && line.dirty) {
            for (FILE* f : {line.record, line.sample_times, line.log_rx})
                if (f) std::fflush(f);
            write_stats(cfg.stats_path, st, det.streaming, line.client);
            line.dirty = false;
            stats_due = now + std::chrono::milliseconds(100);
        }
    }

    for (FILE* f : {line.record, line.sample_times, line.log_rx})
        if (f) std::fclose(f);
    write_stats(cfg.stats_path, st, det.streaming, line.client);
    if (master >= 0) close(master);
    if (!cfg.link_path.empty()) unlink(cfg.link_path.c_str());
    return 0;
}

// Raises the soft limit of open files to the hard one when `need` is more
// than it allows; false when even the hard one is too low.
bool enough_files(rlim_t need) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return false;
    if (l.rlim_cur != RLIM_INFINITY && l.rlim_cur < need) {
        if (l.rlim_max != RLIM_INFINITY && l.rlim_max < need) return false;
        l.rlim_cur = l.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &l) != 0) return false;
    }
    return true;
}

// A non-blocking socket listening on `addr` with its port set to `port`;
// -1 (errno says why) when it cannot.
int listen_on(const sockaddr_storage& addr, socklen_t len, int port) {
    sockaddr_storage a = addr;
    if (a.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&a)->sin6_port = htons(static_cast<std::uint16_t>(port));
    else reinterpret_cast<sockaddr_in*>(&a)->sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = socket(a.ss_family, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), len) != 0 || listen(fd, 8) != 0 ||
        fcntl(fd, F_SETFL, O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int bound_port(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
    return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// The ports below the system's range for outgoing connections (Linux:
// /proc/sys/net/ipv4/ip_local_port_range) and above the usual services,
// where a fleet of `n` detectors looks for a free run; {0, 0} for a single
// detector or when the range does not hold `n`.
std::pair<int, int> free_search_range(int n) {
    if (n <= 1) return {0, 0};
    int ephemeral_low = 32768;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        int lo = 0, hi = 0;
        if (std::fscanf(f, "%d %d", &lo, &hi) == 2 && lo > 1024) ephemeral_low = lo;
        std::fclose(f);
    }
    const int low = 10000;
    const int high = ephemeral_low - 1;
    if (high - low + 1 < 2 * n) return {0, 0};
    return {low, high};
}

// One listening socket per detector on consecutive ports from cfg.tcp_port,
// or with port 0 from wherever a free run of them is found. Empty after
// saying why on stderr.
std::vector<int> listen_all(const Config& cfg, int& first_port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* ai = nullptr;
    if (const int e = getaddrinfo(cfg.tcp_host.c_str(), "0", &hints, &ai); e != 0 || !ai) {
        std::fprintf(stderr, "detector_sim: %s: %s\n", cfg.tcp_host.c_str(), gai_strerror(e));
        return {};
    }
    sockaddr_storage addr{};
    const socklen_t len = ai->ai_addrlen;
    std::memcpy(&addr, ai->ai_addr, ai->ai_addrlen);
    freeaddrinfo(ai);

    const int n = static_cast<int>(cfg.detectors);
    std::vector<int> fds;
    auto close_all = [&fds] {
        for (int fd : fds) close(fd);
        fds.clear();
    };
    // Listens on the ports from `port` on until there is one per detector;
    // true when there is. Otherwise it closes those it had, and `bad_port`
    // and errno say where and why it stopped.
    int bad_port = static_cast<int>(cfg.tcp_port);
    auto fill_from = [&](int port) {
        while (static_cast<int>(fds.size()) < n) {
            const int fd = listen_on(addr, len, port + static_cast<int>(fds.size()));
            if (fd < 0) break;
            fds.push_back(fd);
        }
        if (static_cast<int>(fds.size()) == n) {
            first_port = port;
            return true;
        }
        bad_port = port + static_cast<int>(fds.size());
        const int e = errno;
        close_all();
        errno = e;
        return false;
    };
    if (cfg.tcp_port != 0) {
        if (fill_from(bad_port)) return fds;
    } else if (const auto [low, high] = free_search_range(n); low > 0) {
        // A run of ports is looked for below the range the system hands
        // out to outgoing connections and to port 0: there, every closed
        // connection leaves its port in TIME_WAIT for a minute, and after a
        // busy minute on the machine no run of a thousand is free. A busy
        // port moves the search past it; the start is at random so that
        // fleets started together seldom meet. Anything but a busy port
        // (the address, the rights) is told as it is.
        std::random_device seed;
        const int span = high - low - n + 1;
        int port = low + static_cast<int>(seed() % static_cast<unsigned>(span));
        for (int walked = 0; walked < span + n;) {
            if (port > high - n + 1) port = low;
            if (fill_from(port)) return fds;
            if (errno != EADDRINUSE) break;
            const int skip = bad_port - port + 1;
            port += skip;
            walked += skip;
        }
    } else {
        // One detector, or a fleet too large for that range: the system
        // names a free first port and the rest follow it when they are free
        // too, or the search starts over.
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int fd = listen_on(addr, len, 0);
            if (fd < 0) break;
            fds.push_back(fd);
            const int port = bound_port(fd);
            if (port > 0 && port + n - 1 <= 65535) {
                if (fill_from(port)) return fds;
            } else {
                bad_port = port;
                close_all();
            }
        }
    }
    if (cfg.tcp_port == 0 && bad_port != 0 && errno == EADDRINUSE)
        std::fprintf(stderr, "detector_sim: found no %d free consecutive ports on %s\n", n, cfg.tcp_host.c_str());
    else
        std::fprintf(stderr, "detector_sim: cannot listen on %s port %d: %s\n", cfg.tcp_host.c_str(), bad_port,
                     std::strerror(errno));
    return {};
}

// What ser2net sends a client that comes while another has the port,
// before it closes the connection.
constexpr char kInUse[] = "Port already in use\r\n";

// A fleet of detectors, one per TCP port, in one thread: every socket is
// non-blocking and one poll waits for them all.
int run_tcp(const Config& cfg) {
    const int n = static_cast<int>(cfg.detectors);
    // A listening and a connected socket per detector, and a few of our own.
    const rlim_t need = 2 * static_cast<rlim_t>(n) + 32;
    if (!enough_files(need)) {
        std::fprintf(stderr, "detector_sim: %d detectors need %llu open files, more than this process may have\n", n,
                     static_cast<unsigned long long>(need));
        return 1;
    }
    int first_port = 0;
    const std::vector<int> listeners = listen_all(cfg, first_port);
    if (listeners.empty()) return 1;
    const std::string host = cfg.tcp_host.find(':') != std::string::npos ? "[" + cfg.tcp_host + "]" : cfg.tcp_host;
    for (int i = 0; i < n; ++i) std::printf("tcp://%s:%d\n", host.c_str(), first_port + i);
    std::fflush(stdout);

    on_stop_signals();
    signal(SIGUSR1, SIG_IGN);  // no cable to pull on a network port
    signal(SIGUSR2, SIG_IGN);
    // A stop signal is let in only while the loop waits, so that one that
    // comes just before the wait ends it at once instead of after it.
    sigset_t stops, waiting;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);

    const auto start = Clock::now();
    std::vector<std::unique_ptr<Station>> dets;
    for (int i = 0; i < n; ++i) {
        // Each its own traffic; the first as on a terminal with the same seed.
        DetectorSettings m = cfg.sim;
        m.seed = cfg.sim.seed + static_cast<unsigned>(i);
        dets.push_back(std::make_unique<Station>(cfg, m, start));
    }
    std::vector<int> conn(static_cast<std::size_t>(n), -1);
    long long refused = 0;
    bool stats_dirty = true;
    auto stats_due = start;
    auto write_totals = [&] {
        Stats sum;
        int streaming = 0, clients = 0;
        for (const auto& d : dets) {
            sum += d->st;
            streaming += d->det.streaming ? 1 : 0;
            clients += d->client ? 1 : 0;
            d->dirty = false;
        }
        write_stats(cfg.stats_path, sum, streaming, clients,
                    "detectors " + std::to_string(n) + "\nrefused_connections " + std::to_string(refused) + "\n");
        stats_dirty = false;
    };
    auto drop = [&](std::size_t i) {
        close(conn[i]);
        conn[i] = -1;
        dets[i]->disconnect();
    };

    // What a client sent, up to its end of the connection. A bounded
    // number of reads, so that one busy client cannot starve the others.
    auto read_client = [&](std::size_t i, Clock::time_point now) {
        for (int reads = 0; reads < 16; ++reads) {
            std::uint8_t buf[4096];
            const ssize_t got = read(conn[i], buf, sizeof buf);
            if (got > 0) {
                dets[i]->receive(buf, got, now);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) drop(i);
            return;
        }
    };

    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;  // the detector of each entry of fds
    while (!g_quit) {
        auto now = Clock::now();
        fds.clear();
        owner.clear();
        // Without clients only the counters may need the clock; a client's
        // traffic and events are looked at every 20 ms at least.
        double wait = 0.5;
        bool counters_due = stats_dirty;
        for (std::size_t i = 0; i < dets.size(); ++i) {
            fds.push_back({listeners[i], POLLIN, 0});
            owner.push_back(i);
            counters_due = counters_due || dets[i]->dirty;
            if (conn[i] < 0) continue;
            wait = std::min(wait, 0.02);
            fds.push_back({conn[i], static_cast<short>(POLLIN | (dets[i]->wants_write(now) ? POLLOUT : 0)), 0});
            owner.push_back(i);
            wait = dets[i]->wait(now, wait);
        }
        if (counters_due) wait = std::min(wait, std::max(0.0, Seconds(stats_due - now).count()));
        const timespec ts{0, static_cast<long>(wait * 1e9)};
        const int r = ppoll(fds.data(), fds.size(), &ts, &waiting);
        if (r < 0 && errno != EINTR) break;
        now = Clock::now();

        for (std::size_t k = 0; r > 0 && k < fds.size(); ++k) {
            const std::size_t i = owner[k];
            if (!fds[k].revents) continue;
            if (fds[k].fd == listeners[i]) {
                int fd;
                while ((fd = accept(listeners[i], nullptr, nullptr)) >= 0) {
                    // A client that has just left may have its end of the
                    // connection still unread here: take it first, so that
                    // the next one is not turned away.
                    if (conn[i] >= 0) read_client(i, now);
                    // One client per detector: a second one is let in, told
                    // so as a device server tells it, and shown the door.
                    if (conn[i] >= 0) {
                        (void)!write(fd, kInUse, sizeof kInUse - 1);
                        close(fd);
                        ++refused;
                        stats_dirty = true;
                        continue;
                    }
                    fcntl(fd, F_SETFL, O_NONBLOCK);
                    fcntl(fd, F_SETFD, FD_CLOEXEC);
                    // A frame goes out when it is due, not when the stack
                    // has gathered enough to fill a segment.
                    const int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    conn[i] = fd;
                    dets[i]->connect(now);
                }
                continue;
            }
            if (fds[k].fd == conn[i]) read_client(i, now);
        }

        for (std::size_t i = 0; i < dets.size(); ++i) {
            if (conn[i] < 0) continue;
            dets[i]->produce(now);
            const int err = dets[i]->flush(conn[i], now);
            if (err != 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR) drop(i);
        }

        if (now >= stats_due) {
            for (const auto& d : dets) stats_dirty = stats_dirty || d->dirty;
            if (stats_dirty) write_totals();
            stats_due = now + std::chrono::milliseconds(100);
        }
    }

    write_totals();
    for (std::size_t i = 0; i < dets.size(); ++i) {
        if (conn[i] >= 0) close(conn[i]);
        close(listeners[i]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            print_help();
            return 0;
        }
    Config cfg;
    if (const std::string error = parse(argc, argv, cfg); !error.empty()) {
        std::fprintf(stderr, "detector_sim: %s\nTry 'detector_sim --help'.\n", error.c_str());
        return 2;
    }
    return cfg.tcp ? run_tcp(cfg) : run_pty(cfg);
}
