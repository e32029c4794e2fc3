// Every TCP connection this program opens carries a request and waits for its reply (the
// university sites, the WebDAV drive, the LAN peer), so Nagle's algorithm only ever delays it:
// Qt's HTTP client writes a request body in 16 KiB pieces and gives no way to reach its sockets,
// so the last piece of each upload waits for the server's delayed acknowledgement (40 ms on
// Linux) — most of the time a WebDAV sync of many small files took. Browsers and curl switch
// Nagle off for HTTP; this does the same for every TCP stream socket the process connects.
//
// It works by standing in for the C library's connect(): the executable exports this definition
// (see the linker option beside the object library), which the dynamic linker binds ahead of the
// C library's for every library the process loads, Qt's network library included.
#if defined(__linux__)

#include <cerrno>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

using ConnectFunction = int (*)(int, const sockaddr*, socklen_t);

ConnectFunction systemConnect()
{
    static const auto function = reinterpret_cast<ConnectFunction>(dlsym(RTLD_NEXT, "connect"));
    return function;
}

bool isTcpStream(int fd, const sockaddr* address)
{
    if (address == nullptr || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
        return false;
    }
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int connect(int fd, const sockaddr* address, socklen_t length)
{
    if (isTcpStream(fd, address)) {
        const int on = 1;
        // A socket that refuses the option still connects as it would have.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    const ConnectFunction next = systemConnect();
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd, address, length);
}

#endif
