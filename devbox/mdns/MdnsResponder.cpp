/*
 * Runs an MdnsAnswerer on a UDP socket. start() checks the announcement, binds port 5353, joins
 * the mDNS group on the chosen interface, makes an eventfd for waking the thread and then starts
 * run() on a thread of its own. run() sends two announcements one second apart and otherwise polls
 * the socket and the eventfd, handing each datagram to handleDatagram(), which sends the
 * answerer's reply either to the sender or to the group. stop() clears m_running, wakes and joins
 * the thread, and only then sends the goodbye and closes both descriptors. m_firstAnnouncementNs
 * is shared between the thread and callers of firstAnnouncementSentNs() through atomic wait and
 * notify.
 */
#include "MdnsResponder.h"

#include "DnsBuilder.h"
#include "DnsParser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr const char *kGroup = "224.0.0.251";
constexpr int kAnnouncements = 2;
constexpr auto kAnnounceInterval = std::chrono::seconds(1);
// Room for the largest mDNS packet on any link (RFC 6762 §17).
constexpr std::size_t kMaxPacket = 9000;

std::string systemError(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

// m_announcement is declared before m_answerer, so it already holds the moved-in announcement when
// the answerer reads it.
MdnsResponder::MdnsResponder(MdnsAnnouncement announcement)
    : m_announcement(std::move(announcement)), m_answerer(m_announcement)
{
}

MdnsResponder::~MdnsResponder()
{
    // Does nothing when the responder was never started or was already stopped.
    stop();
}

bool MdnsResponder::start(std::string *error)
{
    // A second start leaves the running socket and thread untouched.
    if (m_running)
        return true;
    // Closes whatever was opened before the failing step and resets both descriptors to -1, so a
    // later start begins clean.
    auto failWith = [&](std::string reason) {
        if (error)
            *error = std::move(reason);
        if (m_socket >= 0)
            ::close(m_socket);
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        m_socket = m_wakeFd = -1;
        return false;
    };
    // Announcement errors are reported before any socket is opened.
    if (!m_answerer.error().empty())
        return failWith(m_answerer.error());
    in_addr interfaceAddress{};
    if (inet_pton(AF_INET, m_announcement.interfaceAddress.c_str(), &interfaceAddress) != 1)
        return failWith("invalid interface address: " + m_announcement.interfaceAddress);

    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return failWith(systemError("socket"));
    const int on = 1;
    // Shared port: the host's own mDNS daemon, browsers and tests all use 5353 too.
    if (setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0
        || setsockopt(m_socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) < 0)
        return failWith(systemError("SO_REUSEADDR/SO_REUSEPORT"));
    sockaddr_in bindAddress{};
    bindAddress.sin_family = AF_INET;
    bindAddress.sin_port = htons(MdnsAnswerer::kPort);
    // Bound to every address so that datagrams sent to the group arrive; the group membership
    // below chooses the interface.
    bindAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&bindAddress), sizeof bindAddress) < 0)
        return failWith(systemError("bind 5353"));
    ip_mreq membership{};
    inet_pton(AF_INET, kGroup, &membership.imr_multiaddr);
    membership.imr_interface = interfaceAddress;
    if (setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) < 0)
        return failWith(systemError("join 224.0.0.251"));
    // Loop is on so other programs on the same host, loopback peers included, receive what this
    // socket sends to the group.
    const unsigned char loop = 1;
    const unsigned char ttl = 255; // RFC 6762 §11
    // The interface is chosen for sending as well, so replies to the group leave on the interface
    // where queries arrive.
    if (setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof interfaceAddress) < 0
        || setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) < 0
        || setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) < 0)
        return failWith(systemError("multicast options"));
    // Non-blocking and written only by stop(); its readability is what breaks poll() out of an
    // unlimited wait.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return failWith(systemError("eventfd"));

    // Set before the thread starts, so run() enters its loop on the first check.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void MdnsResponder::stop()
{
    // The exchange lets exactly one caller through, so repeated or concurrent calls return at
    // once.
    if (!m_running.exchange(false))
        return;
    const std::uint64_t one = 1;
    // Adding 1 to the eventfd counter makes it readable; the result is not needed because the
    // thread also rechecks m_running.
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    // The thread is gone, so the goodbye is the last thing this socket ever sends.
    sendMulticast(m_answerer.goodbye());
    ::close(m_socket);
    ::close(m_wakeFd);
    m_socket = m_wakeFd = -1;
}

