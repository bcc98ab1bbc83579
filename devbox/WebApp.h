#pragma once

#include "AgendaApi.h"
#include "DevboxOptions.h"
#include "FileExchange.h"
#include "GalleryApi.h"
#include "ReelsApi.h"
#include "StatusApi.h"

#include <httplib.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// The appliance's multi-user web application: sign-in and sessions, the home page with direct
// messages, generation pages, pages that use the browser's dialogs, windows and error paths, and the
// JSON the companion screens poll (StatusApi), the assistant's agenda (AgendaApi), the gallery
// (GalleryApi) and the reels (ReelsApi).
// It also keeps the gateway cookie, which lets a page opened once with the access key make its own
// requests (sub-resources, fetches, downloads) without the key.
class WebApp {
public:
    explicit WebApp(const DevboxOptions &options);

    void addRoutes(httplib::Server &server);
    // GET /: the home page, or the sign-in page for a visitor without a session.
    void serveRoot(const httplib::Request &request, httplib::Response &response);

    // The sign-in page a visitor without a session gets at this path.
    std::string signInPageFor(const std::string &path) const { return signInPage(path, "", false); }

    bool hasGatewayCookie(const httplib::Request &request) const;
    void setGatewayCookie(httplib::Response &response) const;

    // The page another origin serves (see --other-origin-port).
    static std::string foreignPage();

private:
    struct Session {
        std::string user;
        std::uint64_t lastDeliveredMessage = 0;
    };
    struct DirectMessage {
        std::uint64_t id = 0;
        std::string to;
        std::string from;
        std::string text;
        std::int64_t sentAtMs = 0;
    };

    // The session a request's cookie names, as its id, or nothing.
    std::optional<std::string> sessionOf(const httplib::Request &request) const;
    std::string userOf(const std::string &sessionId) const;
    std::string startSession(const std::string &user);

    std::string titleTag() const;
    std::string signInPage(const std::string &next, const std::string &name, bool failed) const;
    std::string layoutPage(const std::string &sessionId, const std::string &content,
                           const std::string &pageScript) const;
    std::string homeContent(const std::string &sessionId) const;
    std::string otherOriginLink(const httplib::Request &request) const;

    void signIn(const httplib::Request &request, httplib::Response &response);
    void resume(const httplib::Request &request, httplib::Response &response);
    void pollMessages(const std::string &sessionId, httplib::Response &response);
    void deliverDevMessage(const httplib::Request &request, httplib::Response &response);

    const DevboxOptions &m_options;
    FileExchange m_files;
    StatusApi m_status;
    AgendaApi m_agenda;
    GalleryApi m_gallery;
    ReelsApi m_reels;
    const std::string m_gatewayCookie; // new for every run, so a cookie of an earlier run is refused
    mutable std::mutex m_mutex; // guards everything below
    std::map<std::string, Session> m_sessions;
    std::deque<std::string> m_sessionOrder; // oldest first, to bound the table
    std::deque<DirectMessage> m_messages;
    std::uint64_t m_nextMessageId = 1;
};
