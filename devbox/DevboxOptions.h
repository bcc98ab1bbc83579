#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Command-line options of the development appliance. Tests use them to make it slow, foreign,
// broken or silent.
struct DevboxOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 1337; // 0: any free port (printed on start)
    std::string title = "Orvane Edge";
    bool noTitle = false; // the root page has no <title>
    std::string heartbeatBody = "{\"status\":\"ok\"}";
    int heartbeatStatus = 200;
    std::string accessKey; // required on any port but 80
    std::map<std::string, int> delayMs; // path -> delay before answering
    std::map<std::string, int> statusOverride; // path -> status code (e.g. 404)
    bool dropConnections = false; // accept and close every connection without an answer
    bool endlessRoot = false; // the root page starts as usual, then streams filler until the peer leaves
    std::optional<std::string> logFile; // one JSON line per request
    // Web application
    std::vector<std::pair<std::string, std::string>> users{{"demo", "demo"}, {"mira", "mira"}}; // name, password
    std::optional<int> otherOriginPort; // a second listener serving a page of another origin
    int jobMs = 10000; // how long a generation job runs in the page
    std::optional<std::string> uploadDir; // where uploaded files are kept (none: each is removed after its answer)
    bool companionKeyAuth = false; // the companion JSON endpoints also take the access key instead of a session
    std::optional<std::string> today; // the agenda's "today", YYYY-MM-DD (none: the machine's local date)
    int galleryImages = 300; // how many images the gallery holds (0 to 10000)
    std::string galleryTotal = "count"; // the gallery's "total": count, absent or null
    std::optional<int> musicTracks; // generated tracks instead of the hand-made library (0 to 1000)
    std::optional<int> musicLargeMib; // adds a track of this many MiB (1 to 4000)
    // mDNS announcement
    bool mdns = true;
    std::string mdnsName = "Orvane Edge Devbox";
    std::optional<int> mdnsPort; // announced port; defaults to the listening port
    std::map<std::string, std::string> txt{{"app", "dezadazodu"}};
};

// Parses argv; on error returns nothing and writes the reason to *error. "--help" sets *help.
std::optional<DevboxOptions> parseDevboxOptions(const std::vector<std::string> &args, std::string *error, bool *help);
const char *devboxUsage();
