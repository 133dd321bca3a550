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

}  // namespace

Socket start_connect(const Address& to, std::string& error) {
    if (!ensure_started()) {
        error = "network not available";
        return kNoSocket;
    }
#ifdef _WIN32
    const Socket s = ::socket(to.family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = error_text(last_error());
        return kNoSocket;
    }
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
#else
    const Socket s = ::socket(to.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        error = error_text(last_error());
        return kNoSocket;
    }
#endif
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

Waiter::~Waiter() { detach(); }

#ifdef _WIN32

bool Waiter::attach(Socket s, std::string& error) {
    detach();
    sock_event_ = WSACreateEvent();
    wake_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (sock_event_ == WSA_INVALID_EVENT || !wake_event_ ||
        WSAEventSelect(s, sock_event_, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        error = error_text(last_error());
        detach();
        return false;
    }
    sock_ = s;
    return true;
}

void Waiter::detach() {
    if (sock_ != kNoSocket) WSAEventSelect(sock_, nullptr, 0);
    sock_ = kNoSocket;
    if (sock_event_ && sock_event_ != WSA_INVALID_EVENT) WSACloseEvent(sock_event_);
    if (wake_event_) CloseHandle(wake_event_);
    sock_event_ = nullptr;
    wake_event_ = nullptr;
}

void Waiter::wake() {
    if (wake_event_) SetEvent(wake_event_);
}

bool Waiter::wait(bool read, bool write, int ms, std::string& error) {
    // The socket's event is set by every read, write and close the network
    // reports, and stays set while it is not waited on; it is cleared just
    // before the caller reads and writes, which arms it again.
    HANDLE events[2] = {wake_event_, sock_event_};
    const DWORD n = (read || write) ? 2 : 1;
    const DWORD rc = WaitForMultipleObjects(n, events, FALSE, ms < 0 ? INFINITE : static_cast<DWORD>(ms));
    if (rc == WAIT_FAILED) {
        error = win_error_text(GetLastError());
        return false;
    }
    if (n == 2) WSAResetEvent(sock_event_);
    return true;
}

#else

bool Waiter::attach(Socket s, std::string& error) {
    detach();
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = error_text(errno);
        return false;
    }
    sock_ = s;
    return true;
}

void Waiter::detach() {
    for (int& p : pipe_) {
        if (p >= 0) ::close(p);
        p = -1;
    }
    sock_ = kNoSocket;
}

void Waiter::wake() {
    if (pipe_[1] < 0) return;
    const char c = 1;
    // A full pipe already holds a wake-up.
    (void)!::write(pipe_[1], &c, 1);
}

bool Waiter::wait(bool read, bool write, int ms, std::string& error) {
    pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {sock_, 0, 0}};
    fds[1].events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    // With no events asked for, errors and hang-ups of the socket would
    // still end the wait at once: leave the socket out then.
    const int rc = ::poll(fds, (read || write) ? 2 : 1, ms);
    if (rc < 0 && errno != EINTR) {
        error = error_text(errno);
        return false;
    }
    if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(pipe_[0], drain, sizeof drain) > 0) {
        }
    }
    return true;
}

#endif

}  // namespace net
