#pragma once

#include "MdnsAnnouncement.h"
#include "MdnsAnswerer.h"

#include <atomic>
#include <string>
#include <thread>

// The development appliance's multicast DNS responder: publishes one DNS-SD instance on the
// interface of announcement.interfaceAddress (loopback by default). start() binds port 5353
// (shared with any other mDNS software), announces twice one second apart (RFC 6762 §8.3) and
// answers queries from a thread of its own; stop() sends goodbyes and closes the socket.
// Probing for name conflicts is left out: the devbox is a test peer with a name of its own.
class MdnsResponder {
public:
    explicit MdnsResponder(MdnsAnnouncement announcement);
    ~MdnsResponder();
    MdnsResponder(const MdnsResponder &) = delete;
    MdnsResponder &operator=(const MdnsResponder &) = delete;

    // Returns false with a reason in *error (when given) if the announcement is invalid or the
    // socket cannot be set up. Calling it while running does nothing and returns true.
    bool start(std::string *error);
    // Sends goodbyes (TTL 0) for every record, then closes. Safe to call more than once.
    void stop();
    bool isRunning() const { return m_running; }
    // CLOCK_MONOTONIC time in ns at which the first announcement was handed to the socket, waiting for it
    // if need be; -1 when it was not sent. Benchmarks time discovery from this moment.
    std::int64_t firstAnnouncementSentNs() const;

private:
    void run();
    bool send(const dnswire::Message &message, const void *address, unsigned addressLength);
    bool sendMulticast(const dnswire::Message &message);
    void handleDatagram(const std::uint8_t *data, std::size_t size, const void *address, unsigned addressLength);

    MdnsAnnouncement m_announcement;
    MdnsAnswerer m_answerer;
    int m_socket = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_running{false};
    std::atomic<std::int64_t> m_firstAnnouncementNs{0}; // 0: not yet
    std::thread m_thread;
};
