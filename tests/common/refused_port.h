#pragma once

#include <QtGlobal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A port of 127.0.0.1 where every connection is refused, for as long as this object lives: a
// socket bound there and never listening. A port found free and let go could be taken by any
// program started meanwhile (a server or relay of a test running beside this one), which would
// then answer in its place; a bound port is taken by none.
class RefusedPort {
public:
    RefusedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            qFatal("RefusedPort: no port of 127.0.0.1 could be bound");
        }
        m_port = ntohs(address.sin_port);
    }
    ~RefusedPort()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
