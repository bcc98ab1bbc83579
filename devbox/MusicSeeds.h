#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The music library as seeded: each track's record in /api/music/gallery and the tone its file plays.
namespace musicseeds {

struct Track {
    std::string file; // served as /music/<file>; empty for a track whose stream lives on another host
    nlohmann::ordered_json record; // as listed
    std::uint32_t periodSamples = 100; // the pitch of its tone (see WavTone)
    std::uint64_t bytes = 0; // the whole file, header included
    std::uint32_t cover = 0; // its cover's number (/music/covers/<n>.png), 0: none
};

// The hand-made library (see MusicApi.h for its shapes).
std::vector<Track> defaults();

// `count` generated tracks "Track 001" on: prompts cycle through four (piano, synth, jazz, folk), so
// twelve tracks hold three of each; lengths 2 to 6.5 s; a cover on all but every fourth.
std::vector<Track> generated(std::size_t count);

// One large track of `mib` MiB exactly ("large.wav").
Track large(std::uint64_t mib);

} // namespace musicseeds
