#pragma once

#include <cstdint>
#include <string>

// Pictures the devbox makes on request instead of keeping files: each a function of a number, so
// the same number always gives the same bytes and neighbouring numbers look different (a colour,
// a pattern and the number itself, large enough to read on a small tile).
namespace pictures {

// Row by row, three bytes (red, green, blue) per pixel.
struct Rgb {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string pixels;
};

// Picture `number` (any number; four patterns take turns, the hue walks round the colour wheel)
// with the number drawn in its middle. `frame` moves a bright bar across it, for video frames.
Rgb numbered(std::uint32_t number, std::uint32_t width, std::uint32_t height, int frame = -1);

// A cartoon cat's face on a warm backdrop.
Rgb cat(std::uint32_t width, std::uint32_t height);

} // namespace pictures
