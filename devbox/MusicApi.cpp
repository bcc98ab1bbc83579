/*
 * Serves the music library over HTTP: a JSON gallery of seeded track records, WAV tracks produced
 * block by block while they are sent, and PNG covers drawn from a number. The constructor builds
 * the track list once and indexes it by file name and by cover number. The routes from addRoutes
 * check the access key first and then hand off to gallery, track or cover, which only read that
 * state. track reads the fault switch for the response and picks the tone and its validators. It
 * then either streams the file chunked or answers one byte range itself, through a content
 * provider that shares a Stream with the handler.
 */
#include "MusicApi.h"

#include "AccessKey.h"
#include "FaultSwitches.h"
#include "GeneratedPictures.h"
#include "SampleApi.h"
#include "Secrets.h"
#include "WavTone.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>

namespace {
using nlohmann::ordered_json;
constexpr const char *kJson = "application/json";
constexpr const char *kWav = "audio/wav";
// Size of the buffer each content-provider call fills, so one call never handles more than 64 KiB,
// whatever the file's size.
constexpr std::size_t kBlockBytes = 64 * 1024;
// Fixed base for Last-Modified, so the validator is the same on every run. track adds 1000 s per
// file version, which gives the switched file a different date.
constexpr std::time_t kModifiedAt = 1700000000;

// The gallery and every refusal or error go out as JSON through here.
void answer(httplib::Response &response, int status, const std::string &json)
{
    response.status = status;
    response.set_content(json, kJson);
}

// An HTTP date (IMF-fixdate) of a time in seconds since the epoch.
std::string httpDate(std::time_t at)
{
    std::tm parts{};
    gmtime_r(&at, &parts);
    // 64 bytes holds the fixed 29-character form "Day, DD Mon YYYY HH:MM:SS GMT" with room to
    // spare.
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// Accepts digits only: for an unsigned type from_chars rejects a sign or leading space, and the
// end check rejects trailing text. The 19-digit cap keeps every accepted value below 10^19, which
// fits in 64 bits. Empty text gives nothing.
std::optional<std::uint64_t> decimal(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.size() > 19 || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Inclusive byte positions. track tests first >= size to answer 416 before it ever uses last.
struct Span {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive; past the end when the range starts after it
};

// One "bytes=" range of a file of `size` bytes (N-, N-M, -S), or nothing for anything else (several
// ranges, another unit, nonsense): the whole file is then sent.
std::optional<Span> rangeOf(const std::string &header, std::uint64_t size)
{
    constexpr std::string_view kUnit = "bytes=";
    std::string_view text(header);
    // Only a single range is handled: a comma anywhere means several ranges. An empty file has no
    // byte to address. Both cases fall back to the whole file.
    if (text.substr(0, kUnit.size()) != kUnit || text.find(',') != std::string_view::npos || size == 0)
        return std::nullopt;
    text.remove_prefix(kUnit.size());
    const auto dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const std::string_view from = text.substr(0, dash);
    const std::string_view to = text.substr(dash + 1);
    // Suffix form -S gives the last S bytes, capped at the file. With size 1000, -300 gives
    // 700-999 and -5000 gives 0-999; -0 asks for nothing and counts as no range.
    if (from.empty()) {
        const auto suffix = decimal(to);
        if (!suffix || *suffix == 0)
            return std::nullopt;
        return Span{size - std::min(*suffix, size), size - 1};
    }
    const auto first = decimal(from);
    if (!first)
        return std::nullopt;
    // Open form N- runs to the end. When N is past the end, max keeps last equal to first, so
    // track answers 416. With size 1000, 1500- gives {1500, 1500}.
    if (to.empty())
        return Span{*first, std::max(*first, size - 1)};
    const auto last = decimal(to);
    // N-M with M below N is malformed and dropped.
    if (!last || *last < *first)
        return std::nullopt;
    // A last past the end is clamped: with size 1000, 900-5000 gives 900-999. If N is itself past
    // the end, last ends below first, but track answers 416 before computing a length.
    return Span{*first, std::min(*last, size - 1)};
}

// Held by shared_ptr in the provider lambdas, which the response keeps after the handler returns.
// The tone and the one reusable block therefore live as long as the body is being sent.
struct Stream {
    explicit Stream(WavTone tone)
        : tone(std::move(tone))
        , block(kBlockBytes, '\0')
    {
    }
    WavTone tone;
    std::string block;
};
} // namespace

// --music-tracks replaces the hand-made list, clamped to 0..kMaxTracks. --music-large-mib appends
// large.wav, clamped to 1..kMaxLargeMib. The indexes built below hold positions in m_tracks, and
// no member function changes m_tracks afterwards.
MusicApi::MusicApi(const DevboxOptions &options)
    : m_accessKey(options.accessKey)
{
    m_tracks = options.musicTracks ? musicseeds::generated(std::size_t(std::clamp(*options.musicTracks, 0, kMaxTracks)))
                                   : musicseeds::defaults();
    if (options.musicLargeMib)
        m_tracks.push_back(musicseeds::large(std::uint64_t(std::clamp(*options.musicLargeMib, 1, kMaxLargeMib))));
    // A track with an empty file (streamed from another host) gets no local path, and cover 0
    // means no cover. If two tracks shared a file name, emplace would keep the first.
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        if (!m_tracks[i].file.empty())
            m_byFile.emplace(m_tracks[i].file, i);
        if (m_tracks[i].cover != 0)
            m_covers.insert(m_tracks[i].cover);
    }
}

bool MusicApi::keyCarried(const httplib::Request &request) const
{
    // Port 80 passes with no key at all. On any other port the check is left to carriesAccessKey.
    return request.local_port == 80 || devbox::carriesAccessKey(request, m_accessKey);
}

bool MusicApi::mkeyCarried(const httplib::Request &request) const
{
    // Stricter for track files: off port 80 only the "mkey" query counts, compared with
    // sameSecret, so a key sent only as a header gets 401.
    return request.local_port == 80
        || (request.has_param("mkey") && devbox::sameSecret(request.get_param_value("mkey"), m_accessKey));
}

void MusicApi::refuse(httplib::Response &response) const
{
    answer(response, 401, R"({"error":"missing or wrong access key"})");
}

void MusicApi::gallery(httplib::Response &response) const
{
    ordered_json list = ordered_json::array();
    for (const musicseeds::Track &track : m_tracks)
        list.push_back(track.record);
    // Records are listed in m_tracks order. The replace handler writes invalid UTF-8 as the
    // replacement character instead of throwing.
    answer(response, 200, list.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

void MusicApi::track(const httplib::Request &request, httplib::Response &response) const
{
    // matches[1] is the file name captured by the route. A name that is not indexed, including a
    // remote track's, gets 404.
    const auto found = m_byFile.find(request.matches[1]);
    if (found == m_byFile.end())
        return answer(response, 404, R"({"error":"no such track"})");
    const musicseeds::Track &seed = m_tracks[found->second];
    // Of the fault modes, only "change", "no-length" and "no-range" are acted on here.
    const std::string fault = FaultSwitches::modeOf(response);
    // The switched file: another tone, half a second longer, under another validator.
    const bool changed = fault == "change";
    const int version = changed ? 2 : 1;
    // Under "change" the period is three quarters of the seed's: 100 becomes 75. The stream is
    // built before any header because its size goes into the ETag and Content-Range.
    auto stream = std::make_shared<Stream>(changed ? WavTone(seed.periodSamples * 3 / 4, seed.bytes + 44100)
                                                   : WavTone(seed.periodSamples, seed.bytes));
    const std::uint64_t size = stream->tone.size();
    // The ETag names the file, the version and the size, as "morning-light.wav-v1-<size>" in
    // quotes. A switched file therefore carries another ETag, and an old If-Range stops matching
    // it.
    const std::string etag = "\"" + seed.file + "-v" + std::to_string(version) + "-" + std::to_string(size) + "\"";
    // The two versions are 1000 s apart, so Last-Modified used as an If-Range validator also tells
    // them apart.
    const std::string lastModified = httpDate(kModifiedAt + 1000 * version);
    response.set_header("ETag", etag);
    response.set_header("Last-Modified", lastModified);
    response.set_header("Cache-Control", "no-store");
    if (request.get_param_value("download") == "1")
        response.set_header("Content-Disposition", "attachment; filename=\"" + seed.file + "\"");

    // Chunked transfer sends no Content-Length. The provider is called with growing offsets until
    // it reaches the size and calls done.
    if (fault == "no-length") {
        response.status = 200;
        response.set_header("Accept-Ranges", "none");
        response.set_chunked_content_provider(kWav, [stream, size](std::size_t offset, httplib::DataSink &sink) {
            if (offset >= size) {
                sink.done();
                return true;
            }
            // Each chunk is at most one block. A 100000-byte file goes out as 65536 bytes, then
            // 34464 bytes, then done.
            const auto length = std::size_t(std::min<std::uint64_t>(stream->block.size(), size - offset));
            stream->tone.read(offset, stream->block.data(), length);
            return sink.write(stream->block.data(), length);
        });
        return;
    }
    const bool rangesTaken = fault != "no-range";
    response.set_header("Accept-Ranges", rangesTaken ? "bytes" : "none");
    std::optional<Span> span;
    if (rangesTaken && request.has_header("Range")) {
        span = rangeOf(request.get_header_value("Range"), size);
        // If-Range: the range only while the file is still the one the client has part of.
        if (request.has_header("If-Range")) {
            const std::string validator = request.get_header_value("If-Range");
            // Exact string comparison: a weak validator, or one quoted differently, never matches,
            // and the whole file is sent.
            if (validator != etag && validator != lastModified)
                span.reset();
        }
    }
    // Tested after If-Range, so a validator that does not match turns an unsatisfiable range into
    // 200 with the whole file.
    if (span && span->first >= size) {
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return answer(response, 416, R"({"error":"range not satisfiable"})");
    }
    const std::uint64_t first = span ? span->first : 0;
    // With bytes=100-199 of a 1000-byte file, first is 100, length is 100 and Content-Range is
    // "bytes 100-199/1000".
    const std::uint64_t length = span ? span->last - span->first + 1 : size;
    response.status = span ? 206 : 200;
    if (span)
        response.set_header("Content-Range",
                            "bytes " + std::to_string(span->first) + "-" + std::to_string(span->last) + "/"
                                + std::to_string(size));
    // The library passes offsets relative to the body, and first shifts them into the file. Each
    // call writes at most one block of what is wanted.
    response.set_content_provider(std::size_t(length), kWav,
                                  [stream, first](std::size_t offset, std::size_t wanted, httplib::DataSink &sink) {
                                      const std::size_t block = std::min(wanted, stream->block.size());
                                      stream->tone.read(first + offset, stream->block.data(), block);
                                      return sink.write(stream->block.data(), block);
                                  });
}

void MusicApi::cover(const httplib::Request &request, httplib::Response &response) const
{
    const auto number = decimal(std::string(request.matches[1]));
    // Only numbers some track uses have a cover. The upper bound keeps the cast to 32 bits from
    // wrapping: 4294967297 would otherwise become cover 1.
    if (!number || *number > 0xffffffffull || !m_covers.count(std::uint32_t(*number)))
        return answer(response, 404, R"({"error":"no such cover"})");
    const pictures::Rgb picture = pictures::numbered(std::uint32_t(*number), kCoverSize, kCoverSize);
    response.set_content(sampleapi::rgbPng(picture.width, picture.height, picture.pixels), "image/png");
}

void MusicApi::addRoutes(httplib::Server &server)
{
    using httplib::Request;
    using httplib::Response;
    server.Get("/api/music/gallery", [this](const Request &request, Response &response) {
        // Set before the key check, so a 401 from this route is not stored either.
        response.set_header("Cache-Control", "no-store");
        if (!keyCarried(request))
            return refuse(response);
        gallery(response);
    });
    server.Get(R"(/music/covers/([0-9]+)\.png)", [this](const Request &request, Response &response) {
        if (!keyCarried(request))
            return refuse(response);
        cover(request, response);
    });
    server.Get(R"(/music/([^/]+\.wav))", [this](const Request &request, Response &response) {
        // Ranges are ours to answer: the HTTP library would otherwise apply its own reading of the
        // header to whatever this handler sends (a refusal, or a 200 that ignores it). The request
        // object is the library's own, non-const; handlers only see it through a const reference.
        const_cast<Request &>(request).ranges.clear();
        if (!mkeyCarried(request))
            return refuse(response);
        track(request, response);
    });
}
