/*
 * Serves the appliance's sign-in, session and page routes and the direct-message JSON, keeping
 * sessions and messages in memory under one mutex. Pages come from embedded web files filled
 * through fillTemplate with escaped values, and signedIn wraps each protected route so a visitor
 * without a live session gets the sign-in page instead. signIn creates a session and resume reuses
 * one. Each session records the highest message id it has been given, so pollMessages returns only
 * newer messages, while deliverDevMessage, from loopback alone, appends messages with rising ids.
 */
#include "WebApp.h"

#include "Html.h"
#include "Loopback.h"
#include "Secrets.h"
#include "WebFiles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>
#include <vector>

using devbox::htmlEscape;

namespace {
constexpr const char *kGatewayCookieName = "ov_gate";
constexpr const char *kSessionCookieName = "ov_session";
// Past this count startSession drops the oldest session, so the 1001st sign-in ends the first one.
constexpr size_t kMaxSessions = 1000;
// deliverDevMessage drops the oldest messages beyond this count; a session that has not polled
// never receives them.
constexpr size_t kMaxMessages = 500;
constexpr size_t kRecentMessagesShown = 10;
constexpr size_t kMaxNameBytes = 64;
constexpr size_t kMaxPasswordBytes = 256;
constexpr size_t kMaxMessageBytes = 2000;
constexpr const char *kHtml = "text/html; charset=utf-8";
constexpr const char *kJson = "application/json";

// Linear search of the embedded files by exact name; an unknown name gives an empty view, which
// the static route treats as not found.
std::string_view webFile(std::string_view name)
{
    for (const auto &[fileName, content] : devbox::kWebFiles) {
        if (fileName == name)
            return content;
    }
    return {};
}

// Searches every Cookie header, splitting each on ';' and trimming leading spaces, and the first
// pair whose name matches returns its value: for 'a=1; ov_session=xyz' and ov_session it gives
// 'xyz'. A missing cookie and an empty value both give an empty string.
std::string cookieValue(const httplib::Request &request, std::string_view name)
{
    const size_t count = request.get_header_value_count("Cookie");
    for (size_t k = 0; k < count; ++k) {
        const std::string header = request.get_header_value("Cookie", k);
        size_t at = 0;
        // The <= lets the segment after the last ';' be read; at then steps past the end and the
        // loop stops.
        while (at <= header.size()) {
            size_t end = header.find(';', at);
            if (end == std::string::npos)
                end = header.size();
            std::string_view pair(header.data() + at, end - at);
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            // Requiring '=' right after the name keeps a cookie named ov_sessionX from matching
            // ov_session.
            if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
                return std::string(pair.substr(name.size() + 1));
            at = end + 1;
        }
    }
    return {};
}

std::string cookieHeader(const char *name, const std::string &value)
{
    // HttpOnly keeps page scripts from reading the cookie; SameSite=Lax withholds it from
    // cross-site subrequests and POSTs.
    return std::string(name) + '=' + value + "; Path=/; HttpOnly; SameSite=Lax";
}

// Fields of a form (application/x-www-form-urlencoded) or of a flat JSON object in a request body.
httplib::Params bodyFields(const httplib::Request &request)
{
    httplib::Params fields;
    const std::string type = request.get_header_value("Content-Type");
    // rfind at position 0 is a prefix test, so a type followed by a charset parameter still
    // matches.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
        httplib::detail::parse_query_text(request.body, fields);
    } else if (type.rfind("application/json", 0) == 0) {
        // Parsing without exceptions yields a discarded value on bad JSON; that is not an object,
        // so the fields stay empty.
        const auto json = nlohmann::json::parse(request.body, nullptr, false);
        if (json.is_object()) {
            for (const auto &[key, value] : json.items()) {
                // Only string values are kept, so a field sent as a number, boolean or nested
                // value reads as empty.
                if (value.is_string())
                    fields.emplace(key, value.get<std::string>());
            }
        }
    }
    return fields;
}

