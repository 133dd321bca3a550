// The little of BSD sockets and Winsock the network port needs, with the
// differences between the two kept here: a non-blocking TCP connection, its
// reads and writes, and a wait on it that another thread can cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif
extern const Socket kNoSocket;

// One address of a host, as the resolver gave it.
struct Address {
    int family = 0;
    std::vector<std::uint8_t> bytes;  // a sockaddr of `family`
};

// The addresses of host:port in the resolver's order; empty with a reason
// ("host not found") in `error` when there are none. Blocks while the
// resolver works.
std::vector<Address> resolve(const std::string& host, std::uint16_t port, std::string& error);

// A non-blocking TCP socket, connecting to `to`: kNoSocket with the reason
// in `error` when that failed at once.
Socket start_connect(const Address& to, std::string& error);
// Waits at most `ms` for a connection under way. 1: connected; 0: not yet;
// -1: failed, the reason in `error`.
int finish_connect(Socket s, int ms, std::string& error);
void close_socket(Socket s);

// Reads or writes without blocking. > 0: bytes moved; 0 from recv: the
// server closed the connection; kWouldBlock: nothing to move now; -1: the
// connection failed, the reason in `error`.
inline constexpr long kWouldBlock = -2;
long recv_some(Socket s, std::uint8_t* buf, std::size_t n, std::string& error);
long send_some(Socket s, const std::uint8_t* buf, std::size_t n, std::string& error);

// Sleeps on one connected socket until it can be read or written (as asked),
// wake() is called from another thread, or the time is up.
class Waiter {
public:
    Waiter() = default;
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // False with the reason in `error` when the system refuses.
    bool attach(Socket s, std::string& error);
    void detach();
    // Any thread.
    void wake();
    // `ms` < 0: no time limit. With neither `read` nor `write` only wake()
    // and the time end the wait. False when the wait itself failed.
    bool wait(bool read, bool write, int ms, std::string& error);

private:
    Socket sock_ = kNoSocket;
#ifdef _WIN32
    void* sock_event_ = nullptr;
    void* wake_event_ = nullptr;
#else
    int pipe_[2] = {-1, -1};
#endif
};

}  // namespace net
