#include "link/net_socket.h"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include "link/win_error.h"
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace net {

#ifdef _WIN32
const Socket kNoSocket = INVALID_SOCKET;
#else
const Socket kNoSocket = -1;
#endif

namespace {

#ifdef _WIN32
int last_error() { return WSAGetLastError(); }
bool would_block(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
bool interrupted(int) { return false; }
// The same words on both systems for what users meet most.
std::string error_text(int e) {
    switch (e) {
    case WSAECONNREFUSED: return "Connection refused";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAECONNRESET: return "Connection reset by peer";
    case WSAEHOSTUNREACH: return "No route to host";
    case WSAENETUNREACH: return "Network is unreachable";
    default: return win_error_text(static_cast<unsigned long>(e));
    }
}
bool ensure_started() {
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}
#else
int last_error() { return errno; }
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS; }
bool interrupted(int e) { return e == EINTR; }
std::string error_text(int e) { return std::strerror(e); }
bool ensure_started() { return true; }
#endif

}  // namespace

std::vector<Address> resolve(const std::string& host, std::uint16_t port, std::string& error) {
    std::vector<Address> out;
    if (!ensure_started()) {
        error = "network not available";
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) {
        error = "host not found";
        return out;
    }
    for (addrinfo* a = list; a; a = a->ai_next) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
        out.push_back(Address{a->ai_family, std::vector<std::uint8_t>(p, p + a->ai_addrlen)});
    }
    freeaddrinfo(list);
    return out;
}

namespace {

// A link that dies without a word (a cellular modem dropping its carrier, a
// cable pulled between switches) leaves a quiet connection open for ever:
// probed after kKeepIdleS of silence, every kKeepIntervalS, it fails after
// kKeepCount unanswered probes, about 25 s in all, and the port is lost
// like a pulled cable.
constexpr int kKeepIdleS = 10, kKeepIntervalS = 5, kKeepCount = 3;

void keep_alive(Socket s) {
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one);
#ifdef _WIN32
    tcp_keepalive k{};
    k.onoff = 1;
    k.keepalivetime = kKeepIdleS * 1000;
    k.keepaliveinterval = kKeepIntervalS * 1000;
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &k, sizeof k, nullptr, 0, &returned, nullptr, nullptr);
#ifdef TCP_KEEPCNT
    // Windows 10 1703 and later; older ones probe ten times.
    const DWORD count = kKeepCount;
    setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&count), sizeof count);
#endif
#else
    setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
#endif
}

// A socket that never blocks, and that no program this one starts inherits;
// kNoSocket with the reason when the system has none.
Socket nonblocking_socket(int family, int type, int protocol, std::string& error) {
    if (!ensure_started()) {
        error = "network not available";
        return kNoSocket;
    }
#ifdef _WIN32
    const Socket s = ::socket(family, type, protocol);
    if (s == INVALID_SOCKET) {
        error = error_text(last_error());
        return kNoSocket;
    }
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
#else
    const Socket s = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        error = error_text(last_error());
        return kNoSocket;
    }
#endif
    return s;
}

}  // namespace

Socket start_connect(const Address& to, std::string& error) {
    const Socket s = nonblocking_socket(to.family, SOCK_STREAM, IPPROTO_TCP, error);
    if (s == kNoSocket) return kNoSocket;
    // Commands are a few bytes each and wait for their answer: sent at once,
    // not held back to be joined with the next.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    keep_alive(s);
    const int rc = ::connect(s, reinterpret_cast<const sockaddr*>(to.bytes.data()),
                             static_cast<socklen_t>(to.bytes.size()));
    if (rc == 0 || would_block(last_error())) return s;
    error = error_text(last_error());
    close_socket(s);
    return kNoSocket;
}

int finish_connect(Socket s, int ms, std::string& error) {
#ifdef _WIN32
    // select, not WSAPoll: WSAPoll does not report a refused connection on
    // every Windows version.
    fd_set w, x;
    FD_ZERO(&w);
    FD_ZERO(&x);
    FD_SET(s, &w);
    FD_SET(s, &x);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int rc = select(0, nullptr, &w, &x, &tv);
    if (rc == 0) return 0;
    if (rc < 0) {
        error = error_text(last_error());
        return -1;
    }
#else
    pollfd p{s, POLLOUT, 0};
    int rc;
    do rc = ::poll(&p, 1, ms);
    while (rc < 0 && errno == EINTR);
    if (rc == 0) return 0;
    if (rc < 0) {
        error = error_text(last_error());
        return -1;
    }
#endif
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) err = last_error();
    if (err == 0) return 1;
    error = error_text(err);
    return -1;
}

void close_socket(Socket s) {
    if (s == kNoSocket) return;
#ifdef _WIN32
    closesocket(s);
#else
    ::close(s);
#endif
}

long recv_some(Socket s, std::uint8_t* buf, std::size_t n, std::string& error) {
    for (;;) {
        const long rc = ::recv(s, reinterpret_cast<char*>(buf), static_cast<int>(n), 0);
        if (rc >= 0) return rc;
        const int e = last_error();
        if (interrupted(e)) continue;
        if (would_block(e)) return kWouldBlock;
        error = error_text(e);
        return -1;
    }
}

long send_some(Socket s, const std::uint8_t* buf, std::size_t n, std::string& error) {
#ifdef _WIN32
    const int flags = 0;
#else
    // A closed connection is an error to report, not a signal that ends the program.
    const int flags = MSG_NOSIGNAL;
#endif
    for (;;) {
        const long rc = ::send(s, reinterpret_cast<const char*>(buf), static_cast<int>(n), flags);
        if (rc >= 0) return rc;
        const int e = last_error();
        if (interrupted(e)) continue;
        if (would_block(e)) return kWouldBlock;
        error = error_text(e);
        return -1;
    }
}

Socket make_wake_socket(std::string& error) {
    const Socket s = nonblocking_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP, error);
    if (s == kNoSocket) return kNoSocket;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        error = error_text(last_error());
        close_socket(s);
        return kNoSocket;
    }
    return s;
}

void send_wake(Socket s) {
    if (s == kNoSocket) return;
    const char c = 1;
    // A full buffer already holds a wake-up.
    (void)::send(s, &c, 1, 0);
}

void drain_wake(Socket s) {
    char drain[64];
    while (::recv(s, drain, sizeof drain, 0) > 0) {
    }
}

bool poll_sockets(std::vector<PollEntry>& entries, int ms, std::string& error) {
    // Kept from wait to wait: the loop waits often, and nothing allocates
    // once the fleet is up.
#ifdef _WIN32
    static thread_local std::vector<WSAPOLLFD> fds;
#else
    static thread_local std::vector<pollfd> fds;
#endif
    fds.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = entries[i].sock;
        fds[i].events = static_cast<short>((entries[i].read ? POLLIN : 0) | (entries[i].write ? POLLOUT : 0));
        fds[i].revents = 0;
    }
#ifdef _WIN32
    const int rc = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
#else
    const int rc = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), ms);
#endif
    if (rc < 0) {
        const int e = last_error();
        for (PollEntry& p : entries) p.ready = false;
        if (interrupted(e)) return true;
        error = error_text(e);
        return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ready = fds[i].revents != 0;
    return true;
}

}  // namespace net