// A missing field and an empty one are the same empty string to every caller.
std::string field(const httplib::Params &fields, const std::string &name)
{
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

std::string jsonText(const nlohmann::json &value)
{
    // Names and texts are whatever bytes a peer sent; invalid UTF-8 becomes U+FFFD.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A path on this appliance to return to after signing in; anything else (another host, a
// scheme-relative URL, control characters) goes home instead.
std::string localPath(const std::string &next)
{
    // Rejects '//host' and '/\host', which a browser may read as a link to another host.
    if (next.empty() || next[0] != '/' || (next.size() > 1 && (next[1] == '/' || next[1] == '\\')))
        return "/";
    // Any byte at or below space, DEL or a backslash anywhere sends home, while bytes above 0x7f
    // pass: '/files?x=1' comes back unchanged, '/a b' gives '/'.
    const bool plain = std::all_of(next.begin(), next.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && c != 0x7f && c != '\\';
    });
    return plain ? next : "/";
}

// Wall-clock milliseconds since the epoch, stamped on each message as sentAt.
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void noStore(httplib::Response &response)
{
    // Pages carry the session id: no cache keeps them.
    response.set_header("Cache-Control", "no-store");
}
} // namespace

// The gateway cookie value is drawn once here and stays for the life of the object.
WebApp::WebApp(const DevboxOptions &options)
    : m_options(options)
    , m_files(options.uploadDir)
    , m_status(options)
    , m_agenda(options)
    , m_gallery(options)
    , m_gatewayCookie(devbox::randomToken())
{
}

bool WebApp::hasGatewayCookie(const httplib::Request &request) const
{
    // Compared through sameSecret rather than ==, as passwords and session ids are too.
    return devbox::sameSecret(cookieValue(request, kGatewayCookieName), m_gatewayCookie);
}

void WebApp::setGatewayCookie(httplib::Response &response) const
{
    response.set_header("Set-Cookie", cookieHeader(kGatewayCookieName, m_gatewayCookie));
}

std::string WebApp::foreignPage()
{
    return std::string(webFile("foreign.html"));
}

