// The little of BSD sockets and Winsock the network port needs, with the
// differences between the two kept here: a non-blocking TCP connection, its
// reads and writes, and a wait on many sockets that another thread can cut
// short.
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

// A datagram socket on the loopback that sends to itself: a wake-up that a
// wait over sockets can include (Windows waits on sockets only). kNoSocket
// with the reason when the system refuses.
Socket make_wake_socket(std::string& error);
// Any thread; a wake-up still pending is enough.
void send_wake(Socket s);
// Takes every pending wake-up.
void drain_wake(Socket s);

// One socket of a wait: what it waits for, and whether it is ready for it
// (or has failed, which its next read or write tells).
struct PollEntry {
    Socket sock;
    bool read;
    bool write;
    bool ready;
};
// Waits at most `ms` (< 0: no limit) until one of `entries` is ready; sets
// `ready` of each. False with the reason when the wait itself failed.
bool poll_sockets(std::vector<PollEntry>& entries, int ms, std::string& error);

}  // namespace net
