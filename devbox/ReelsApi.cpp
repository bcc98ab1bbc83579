/*
 * Serves a fixed list of reels: a JSON listing and the files under /outputs/movies/, both behind
 * the guard from CompanionAccess. The constructor builds each reel's record from a Seed and
 * numbers the reels from 1 in list order. file matches a request path against each reel's path and
 * its derived poster path. It makes the bytes on every request: uncompressed AVI frames and PNG
 * posters drawn from the reel's number, or fixed non-video bytes under a video's name.
 */
#include "ReelsApi.h"

#include "AviFile.h"
#include "GeneratedPictures.h"
#include "OutputFiles.h"
#include "SampleApi.h"

namespace {
using nlohmann::ordered_json;
constexpr const char *kMoviesPrefix = "movies/";

ordered_json absent()
{
    return ordered_json(ordered_json::value_t::discarded);
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a program's file starts with on Windows, under a video's name.
std::string programBytes()
{
    // The length argument keeps the embedded zero bytes, where a plain C string would stop at the
    // first one.
    std::string bytes("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16);
    bytes.resize(0x40, '\0');
    bytes[0x3c] = char(0x40); // the PE header follows
    bytes += std::string("PE\0\0", 4);
    bytes += "This program cannot be run in DOS mode.\r\n";
    // Padded with zeros to 4096 bytes in all.
    bytes.resize(4096, '\0');
    return bytes;
}

std::string scriptBytes()
{
    return "#!/bin/sh\n# not a video: a shell script served under a video's name\necho \"this should never run\"\n";
}
} // namespace

ReelsApi::ReelsApi()
{
    // Members a seed leaves out mean a video with a poster, a thumb_url and a download link.
    struct Seed {
        std::string path;
        ordered_json name;
        ordered_json meta;
        Content content = Content::Video;
        bool poster = true;
        bool thumbUrl = true;
        bool download = true;
    };
    const std::vector<Seed> seeds{
        {"movies/2025/trip.avi", "Trip to the coast", {{"favorite", true}, {"prompt", "Waves at a rocky coast"}}},
        {"movies/2025/night-drive.mp4", "Night drive (AVI named .mp4)", {{"favorite", false}}},
        {"movies/2025/untitled.avi", absent(), absent(), Content::Video, true, false},
        {"movies/2025/lost-poster.avi", "Poster missing", {{"favorite", false}}, Content::Video, false},
        {"movies/2025/setup.mp4", "Setup (a program, not a video)", {{"favorite", false}}, Content::Program},
        {"movies/2025/run.avi", "Script (not a video)", {{"favorite", false}}, Content::Script},
        {"movies/2025/missing.avi", "File missing", {{"favorite", true}}, Content::Missing},
        {"movies/2025/C:\\clips\\sun:\"set\".avi", "<b>Sunset</b> & \"friends\"", {{"favorite", "true"}}},
        {"movies/2025/nameless.avi", nullptr, nullptr, Content::Video, true, true, false},
        {"movies/2025/forest-walk.avi", "Forest walk", {{"favorite", false}, {"prompt", nullptr}}},
        {"movies/2025/city-lights.avi", "City lights", {{"favorite", true}, {"prompt", "A city at night"}}},
        {"movies/2025/snowfall.avi", "Snowfall", {{"favorite", 1}}},
    };
    for (const Seed &seed : seeds) {
        Reel reel;
        reel.path = seed.path;
        reel.content = seed.content;
        reel.poster = seed.poster;
        // Position in the list, counted from 1. The posters and frames draw this number, so each
        // reel looks different.
        reel.number = unsigned(m_reels.size() + 1);
        // "movies/2025/trip.avi" gives "/outputs/movies/2025/trip.avi". Backslashes, colons and
        // quotation marks in a path come out percent-encoded.
        const std::string url = outputfiles::urlFor("outputs/" + seed.path);
        ordered_json record = ordered_json::object();
        if (!seed.name.is_discarded())
            record["name"] = seed.name;
        record["path"] = seed.path;
        record["url"] = url;
        if (seed.thumbUrl)
            record["thumb_url"] = url.substr(0, url.rfind('.')) + ".poster.png";
        if (seed.download)
            record["download"] = url + "?download=1";
        if (!seed.meta.is_discarded())
            record["meta"] = seed.meta;
        reel.record = std::move(record);
        m_reels.push_back(std::move(reel));
    }
}

void ReelsApi::file(const httplib::Request &request, httplib::Response &response) const
{
    // matches[1] is everything after "/outputs/movies/". The prefix restores the stored path form
    // the reels use.
    const std::string path = kMoviesPrefix + std::string(request.matches[1]);
    for (const Reel &reel : m_reels) {
        const std::string posterPath = reel.path.substr(0, reel.path.rfind('.')) + ".poster.png";
        // Reels are tested in list order, and a poster match answers at once. A reel with poster
        // false lets its poster path fall through to 404.
        if (path == posterPath && reel.poster) {
            const pictures::Rgb poster = pictures::numbered(reel.number, kPosterWidth, kPosterHeight);
            return outputfiles::serve(request, response, sampleapi::rgbPng(poster.width, poster.height, poster.pixels),
                                      "image/png", posterPath);
        }
        if (path != reel.path)
            continue;
        // The type comes from the extension alone, so the AVI named .mp4 and the program bytes are
        // both sent as video/mp4.
        const char *type = endsWith(path, ".mp4") ? "video/mp4" : "video/x-msvideo";
        switch (reel.content) {
        case Content::Video: {
            std::vector<pictures::Rgb> frames;
            for (unsigned i = 0; i < kFrames; ++i)
                frames.push_back(pictures::numbered(reel.number, kVideoWidth, kVideoHeight, int(i)));
            return outputfiles::serve(request, response, avifile::uncompressed(frames, kFramesPerSecond), type,
                                      reel.path);
        }
        case Content::Program: return outputfiles::serve(request, response, programBytes(), type, reel.path);
        case Content::Script: return outputfiles::serve(request, response, scriptBytes(), type, reel.path);
        // Leaves the switch and the loop goes on. No other reel has this path, so the request ends
        // in 404.
        case Content::Missing: break;
        }
    }
    outputfiles::notFound(response);
}

void ReelsApi::addRoutes(httplib::Server &server, const CompanionAccess &access)
{
    using httplib::Request;
    using httplib::Response;
    server.Get("/api/reels", access.guard([this](const Request &, Response &response) {
        ordered_json list = ordered_json::array();
        for (const Reel &reel : m_reels)
            list.push_back(reel.record);
        // Records are listed in m_reels order, with invalid UTF-8 written as the replacement
        // character.
        response.set_content(list.dump(-1, ' ', false, ordered_json::error_handler_t::replace), "application/json");
    }));
    server.Get(R"(/outputs/movies/(.+))",
               access.guard([this](const Request &request, Response &response) { file(request, response); }));
}
