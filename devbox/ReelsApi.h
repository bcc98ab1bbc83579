#pragma once

#include "CompanionAccess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The generated movies, behind CompanionAccess; everyone else gets the sign-in page (200, HTML):
//   GET /api/reels            a JSON list (Cache-Control: no-store) of {"name", "path", "url",
//                             "thumb_url", "download", "meta": {"favorite", "prompt"}}, some without a
//                             member or with a null; the same for every user
//   GET /outputs/movies/...   a reel's file (its url) or poster (its thumb_url), made on request, the
//                             same bytes each time: videos are uncompressed AVI (128 x 72, 12 frames a
//                             second, 2 s, about 650 KiB), posters 320 x 200 PNG; "?download=1" adds an
//                             attachment header
// Among them: a video named .mp4 whose bytes are AVI, two files served under a video name and type
// that are no video (a Windows program's header, a shell script), a file and a poster that answer 404,
// and a path whose last part holds backslashes, a colon and quotation marks.
class ReelsApi {
public:
    ReelsApi();

    void addRoutes(httplib::Server &server, const CompanionAccess &access);

    static constexpr unsigned kFramesPerSecond = 12;
    static constexpr unsigned kFrames = 24;
    static constexpr unsigned kVideoWidth = 128;
    static constexpr unsigned kVideoHeight = 72;
    static constexpr unsigned kPosterWidth = 320;
    static constexpr unsigned kPosterHeight = 200;

private:
    enum class Content { Video, Program, Script, Missing };
    struct Reel {
        std::string path;
        nlohmann::ordered_json record;
        Content content = Content::Video;
        bool poster = true; // its thumb_url answers a poster
        unsigned number = 0; // drawn on its frames and poster
    };

    void file(const httplib::Request &request, httplib::Response &response) const;

    std::vector<Reel> m_reels;
};
