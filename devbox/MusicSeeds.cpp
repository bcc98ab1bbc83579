/*
 * Builds the seeded track list. Each Seed describes one gallery record field by field, plus its
 * tone's length and period, and make turns it into a Track whose record holds only the fields the
 * seed supplies. defaults gives hand-made records with odd shapes, generated gives uniform
 * numbered tracks, and large gives one file whose byte count is set directly rather than from
 * seconds.
 */
#include "MusicSeeds.h"

#include "WavTone.h"

#include <array>
#include <cstdio>

namespace musicseeds {
namespace {
using nlohmann::ordered_json;

// A discarded JSON value marks a field left out of the record, unlike null, which is listed as
// null.
ordered_json absent()
{
    return ordered_json(ordered_json::value_t::discarded);
}

// Braced seeds list values in member order. Members a seed leaves out keep these defaults: 3 s and
// period 100.
struct Seed {
    std::string file;
    ordered_json playUrl; // "" gives the track's own path
    ordered_json url;
    std::uint32_t cover = 0;
    ordered_json name;
    ordered_json filename;
    ordered_json download; // "" gives the track's path with "?download=1"
    ordered_json modified;
    ordered_json meta;
    double seconds = 3;
    std::uint32_t period = 100;
};

std::string pathOf(const std::string &file)
{
    return "/music/" + file;
}

Track make(const Seed &seed)
{
    Track track;
    track.file = seed.file;
    track.periodSamples = seed.period;
    track.bytes = WavTone::bytesForSeconds(seed.seconds);
    track.cover = seed.cover;
    // Only an empty string stands for the track's own path. Any other value, including a blank "
    // " or a remote URL, is kept as given. File "a.wav" with suffix "?download=1" gives
    // "/music/a.wav?download=1".
    const auto own = [&seed](const ordered_json &value, const std::string &suffix) {
        return value.is_string() && value.get<std::string>().empty() ? ordered_json(pathOf(seed.file) + suffix) : value;
    };
    ordered_json record = ordered_json::object();
    const auto put = [&record](const char *key, const ordered_json &value) {
        if (!value.is_discarded())
            record[key] = value;
    };
    put("play_url", own(seed.playUrl, ""));
    put("url", own(seed.url, ""));
    // cover_url appears exactly when MusicApi registers the number in m_covers.
    if (seed.cover != 0)
        record["cover_url"] = "/music/covers/" + std::to_string(seed.cover) + ".png";
    put("name", seed.name);
    put("filename", seed.filename);
    put("download", own(seed.download, "?download=1"));
    put("modified", seed.modified);
    put("meta", seed.meta);
    track.record = std::move(record);
    return track;
}

constexpr std::array<const char *, 4> kPrompts{"Piano in the rain", "Synth at sunrise", "Jazz at midnight",
                                               "Folk by the river"};
constexpr std::array<std::uint32_t, 8> kPeriods{100, 120, 150, 90, 168, 112, 140, 84};
} // namespace

std::vector<Track> defaults()
{
    // This track has an empty file, so MusicApi serves it under no local path. With no seconds or
    // period given, it keeps the defaults.
    const std::string remote = "http://music.example.net/shared/elsewhere.mp3";
    std::string longLyrics;
    for (int verse = 1; verse <= 6; ++verse)
        longLyrics += "Verse " + std::to_string(verse)
            + "\nThe road runs on, the lights go by\nand the night keeps "
              "time with the engine's sigh\n\n";
    const std::vector<Seed> seeds{
        {"morning-light.wav",
         "",
         "",
         1,
         "Morning Light",
         "morning-light.wav",
         "",
         1700000300.25,
         {{"lyrics", "Wake up slow\nthe light is low\n"}, {"prompt", "Calm piano at sunrise"}},
         4.0,
         100},
        // A blank play_url: the client streams "url".
        {"harbour-walk.wav",
         "   ",
         "",
         0,
         "Harbour Walk",
         "harbour-walk.wav",
         "",
         1700000200,
         {{"prompt", "Accordion by the sea"}},
         3.0,
         120},
        // No name: the client shows "filename".
        {"untitled-03.wav", "", "", 3, absent(), "untitled-03.wav", "", 1700000100.5, nullptr, 2.5, 150},
        // Streamed from another host (never reachable from the tests): it must never get the key.
        {"",
         remote,
         remote,
         0,
         "Elsewhere (another host)",
         "elsewhere.mp3",
         remote,
         1700000050,
         {{"lyrics", ""}, {"prompt", "Streamed from another host"}}},
        // Markup everywhere a client shows text: it must show as typed.
        {"markup.wav",
         "",
         "",
         5,
         "<b>Bold</b> & \"quoted\"",
         "markup.wav",
         "",
         1700000000,
         {{"lyrics", "<i>not italic</i>\n<script>alert(1)</script>"}, {"prompt", "<img src=x onerror=alert(1)>"}},
         5.0,
         90},
        // No download and no modified; long lyrics.
        {"night-drive.wav",
         "",
         "",
         6,
         "Night Drive",
         "night-drive.wav",
         absent(),
         absent(),
         {{"lyrics", longLyrics}, {"prompt", "Synthwave on an empty highway"}},
         6.0,
         168},
    };
    std::vector<Track> tracks;
    for (const Seed &seed : seeds)
        tracks.push_back(make(seed));
    return tracks;
}

std::vector<Track> generated(std::size_t count)
{
    std::vector<Track> tracks;
    for (std::size_t i = 0; i < count; ++i) {
        char number[24];
        // %03zu pads to three digits, so i 0 gives "001". Past 999 the number simply grows:
        // "1000".
        std::snprintf(number, sizeof number, "%03zu", i + 1);
        Seed seed;
        seed.file = std::string("track-") + number + ".wav";
        seed.playUrl = "";
        seed.url = "";
        // Every fourth track (i 3, 7, 11, …) has no cover. The others use i + 1, so no two tracks
        // share a cover number.
        seed.cover = i % 4 == 3 ? 0 : std::uint32_t(i + 1);
        seed.name = std::string("Track ") + number;
        seed.filename = seed.file;
        seed.download = "";
        // Times fall as i grows, so the first track is the newest. With count 3 the times are base
        // + 180, + 120 and + 60.
        seed.modified = double(1700000000 + (count - i) * 60);
        ordered_json meta = {{"prompt", kPrompts[i % kPrompts.size()]}};
        if (i % 2 == 0)
            meta["lyrics"] = std::string("Line one of track ") + number + "\nLine two of track " + number + "\n";
        seed.meta = meta;
        // i 0 gives 2.0 s, i 1 gives 3.5 s, i 4 gives 6.0 s and i 5 gives 2.5 s, so lengths stay
        // within 2 to 6.5 s.
        seed.seconds = 2.0 + double(i % 5) + (i % 2 ? 0.5 : 0.0);
        seed.period = kPeriods[i % kPeriods.size()];
        tracks.push_back(make(seed));
    }
    return tracks;
}

Track large(std::uint64_t mib)
{
    Seed seed;
    seed.file = "large.wav";
    seed.playUrl = "";
    seed.url = "";
    seed.name = "Large track (" + std::to_string(mib) + " MiB)";
    seed.filename = seed.file;
    seed.download = "";
    seed.modified = 1699999000.0;
    seed.meta = {{"prompt", "A long tone for downloads"}};
    seed.period = 100;
    Track track = make(seed);
    // Overrides the length make derived from the default seconds. 4 MiB gives exactly 4194304
    // bytes, header included. The seed has cover 0, so this track has no cover.
    track.bytes = mib * 1024 * 1024;
    return track;
}

} // namespace musicseeds
