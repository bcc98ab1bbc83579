#include "DevboxServer.h"
#include "SampleApi.h"

#include "AccessKey.h"
#include "Html.h"
#include "Secrets.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

namespace {
using devbox::htmlEscape;
using devbox::sameSecret;
} // namespace

DevboxServer::DevboxServer(DevboxOptions options)
    : m_options(std::move(options))
    , m_log(m_options.logFile)
    , m_webApp(m_options)
    , m_faults([this](const std::string &path) { return m_webApp.signInPageFor(path); })
    , m_music(m_options)
{
    routes();
}

bool DevboxServer::keyAccepted(const httplib::Request &request) const
{
    if (m_boundPort == 80)
        return true;
    return devbox::carriesAccessKey(request, m_options.accessKey);
}

std::string DevboxServer::rootPageHead() const
{
    const std::string head = m_options.noTitle ? "" : "<title>" + htmlEscape(m_options.title) + "</title>";
    return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">" + head +
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<style>body{margin:0;min-height:100vh;display:grid;place-items:center;background:#000;"
           "color:#F8FAFC;font-family:sans-serif}main{text-align:center}h1{font-weight:600}"
           "p{color:rgba(255,255,255,.6)}</style></head><body><main><h1>" +
           htmlEscape(m_options.title) + "</h1><p>Development appliance</p></main>";
}

void DevboxServer::streamEndlessRoot(httplib::Response &res) const
{
    // One block per call, written straight to the socket: nothing piles up when the client reads
    // slowly, and a failed write (the client left) or a stopping server ends the loop in httplib.
    // Sent as application/octet-stream: the HTTP library compresses text types for any client that
    // accepts brotli, at about 100 KiB/s, which would make this a slow page rather than an endless
    // one. The client reads the body whatever its type; the filler is random so it stays large.
    constexpr size_t kBlockSize = 64 * 1024;
    struct Stream {
        std::string head;
        std::string block;
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
    };
    auto stream = std::make_shared<Stream>();
    stream->head = rootPageHead();
    stream->block.resize(kBlockSize);
    res.set_chunked_content_provider(
        "application/octet-stream", [stream](size_t offset, httplib::DataSink &sink) {
            try {
                if (offset == 0)
                    return sink.write(stream->head.data(), stream->head.size());
                std::string &block = stream->block;
                static constexpr std::string_view kOpen = "<!-- ";
                static constexpr std::string_view kClose = " -->\n";
                block.replace(0, kOpen.size(), kOpen);
                for (size_t i = kOpen.size(); i < block.size() - kClose.size(); ++i) {
                    // xorshift64: cheap, and no two blocks alike
                    stream->state ^= stream->state << 13;
                    stream->state ^= stream->state >> 7;
                    stream->state ^= stream->state << 17;
                    const unsigned pick = stream->state % 32;
                    block[i] = pick < 26 ? char('a' + pick) : (pick < 31 ? ' ' : '\n');
                }
                block.replace(block.size() - kClose.size(), kClose.size(), kClose);
                return sink.write(block.data(), block.size());
            } catch (...) {
                // A provider runs outside httplib's handler guard; end the answer instead.
                return false;
            }
        });
}

void DevboxServer::routes()
{
    m_server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // The switches themselves are never faulted, delayed or gated: loopback is their gate.
        if (req.path == FaultSwitches::kPath)
            return httplib::Server::HandlerResponse::Unhandled;
        if (m_faults.answer(req, res))
            return httplib::Server::HandlerResponse::Handled;
        if (auto delay = m_options.delayMs.find(req.path); delay != m_options.delayMs.end())
            pause(std::chrono::milliseconds(delay->second));
        if (!keyAccepted(req) && !m_webApp.hasGatewayCookie(req)) {
            res.status = 401;
            res.set_content(R"({"error":"missing or wrong access key"})", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A page opened with the key in its address gets the gateway cookie, so that its own
        // requests (scripts, fetches, downloads, uploads) pass without the key.
        if (m_boundPort != 80 && req.has_param("mkey") && sameSecret(req.get_param_value("mkey"), m_options.accessKey))
            m_webApp.setGatewayCookie(res);
        if (auto forced = m_options.statusOverride.find(req.path); forced != m_options.statusOverride.end()) {
            res.status = forced->second;
            res.set_content("<!doctype html><html><body>Status " + std::to_string(forced->second) + "</body></html>",
                            "text/html");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Each request is logged as its answer is about to go out, not after it went: whoever got the
    // answer may read the log at once and must find the request there. A fault that cuts the
    // answer or ends the connection acts after that.
    m_server.set_post_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        m_log.record(req, res.status, FaultSwitches::modeOf(res));
        FaultSwitches::finish(req, res);
    });
    // Headers and body go out in separate writes; without this the body of an answer on a reused
    // connection waits for the client's delayed acknowledgement (40 ms on Linux).
    m_server.set_tcp_nodelay(true);

    // A handler that throws gets a plain 500; httplib would otherwise copy the exception's text,
    // which may quote the request, into a response header.
    m_server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content(R"({"error":"internal error"})", "application/json");
    });

    m_server.Get("/", [this](const httplib::Request &req, httplib::Response &res) {
        if (m_options.endlessRoot)
            streamEndlessRoot(res);
        else
            m_webApp.serveRoot(req, res);
    });
    m_server.Get("/api/heartbeat", [this](const httplib::Request &, httplib::Response &res) {
        res.status = m_options.heartbeatStatus;
        res.set_content(m_options.heartbeatBody, "application/json");
    });
    sampleapi::addRoutes(m_server);
    m_webApp.addRoutes(m_server);
    m_music.addRoutes(m_server);
    m_faults.addRoutes(m_server);
}

int DevboxServer::bind()
{
    if (!m_options.dropConnections) {
        if (m_options.port == 0)
            m_boundPort = m_server.bind_to_any_port(m_options.bindAddress);
        else
            m_boundPort = m_server.bind_to_port(m_options.bindAddress, m_options.port) ? m_options.port : -1;
        return m_boundPort;
    }

    m_dropSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(m_dropSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(m_options.port));
    ::inet_pton(AF_INET, m_options.bindAddress.c_str(), &addr.sin_addr);
    socklen_t len = sizeof(addr);
    if (::bind(m_dropSocket, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(m_dropSocket, 16) != 0
        || ::getsockname(m_dropSocket, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(m_dropSocket);
        m_dropSocket = -1;
        return -1;
    }
    m_boundPort = ntohs(addr.sin_port);
    return m_boundPort;
}

void DevboxServer::serve()
{
    if (m_dropSocket < 0) {
        m_server.listen_after_bind();
        return;
    }
    while (!m_stopping) {
        pollfd fd{m_dropSocket, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        const int client = ::accept4(m_dropSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Read a little so the request is on the wire, then reset the connection.
        char buffer[512];
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 200) > 0)
            (void)::recv(client, buffer, sizeof(buffer), MSG_DONTWAIT);
        linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        ::close(client);
        std::cout << "dropped a connection" << std::endl;
    }
    ::close(m_dropSocket);
}

void DevboxServer::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_stopMutex);
    m_stopSignal.wait_for(lock, duration, [this] { return m_stopping.load(); });
}

void DevboxServer::stop()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    m_faults.stop();
    m_server.stop();
}
