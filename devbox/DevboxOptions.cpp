/*
 * Turns the devbox command line into a DevboxOptions value and supplies the usage text that
 * documents it. parseDevboxOptions walks the arguments once, in order. An option that takes a
 * value consumes the next argument through a shared helper, and each value is checked for form and
 * range before it is stored. The first bad or unknown argument stops the walk and returns nothing,
 * with *error set. Fields that no option touches keep their DevboxOptions defaults; the access key
 * defaults to the build's key.
 */
#include "DevboxOptions.h"

#include "AgendaSeeds.h"
#include "BuildKey.h"

namespace {
bool splitPair(const std::string &text, std::string *key, std::string *value)
{
    // The split is at the first '=', so the value may itself hold '=' or be empty. For example,
    // "a=b=c" gives key "a" and value "b=c", and "=5" is refused because its key would be empty.
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    *key = text.substr(0, eq);
    *value = text.substr(eq + 1);
    return true;
}

bool toInt(const std::string &text, int *out)
{
    try {
        size_t used = 0;
        // stoi throws on text with no number and on values outside int. The catch below turns both
        // into false.
        const int v = std::stoi(text, &used);
        // stoi stops at the first character that is not part of the number. Requiring every
        // character to be used rejects "250ms" and "12 ".
        if (used != text.size())
            return false;
        *out = v;
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

const char *devboxUsage()
{
    return "usage: orvane-devbox [options]\n"
           "  --port N              listen on N (default 1337; 0 = any free port; 80 needs no key)\n"
           "  --bind ADDR           listen address (default 127.0.0.1)\n"
           "  --title TEXT          title of the root page (default \"Orvane Edge\")\n"
           "  --no-title            root page without a <title>\n"
           "  --heartbeat-body TEXT body of /api/heartbeat (default {\"status\":\"ok\"})\n"
           "  --heartbeat-status N  status code of /api/heartbeat (default 200)\n"
           "  --key KEY             access key (default: the build's key)\n"
           "  --delay PATH=MS       wait MS milliseconds before answering PATH\n"
           "  --status PATH=CODE    answer PATH with CODE and a plain page\n"
           "  --drop                accept connections and close them without answering\n"
           "  --endless-root        GET / answers 200 (application/octet-stream, never compressed) with\n"
           "                        the usual page head (title included), then streams 64 KiB blocks of\n"
           "                        HTML comments\n"
           "                        without end, until the client disconnects or the devbox stops\n"
           "  --log FILE            append one JSON line per request (the values of the key, Cookie,\n"
           "                        Set-Cookie, Authorization and Proxy-Authorization are hidden)\n"
           "  --user NAME:PASSWORD  a user of the web application (repeatable; replaces the default users\n"
           "                        demo:demo and mira:mira)\n"
           "  --other-origin-port N also listen on N with a page of another origin, linked from /try\n"
           "  --job-ms MS           how long a generation job runs in the page (default 10000)\n"
           "  --upload-dir DIR      keep the files posted to /api/upload there (default: count and discard)\n"
           "  --companion-key-auth  the companion screens' JSON (/stats, /service-statuses, /api/jobs/active,\n"
           "                        /api/users/online, /api/push/health) also answers a request that carries\n"
           "                        the access key (header or mkey) without a page session; without this\n"
           "                        option they need the session and answer the sign-in page otherwise\n"
           "                        (the assistant's agenda, /api/assistant/..., the gallery, /api/gallery...,\n"
           "                        the reels, /api/reels, and their files, /outputs/..., follow the same rule)\n"
           "  --today YYYY-MM-DD    the agenda's today: its seeded records are dated around it and the\n"
           "                        dashboard lists its items (default: the machine's local date)\n"
           "  --gallery-images N    how many images /api/gallery holds (0 to 10000, default 300; the\n"
           "                        first ones are the odd shapes, then gen-00013.png and on)\n"
           "  --gallery-total MODE  the gallery's \"total\": count (default), absent or null\n"
           "  --music-tracks N      /api/music/gallery lists N generated tracks (0 to 1000) instead of the\n"
           "                        hand-made ones\n"
           "  --music-large-mib M   adds the track large.wav of M MiB (1 to 4000), made as it is sent\n"
           "  Development only, accepted from loopback peers only:\n"
           "  POST /dev/dm (from, text, optional to) delivers a direct message.\n"
           "  POST /dev/fault {\"path\", \"mode\", ...} makes one path (any method, query ignored) misbehave\n"
           "  until cleared (mode \"clear\", or DELETE /dev/fault?path=PATH; without path: all). Modes:\n"
           "  status (\"status\", \"type\": json|html, optional \"body\"), page (the sign-in page;\n"
           "  \"blank_line\": true puts a blank line first), body (\"body\", \"content_type\"), cut (the\n"
           "  headers, then \"bytes\" bytes of the body, default half of it, then close), reset, garbage,\n"
           "  drop, stall (until cleared); for music tracks also no-range (Range ignored), no-length (chunked,\n"
           "  no Content-Length) and change (another file, another ETag). The endpoint needs no key and is\n"
           "  never faulted itself.\n"
           "  Music (behind the key): GET /api/music/gallery, /music/NAME.wav (mkey required but on port 80;\n"
           "  Range, If-Range, ETag), /music/covers/N.png.\n"
           "  --no-mdns             do not announce on mDNS\n"
           "  --mdns-name NAME      announced instance name (default \"Orvane Edge Devbox\")\n"
           "  --mdns-port N         announced port (default: the listening port)\n"
           "  --txt KEY=VALUE       TXT attribute (repeatable; replaces the default app=dezadazodu)\n"
           "  Sample interface (behind the key): GET|POST|PUT|DELETE /api/echo answers what it received as\n"
           "  JSON (never the key's value; ?pad=N adds N bytes); GET /api/images/NAME.png serves red, green,\n"
           "  blue, white, tile-N, huge (declares 100000 x 100000 pixels) and corrupt; other names are 404.\n";
}

std::optional<DevboxOptions> parseDevboxOptions(const std::vector<std::string> &args, std::string *error, bool *help)
{
    DevboxOptions o;
    o.accessKey = devbox::kBuildAccessKey;
    // The first --txt or --user clears the defaults and later ones add to the list. So "--user a:1
    // --user b:2" leaves exactly those two users.
    bool txtGiven = false;
    bool usersGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Moves i past the value it takes, so the loop never reads that value as an option. When
        // the option is the last argument, it records "<option> needs a value".
        auto next = [&](std::string *value) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            *value = args[++i];
            return true;
        };
        std::string v, key, val;
        int n = 0;
        // Returns at once, with only the options seen so far applied; later arguments are not
        // checked.
        if (a == "--help" || a == "-h") {
            *help = true;
            return o;
        } else if (a == "--port") {
            if (!next(&v) || !toInt(v, &n) || n < 0 || n > 65535)
                return *error = error->empty() ? "bad --port" : *error, std::nullopt;
            o.port = n;
        } else if (a == "--bind") {
            if (!next(&o.bindAddress))
                return std::nullopt;
        } else if (a == "--title") {
            if (!next(&o.title))
                return std::nullopt;
        } else if (a == "--no-title") {
            o.noTitle = true;
        } else if (a == "--heartbeat-body") {
            if (!next(&o.heartbeatBody))
                return std::nullopt;
        } else if (a == "--heartbeat-status") {
            // Only codes from 100 to 599 are accepted.
            if (!next(&v) || !toInt(v, &n) || n < 100 || n > 599)
                return *error = "bad --heartbeat-status", std::nullopt;
            o.heartbeatStatus = n;
        } else if (a == "--key") {
            if (!next(&o.accessKey))
                return std::nullopt;
        } else if (a == "--delay" || a == "--status") {
            // --delay and --status share one parser, and the ternary picks which map gets the
            // value. Giving the same PATH again replaces its number. Any int that toInt accepts is
            // stored.
            if (!next(&v) || !splitPair(v, &key, &val) || !toInt(val, &n))
                return *error = "bad " + a + " (want PATH=NUMBER)", std::nullopt;
            (a == "--delay" ? o.delayMs : o.statusOverride)[key] = n;
        } else if (a == "--drop") {
            o.dropConnections = true;
        } else if (a == "--endless-root") {
            o.endlessRoot = true;
        } else if (a == "--log") {
            if (!next(&v))
                return std::nullopt;
            o.logFile = v;
        } else if (a == "--user") {
            // A missing value leaves colon at npos, so the message becomes "bad --user" instead of
            // next's. The name is split at the first colon, so "a:b:c" gives name "a" and password
            // "b:c".
            const auto colon = next(&v) ? v.find(':') : std::string::npos;
            // Both the name and the password must be non-empty: ":x" and "x:" are refused.
            if (colon == std::string::npos || colon == 0 || colon + 1 == v.size())
                return *error = "bad --user (want NAME:PASSWORD)", std::nullopt;
            if (!usersGiven)
                o.users.clear();
            usersGiven = true;
            o.users.emplace_back(v.substr(0, colon), v.substr(colon + 1));
        } else if (a == "--other-origin-port") {
            // Unlike --port, 0 is refused here; the range is 1 to 65535.
            if (!next(&v) || !toInt(v, &n) || n <= 0 || n > 65535)
                return *error = "bad --other-origin-port", std::nullopt;
            o.otherOriginPort = n;
        } else if (a == "--job-ms") {
            if (!next(&v) || !toInt(v, &n) || n <= 0)
                return *error = "bad --job-ms", std::nullopt;
            o.jobMs = n;
        } else if (a == "--upload-dir") {
            // An empty directory name is refused, so "--upload-dir" with an empty value fails.
            if (!next(&v) || v.empty())
                return *error = "bad --upload-dir", std::nullopt;
            o.uploadDir = v;
        } else if (a == "--companion-key-auth") {
            o.companionKeyAuth = true;
        } else if (a == "--today") {
            // parseDate checks both the shape and the calendar, so "13" as a month fails. The text
            // is stored as given, not the parsed day.
            if (!next(&v) || !agendaseeds::parseDate(v))
                return *error = "bad --today (want YYYY-MM-DD)", std::nullopt;
            o.today = v;
        } else if (a == "--gallery-images") {
            if (!next(&v) || !toInt(v, &n) || n < 0 || n > 10000)
                return *error = "bad --gallery-images (want 0 to 10000)", std::nullopt;
            o.galleryImages = n;
        } else if (a == "--music-tracks") {
            if (!next(&v) || !toInt(v, &n) || n < 0 || n > 1000)
                return *error = "bad --music-tracks (want 0 to 1000)", std::nullopt;
            o.musicTracks = n;
        } else if (a == "--music-large-mib") {
            if (!next(&v) || !toInt(v, &n) || n < 1 || n > 4000)
                return *error = "bad --music-large-mib (want 1 to 4000)", std::nullopt;
            o.musicLargeMib = n;
        } else if (a == "--gallery-total") {
            // Only these three exact words pass; "Count" is refused.
            if (!next(&v) || (v != "count" && v != "absent" && v != "null"))
                return *error = "bad --gallery-total (want count, absent or null)", std::nullopt;
            o.galleryTotal = v;
        } else if (a == "--no-mdns") {
            o.mdns = false;
        } else if (a == "--mdns-name") {
            if (!next(&o.mdnsName))
                return std::nullopt;
        } else if (a == "--mdns-port") {
            // 0 is refused here as well; leaving this option out means the listening port is
            // announced.
            if (!next(&v) || !toInt(v, &n) || n <= 0 || n > 65535)
                return *error = "bad --mdns-port", std::nullopt;
            o.mdnsPort = n;
        } else if (a == "--txt") {
            if (!next(&v) || !splitPair(v, &key, &val))
                return *error = "bad --txt (want KEY=VALUE)", std::nullopt;
            if (!txtGiven)
                o.txt.clear();
            txtGiven = true;
            // A repeated KEY replaces its earlier value, and an empty value such as "app=" is
            // kept.
            o.txt[key] = val;
        } else {
            *error = "unknown option " + a;
            return std::nullopt;
        }
    }
    // Reached only after every argument parsed.
    return o;
}