// Returns the id only while the table still holds it, so a cookie of a dropped or signed-out
// session counts as none.
std::optional<std::string> WebApp::sessionOf(const httplib::Request &request) const
{
    const std::string id = cookieValue(request, kSessionCookieName);
    if (id.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (m_sessions.find(id) == m_sessions.end())
        return std::nullopt;
    return id;
}

// An unknown id gives an empty name, which can happen if the session was dropped between sessionOf
// and this call.
std::string WebApp::userOf(const std::string &sessionId) const
{
    std::lock_guard lock(m_mutex);
    const auto session = m_sessions.find(sessionId);
    return session == m_sessions.end() ? std::string() : session->second.user;
}

std::string WebApp::startSession(const std::string &user)
{
    // Drawn before taking the lock, so only the table updates run under it.
    std::string id = devbox::randomToken();
    std::lock_guard lock(m_mutex);
    // Messages from before the sign-in are on the home page already; only later ones are news.
    m_sessions[id] = Session{user, m_nextMessageId - 1};
    m_sessionOrder.push_back(id);
    while (m_sessionOrder.size() > kMaxSessions) {
        m_sessions.erase(m_sessionOrder.front());
        m_sessionOrder.pop_front();
    }
    return id;
}

std::string WebApp::titleTag() const
{
    // With noTitle the whole tag is left out, not emptied.
    return m_options.noTitle ? std::string() : "<title>" + htmlEscape(m_options.title) + "</title>";
}

// next passes through localPath before escaping, so the form never carries a foreign target back.
std::string WebApp::signInPage(const std::string &next, const std::string &name, bool failed) const
{
    return devbox::fillTemplate(
        webFile("signin.html"),
        {{"titleTag", titleTag()},
         {"appName", htmlEscape(m_options.title)},
         {"next", htmlEscape(localPath(next))},
         {"name", htmlEscape(name)},
         {"error", failed ? "<p class=\"error\" role=\"alert\">Wrong name or password.</p>" : ""}});
}

std::string WebApp::layoutPage(const std::string &sessionId, const std::string &content,
                               const std::string &pageScript) const
{
    // userOf takes the lock itself, so this must run without m_mutex held.
    return devbox::fillTemplate(
        webFile("layout.html"),
        {{"titleTag", titleTag()},
         {"appName", htmlEscape(m_options.title)},
         {"sessionId", htmlEscape(sessionId)},
         {"user", htmlEscape(userOf(sessionId))},
         {"content", content},
         {"pageScript", pageScript.empty() ? "" : "<script src=\"/static/js/" + pageScript + "\"></script>"}});
}

std::string WebApp::homeContent(const std::string &sessionId) const
{
    const std::string user = userOf(sessionId);
    std::string people;
    for (const auto &[name, password] : m_options.users) {
        people += "<li>" + htmlEscape(name);
        if (name == user)
            people += " <span class=\"muted\">(you)</span>";
        people += "</li>";
    }
    std::string messages;
    {
        std::lock_guard lock(m_mutex);
        size_t shown = 0;
        // Walking from the back gives newest first, since ids rise with position; only messages
        // addressed to the viewer count toward the ten.
        for (auto message = m_messages.rbegin(); message != m_messages.rend() && shown < kRecentMessagesShown;
             ++message) {
            if (message->to != user)
                continue;
            messages += "<li data-id=\"" + std::to_string(message->id) + "\"><strong>" + htmlEscape(message->from)
                + "</strong><span>" + htmlEscape(message->text) + "</span></li>";
            ++shown;
        }
    }
    if (messages.empty())
        messages = "<li id=\"dmEmpty\" class=\"muted\">No messages yet.</li>";
    return devbox::fillTemplate(webFile("home.html"),
                                {{"user", htmlEscape(user)}, {"topUsers", people}, {"messages", messages}});
}

// Links to the same host the request named, on the other-origin port.
std::string WebApp::otherOriginLink(const httplib::Request &request) const
{
    if (!m_options.otherOriginPort)
        return "<p class=\"muted\">Start the devbox with <code>--other-origin-port N</code> for a link to "
               "another origin.</p>";
    // The host the page was loaded from, so the link differs from this origin by its port only.
    std::string host = request.get_header_value("Host");
    if (!host.empty())
        host = host.substr(0, host.front() == '[' ? host.find(']') + 1 : host.find(':'));
    const bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
    // A host with any other character, or an empty one, falls back to 127.0.0.1.
    if (!plain)
        host = "127.0.0.1";
    const std::string url = "http://" + host + ":" + std::to_string(*m_options.otherOriginPort) + "/";
    return "<p><a id=\"otherOrigin\" href=\"" + htmlEscape(url) + "\">A page on another origin</a></p>";
}

void WebApp::serveRoot(const httplib::Request &request, httplib::Response &response)
{
    noStore(response);
    if (const auto session = sessionOf(request))
        response.set_content(layoutPage(*session, homeContent(*session), ""), kHtml);
    else
        response.set_content(signInPage("/", "", false), kHtml);
}

void WebApp::signIn(const httplib::Request &request, httplib::Response &response)
{
    const httplib::Params fields = bodyFields(request);
    const std::string name = field(fields, "user");
    const std::string password = field(fields, "password");
    const std::string next = field(fields, "next");
    // Every known name costs one full comparison whatever it is, and an unknown one costs the same.
    bool accepted = false;
    // An empty or too long name, or a too long password, skips the loop and leaves accepted false.
    if (!name.empty() && name.size() <= kMaxNameBytes && password.size() <= kMaxPasswordBytes) {
        for (const auto &[userName, userPassword] : m_options.users)
            accepted |= devbox::sameSecret(password, userPassword) & (userName == name);
    }
    noStore(response);
    if (!accepted) {
        // The typed name is echoed back, cut to 64 bytes and escaped in signInPage, so the form
        // keeps it.
        response.set_content(signInPage(next, name.substr(0, kMaxNameBytes), true), kHtml);
        return;
    }
    response.set_header("Set-Cookie", cookieHeader(kSessionCookieName, startSession(name)));
    // 303 makes the browser follow with a GET to the vetted path.
    response.set_redirect(localPath(next), 303);
}

void WebApp::resume(const httplib::Request &request, httplib::Response &response)
{
    // Any live session id sent in the body is set as this client's cookie, sharing that session
    // rather than starting one.
    const std::string id = field(bodyFields(request), "id");
    std::string user;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[sessionId, session] : m_sessions) {
            // Compared with every live id, so the time does not tell how much of a guess was right.
            if (devbox::sameSecret(id, sessionId))
                user = session.user;
        }
    }
    // Both failures answer 403 with resumed false and set no cookie.
    if (id.empty() || user.empty()) {
        response.status = 403;
        response.set_content(jsonText({{"resumed", false}}), kJson);
        return;
    }
    response.set_header("Set-Cookie", cookieHeader(kSessionCookieName, id));
    response.set_content(jsonText({{"resumed", true}, {"user", user}}), kJson);
}

