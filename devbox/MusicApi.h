#pragma once

#include "DevboxOptions.h"
#include "MusicSeeds.h"

#include <httplib.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The music library, answered to the access key alone (header X-OV-Zavudo-Key or query "mkey"; on
// port 80 to anyone), never to a page session or the gateway cookie alone:
//   GET /api/music/gallery   a JSON list (Cache-Control: no-store) of {"play_url", "url", "cover_url",
//                            "name", "filename", "download", "modified", "meta": {"lyrics", "prompt"}},
//                            some members missing or odd (MusicSeeds)
//   GET /music/<file>.wav    the track: a WAV tone made as it is sent. On any port but 80 the query
//                            "mkey" is required (401 without, whatever header came). ETag, Last-Modified
//                            and Content-Length always; "Range: bytes=N-" (or N-M, -S) gives 206 with
//                            Content-Range, a start past the end 416; an If-Range that matches neither
//                            the ETag nor Last-Modified gives 200 and the whole file; "?download=1" adds
//                            an attachment header
//   GET /music/covers/<n>.png  a track's cover (256 x 256 PNG), 404 for a number no track has
// --music-tracks N replaces the hand-made tracks with N generated ones; --music-large-mib M adds
// "large.wav" of M MiB. The fault switches (POST /dev/fault) act on a track's path as on any other
// (stall, status, …; "cut" stops after half the body unless "bytes" says otherwise), and four more
// modes act on tracks only:
//   no-range   Range and If-Range are ignored: always 200, the whole file ("Accept-Ranges: none")
//   no-length  200, the whole file, chunked: no Content-Length, Range ignored
//   change     the file is another one while the switch holds: another tone, length and ETag
class MusicApi {
public:
    explicit MusicApi(const DevboxOptions &options);

    void addRoutes(httplib::Server &server);

    static constexpr int kMaxTracks = 1000;
    static constexpr int kMaxLargeMib = 4000;
    static constexpr std::uint32_t kCoverSize = 256;

private:
    bool keyCarried(const httplib::Request &request) const;
    bool mkeyCarried(const httplib::Request &request) const;
    void refuse(httplib::Response &response) const;

    void gallery(httplib::Response &response) const;
    void track(const httplib::Request &request, httplib::Response &response) const;
    void cover(const httplib::Request &request, httplib::Response &response) const;

    std::string m_accessKey;
    std::vector<musicseeds::Track> m_tracks;
    std::map<std::string, std::size_t> m_byFile;
    std::set<std::uint32_t> m_covers;
};
