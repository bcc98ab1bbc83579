#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

// The JSON interface and images the client's request helper and image element are tried against,
// behind the same access key gate as everything else:
//   GET|POST|PUT|DELETE /api/echo   answers 200 with JSON: method, path, query (an object; "mkey"
//       hidden), target (the request line's target, absent when it carries "mkey"), keyHeaders (how
//       many X-OV-Zavudo-Key headers came; never their value), contentType (or null) and body (the
//       request body as text). "?pad=N" adds a field "pad" of N bytes (at most 64 MiB), for size limits.
//   GET /api/images/NAME.png        small PNG images: red, green, blue and white (16 x 12, one colour),
//       tile-N (8 x 8, a colour of its own for every N up to 99999), huge (a valid header that
//       declares 100000 x 100000 pixels: what a decoder must refuse), corrupt (not an image, served as
//       image/png); any other name is 404.
namespace sampleapi {

void addRoutes(httplib::Server &server);

// An uncompressed RGB PNG (stored deflate blocks: no compression library needed) of width x height
// pixels given row by row, three bytes (red, green, blue) each.
std::string rgbPng(std::uint32_t width, std::uint32_t height, const std::string &rgb);

// An uncompressed RGB PNG of one colour.
std::string solidPng(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green,
                     std::uint8_t blue);

// The bytes served for /api/images/NAME.png, or nothing for an unknown name.
std::optional<std::string> imageNamed(const std::string &name);

} // namespace sampleapi