void WebApp::pollMessages(const std::string &sessionId, httplib::Response &response)
{
    nlohmann::json messages = nlohmann::json::array();
    {
        std::lock_guard lock(m_mutex);
        const auto session = m_sessions.find(sessionId);
        // Walks oldest first, so the mark ends at the highest id sent: with the mark at 7 and
        // messages 5, 8 and 9 for this user, it returns 8 and 9 and leaves the mark at 9.
        for (const DirectMessage &message : m_messages) {
            if (session == m_sessions.end())
                break; // signed out a moment ago
            if (message.to != session->second.user || message.id <= session->second.lastDeliveredMessage)
                continue;
            messages.push_back(
                {{"id", message.id}, {"from", message.from}, {"text", message.text}, {"sentAt", message.sentAtMs}});
            // The mark moves as soon as a message is added, so a reply lost in transit is not sent
            // again.
            session->second.lastDeliveredMessage = message.id;
        }
    }
    response.set_content(jsonText({{"messages", messages}}), kJson);
}

void WebApp::deliverDevMessage(const httplib::Request &request, httplib::Response &response)
{
    // Development only: lets the operator or a test make a message arrive, from this machine alone.
    if (!devbox::isLoopbackAddress(request.remote_addr)) {
        response.status = 403;
        response.set_content(jsonText({{"error", "development endpoint, loopback only"}}), kJson);
        return;
    }
    const httplib::Params fields = bodyFields(request);
    const std::string from = field(fields, "from");
    const std::string text = field(fields, "text");
    const std::string to = field(fields, "to");
    // Both limits count bytes, not characters.
    if (from.empty() || from.size() > kMaxNameBytes || text.empty() || text.size() > kMaxMessageBytes) {
        response.status = 400;
        response.set_content(jsonText({{"error", "want from (1-64 bytes) and text (1-2000 bytes)"}}), kJson);
        return;
    }
    std::vector<std::string> recipients;
    // An empty 'to' sends one copy to every configured user, each with its own id; a name that is
    // not configured matches none and ends in 404.
    for (const auto &[name, password] : m_options.users) {
        if (to.empty() || to == name)
            recipients.push_back(name);
    }
    if (recipients.empty()) {
        response.status = 404;
        response.set_content(jsonText({{"error", "no such user"}}), kJson);
        return;
    }
    nlohmann::json ids = nlohmann::json::array();
    {
        std::lock_guard lock(m_mutex);
        for (const std::string &recipient : recipients) {
            // Ids are taken under the lock, so they rise strictly in queue order, which both the
            // delivery mark and the newest-first listing depend on.
            m_messages.push_back(DirectMessage{m_nextMessageId, recipient, from, text, nowMs()});
            ids.push_back(m_nextMessageId++);
        }
        // The oldest go first, whether or not their recipient has polled.
        while (m_messages.size() > kMaxMessages)
            m_messages.pop_front();
    }
    response.set_content(jsonText({{"delivered", ids}}), kJson);
}