std::int64_t MdnsResponder::firstAnnouncementSentNs() const
{
    // Returns -1 straight away when nothing is running and nothing was announced, instead of
    // waiting forever.
    if (!m_running && m_firstAnnouncementNs == 0)
        return -1;
    // Blocks while the value is still 0; run() always replaces it with a time or -1 and notifies.
    m_firstAnnouncementNs.wait(0);
    return m_firstAnnouncementNs;
}

void MdnsResponder::run()
{
    using Clock = std::chrono::steady_clock;
    int announced = 0;
    auto nextAnnouncement = Clock::now();
    std::vector<std::uint8_t> buffer(kMaxPacket);
    while (m_running) {
        // -1 lets poll() wait without a limit once both announcements are out.
        int timeoutMs = -1;
        if (announced < kAnnouncements) {
            const auto now = Clock::now();
            if (now >= nextAnnouncement) {
                // Taken before sending: on loopback a woken browser can run before sendto returns.
                timespec sendTime{};
                clock_gettime(CLOCK_MONOTONIC, &sendTime);
                const bool sent = sendMulticast(m_answerer.announcement());
                if (announced == 0) {
                    // Example: tv_sec 5 and tv_nsec 250 give 5000000250 ns; a failed send stores
                    // -1.
                    m_firstAnnouncementNs = sent ? std::int64_t(sendTime.tv_sec) * 1000000000 + sendTime.tv_nsec : -1;
                    m_firstAnnouncementNs.notify_all();
                }
                ++announced;
                // The interval counts from the moment the send was decided, not from when sendto
                // returned.
                nextAnnouncement = now + kAnnounceInterval;
                // Loops back so m_running is checked before the next poll or announcement.
                continue;
            }
            // Rounded up so poll() does not wake just before the deadline and spin; 0.4 ms left
            // becomes 1 ms.
            timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(nextAnnouncement - now).count());
        }
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        // An interrupted poll is simply retried; any other error ends the thread.
        if (ready < 0 && errno != EINTR)
            break;
        // A timeout or a wake-up goes back to the top, where a stop is seen through m_running.
        if (ready <= 0 || (fds[1].revents & POLLIN))
            continue;
        if (fds[0].revents & POLLIN) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // MSG_DONTWAIT keeps the thread from blocking if the datagram is no longer there.
            const ssize_t n = ::recvfrom(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n > 0)
                handleDatagram(buffer.data(), std::size_t(n), &from, fromLength);
        }
    }
    // Releases callers waiting in firstAnnouncementSentNs() when the loop ended before the first
    // announcement.
    if (m_firstAnnouncementNs == 0) { // stopped before announcing
        m_firstAnnouncementNs = -1;
        m_firstAnnouncementNs.notify_all();
    }
}

void MdnsResponder::handleDatagram(const std::uint8_t *data, std::size_t size, const void *address,
                                   unsigned addressLength)
{
    const auto parsed = dnswire::parseMessage({data, size});
    // Unparsable messages and sender addresses too short for IPv4 are dropped.
    if (!parsed.ok() || addressLength < sizeof(sockaddr_in))
        return;
    const auto *from = static_cast<const sockaddr_in *>(address);
    if (from->sin_family != AF_INET)
        return;
    // The sender's port decides whether the query is treated as legacy.
    const auto reply = m_answerer.answer(parsed.message, ntohs(from->sin_port));
    if (!reply)
        return;
    // A unicast reply goes to the exact address and port the query came from.
    if (reply->unicast)
        send(reply->message, address, addressLength);
    else
        sendMulticast(reply->message);
}

bool MdnsResponder::sendMulticast(const dnswire::Message &message)
{
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(MdnsAnswerer::kPort);
    inet_pton(AF_INET, kGroup, &group.sin_addr);
    return send(message, &group, sizeof group);
}

bool MdnsResponder::send(const dnswire::Message &message, const void *address, unsigned addressLength)
{
    const auto bytes = dnswire::encodeMessage(message);
    // A message that cannot be encoded is not sent and counts as a failed send.
    if (!bytes)
        return false;
    return ::sendto(m_socket, bytes->data(), bytes->size(), 0, static_cast<const sockaddr *>(address),
                    addressLength) >= 0;
}
