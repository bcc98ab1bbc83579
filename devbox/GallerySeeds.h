#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The gallery's images as seeded, in the order listed. The first ones carry the shapes a client must
// cope with (see GalleryApi.h); the rest are "gen-NNNNN.png", cycling through the shapes of "meta".
namespace galleryseeds {

struct Image {
    std::string path; // its identity, as "path" says
    nlohmann::ordered_json record; // as listed before any favourite or delete
    bool favourite = false; // as a client reads the seeded record: "meta" → "favorite" is the JSON true
    std::uint32_t width = 512;
    std::uint32_t height = 512;
    bool cat = false; // drawn as the cat, else as its number
    std::uint32_t number = 0; // drawn on it: its place in the list, from 1
};

// The first `count` images.
std::vector<Image> images(std::size_t count);

// How many of the first images are the hand-made ones.
std::size_t handMade();

} // namespace galleryseeds