void WebApp::addRoutes(httplib::Server &server)
{
    using httplib::Request;
    using httplib::Response;
    // Pages and JSON answers for signed-in visitors; anyone else gets the sign-in page, with 200,
    // at the address asked for.
    const auto signedIn = [this](auto handler) {
        // The session check runs on every request, before the handler.
        return [this, handler](const Request &request, Response &response) {
            noStore(response);
            if (const auto session = sessionOf(request))
                handler(request, response, *session);
            else
                response.set_content(signInPage(request.path, "", false), kHtml);
        };
    };
    // The file name views a string literal, so the captured view stays valid for as long as the
    // server runs.
    const auto simplePage = [this, signedIn](std::string_view file, std::string script) {
        return signedIn([this, file, script](const Request &, Response &response, const std::string &session) {
            response.set_content(layoutPage(session, std::string(webFile(file)), script), kHtml);
        });
    };

    server.Get("/login", [this](const Request &request, Response &response) {
        noStore(response);
        // Already signed in, the form is skipped, yet next is still vetted through localPath.
        if (sessionOf(request))
            response.set_redirect(localPath(request.get_param_value("next")), 303);
        else
            response.set_content(signInPage(request.get_param_value("next"), "", false), kHtml);
    });
    server.Post("/login", [this](const Request &request, Response &response) { signIn(request, response); });
    server.Post("/logout", [this](const Request &request, Response &response) {
        // Removes the id from both the table and the order; the cookie is cleared even when no
        // session existed.
        if (const auto session = sessionOf(request)) {
            std::lock_guard lock(m_mutex);
            m_sessions.erase(*session);
            m_sessionOrder.erase(std::remove(m_sessionOrder.begin(), m_sessionOrder.end(), *session),
                                 m_sessionOrder.end());
        }
        response.set_header("Set-Cookie",
                            std::string(kSessionCookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
        response.set_redirect("/", 303);
    });

    server.Get(R"(/create/(music|image))",
               signedIn([this](const Request &request, Response &response, const std::string &session) {
                   // The route pattern admits only music or image here.
                   const std::string kind = request.matches[1];
                   const bool music = kind == "music";
                   const std::string content = devbox::fillTemplate(
                       webFile("create.html"),
                       {{"kindTitle", music ? "Make music" : "Make an image"},
                        {"kind", kind},
                        {"jobMs", std::to_string(m_options.jobMs)},
                        {"prompt", music ? "A calm piano piece at dusk" : "A lighthouse in the fog at night"}});
                   response.set_content(layoutPage(session, content, "jobs.js"), kHtml);
               }));
    server.Get("/try", signedIn([this](const Request &request, Response &response, const std::string &session) {
                   const std::string content =
                       devbox::fillTemplate(webFile("try.html"), {{"otherOrigin", otherOriginLink(request)}});
                   response.set_content(layoutPage(session, content, "try.js"), kHtml);
               }));
    server.Get("/errors", simplePage("errors.html", "errors.js"));
    server.Get("/voice", simplePage("voice.html", "voice.js"));
    server.Get("/opened", simplePage("opened.html", ""));
    server.Get("/files", simplePage("files.html", ""));
    server.Get("/upload", simplePage("upload.html", "upload.js"));
    // The session test given to the file routes and, through CompanionAccess, to the status,
    // agenda, gallery and reels routes.
    const auto hasSession = [this](const Request &request) { return sessionOf(request).has_value(); };
    m_files.addRoutes(server, hasSession);
    const auto signInPageFor = [this](const Request &request, Response &response) {
        response.set_content(signInPage(request.path, "", false), kHtml);
    };
    const CompanionAccess companion(hasSession, signInPageFor, m_options.accessKey, m_options.companionKeyAuth);
    m_status.addRoutes(server, companion);
    // A key-only request (no session) acts as the first user.
    const auto companionUser = [this](const Request &request) {
        if (const auto session = sessionOf(request))
            return userOf(*session);
        // With no users configured the name is demo.
        return m_options.users.empty() ? std::string("demo") : m_options.users.front().first;
    };
    m_agenda.addRoutes(server, companion, companionUser);
    m_gallery.addRoutes(server, companion, companionUser);
    m_reels.addRoutes(server, companion);
    server.Get("/drop", simplePage("drop.html", "drop.js"));
    server.Get("/scroll", simplePage("scroll.html", "scroll.js"));

    // The pattern admits only names of lower-case letters, so no path separators reach webFile.
    server.Get(R"(/static/(js|css)/([a-z]+)\.(js|css))", [](const Request &request, Response &response) {
        const std::string folder = request.matches[1];
        const std::string extension = request.matches[3];
        const std::string_view content = webFile(std::string(request.matches[2]) + "." + extension);
        // A folder that differs from the extension, such as /static/css/x.js, gets 404, as does a
        // name with no embedded file.
        if (folder != extension || content.empty() || extension == "html") {
            response.status = 404;
            return;
        }
        // no-cache lets the browser keep the file but revalidate it on each use.
        response.set_header("Cache-Control", "no-cache");
        response.set_content(std::string(content),
                             extension == "js" ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8");
    });

    // Needs no session cookie: the id in the body is what grants the session.
    server.Post("/api/session/resume",
                [this](const Request &request, Response &response) { resume(request, response); });
    server.Get("/api/me", signedIn([this](const Request &, Response &response, const std::string &session) {
                   response.set_content(jsonText({{"user", userOf(session)}}), kJson);
               }));
    server.Get("/api/dm/poll", signedIn([this](const Request &, Response &response, const std::string &session) {
                   pollMessages(session, response);
               }));
    // Open to any request at the routing level; deliverDevMessage itself refuses callers that are
    // not loopback.
    server.Post("/dev/dm",
                [this](const Request &request, Response &response) { deliverDevMessage(request, response); });
}
