/*
 * Ends an HTTP request's connection from inside a handler by finding the socket behind it. It
 * scans the process's open descriptors and picks the one whose peer and local address and port
 * match the request's. It then acts on that socket according to the ending asked for and puts an
 * unconnected socket under the same number. This works only where /proc/self/fd lists the open
 * descriptors.
 */
#include "ConnectionSocket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {
// The bytes sent for Ending::Garbage before the connection is closed.
constexpr unsigned char kGarbage[] = {0x16, 0x03, 0x01, 0x00, 0xff, 0x00, 0x9c, 0xfe, 'N',  'O', 'T',
                                      ' ',  'H',  'T',  'T',  'P',  0x00, 0x01, 0x02, 0x1b, '[', '2',
                                      'J',  0x7f, 0xc3, 0x28, 0xa0, 0xa1, '\r', '\n', 0xf0, 0x9f};

// Numeric address and port of a socket address, in the library's spelling (inet_ntop, like its
// numeric getnameinfo for the families it serves).
bool addressOf(const sockaddr_storage &address, std::string *text, int *port)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        *port = ntohs(v4.sin_port);
        // The comma expression stores the text only when inet_ntop succeeded; the port is written
        // either way.
        return ::inet_ntop(AF_INET, &v4.sin_addr, buffer, sizeof buffer) && (*text = buffer, true);
    }
    if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        *port = ntohs(v6.sin6_port);
        return ::inet_ntop(AF_INET6, &v6.sin6_addr, buffer, sizeof buffer) && (*text = buffer, true);
    }
    return false;
}

bool isConnection(int fd, const httplib::Request &request)
{
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t peerLength = sizeof peer;
    socklen_t localLength = sizeof local;
    // A descriptor that is not a connected socket fails here and is skipped.
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0)
        return false;
    std::string peerAddress;
    std::string localAddress;
    int peerPort = -1;
    int localPort = -1;
    return addressOf(peer, &peerAddress, &peerPort) && addressOf(local, &localAddress, &localPort)
        && peerPort == request.remote_port && localPort == request.local_port && peerAddress == request.remote_addr
        && localAddress == request.local_addr;
}

int socketOf(const httplib::Request &request)
{
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int found = -1;
    while (const dirent *entry = ::readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // The name must be all digits, which skips "." and "..". The directory's own descriptor is
        // also skipped, because it is open while the scan runs.
        if (end != entry->d_name && *end == '\0' && fd != ::dirfd(fds) && isConnection(int(fd), request)) {
            found = int(fd);
            break;
        }
    }
    ::closedir(fds);
    return found;
}
} // namespace

namespace connection {

bool end(const httplib::Request &request, Ending ending)
{
    const int fd = socketOf(request);
    if (fd < 0)
        return false;
    if (ending == Ending::Garbage)
        (void)::send(fd, kGarbage, sizeof kGarbage, MSG_NOSIGNAL);
    if (ending == Ending::Reset) {
        // A zero linger time makes closing the socket send RST instead of FIN.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // An unconnected socket replaces ours under the same number; dup2 closes ours on the way.
    const int dead = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // When no replacement socket can be made, the found socket is left open, with any garbage or
    // linger change already applied.
    if (dead < 0)
        return false;
    ::dup2(dead, fd);
    ::close(dead);
    return true;
}

} // namespace connection
