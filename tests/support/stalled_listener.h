// A TCP port on the loopback that never answers a connection: a listening
// socket with a backlog of 0 whose one place in the accept queue is taken
// by a connection nobody accepts. The kernel drops every further SYN, so a
// client's connect neither succeeds nor is refused, as with a device server
// that is switched off behind a router. POSIX only.
#pragma once

#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <vector>

struct StalledListener {
    int listener = -1;
    int port = 0;
    std::vector<int> fillers;  // connections that hold the queue full

    StalledListener() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 0) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        // Connections go into the queue until it is full; the first that
        // does not complete shows that it is.
        for (int i = 0; i < 8; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            pollfd p{c, POLLOUT, 0};
            int err = 0;
            socklen_t elen = sizeof err;
            if (::poll(&p, 1, 100) == 1 && ::getsockopt(c, SOL_SOCKET, SO_ERROR, &err, &elen) == 0 && err == 0) {
                fillers.push_back(c);
                continue;
            }
            ::close(c);
            return;
        }
        // Every connection completed: this kernel does not stall them.
        port = 0;
    }
    ~StalledListener() {
        for (const int c : fillers) ::close(c);
        if (listener >= 0) ::close(listener);
    }
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    bool ok() const { return port != 0; }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port); }
};

#endif
