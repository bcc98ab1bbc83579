/*
 * Builds PNG images by hand and serves them next to a JSON echo of each request. rgbPng prefixes
 * each pixel row with a filter byte, wraps the rows in stored deflate blocks with a zlib header
 * and Adler-32 trailer, and writes IHDR, IDAT and IEND chunks that each end in a CRC-32. solidPng
 * and imageNamed supply fixed colours or colours derived from a number in the name. addRoutes
 * binds one echo handler to four methods and maps image names through imageNamed, answering a JSON
 * 404 when it returns nothing.
 */
#include "SampleApi.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>

namespace sampleapi {
namespace {
// Caps the echo's pad field, so one query cannot ask for an answer of unbounded size.
constexpr size_t kMaxPadBytes = 64 * 1024 * 1024;
constexpr std::uint32_t kMaxTile = 99999;

// Reflected CRC-32 with polynomial 0xedb88320 over data from index from to the end; the 256-entry
// table is built once, on the first call.
std::uint32_t crc32(const std::string &data, size_t from)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (size_t i = from; i < data.size(); ++i)
        c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void putBigEndian(std::string *out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(char((value >> shift) & 0xff));
}

void appendChunk(std::string *png, const char *type, const std::string &data)
{
    // The chunk layout is a big-endian data length, a 4-byte type, the data, and then a CRC over
    // the type and data only; that is why the CRC starts at typeAt and not at the length.
    putBigEndian(png, std::uint32_t(data.size()));
    const size_t typeAt = png->size();
    png->append(type, 4);
    png->append(data);
    putBigEndian(png, crc32(*png, typeAt));
}

std::string header(std::uint32_t width, std::uint32_t height)
{
    std::string ihdr;
    putBigEndian(&ihdr, width);
    putBigEndian(&ihdr, height);
    ihdr += std::string{8, 2, 0, 0, 0}; // 8 bits, RGB, deflate, adaptive filters, no interlace
    return ihdr;
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string storedZlib(const std::string &raw)
{
    std::string out{char(0x78), char(0x01)};
    size_t at = 0;
    // A do-while, so empty input still yields one final empty block. Each stored block holds at
    // most 65535 bytes and has a header byte (1 marks the last block), then its length
    // little-endian, then the length's ones' complement. For example, 150000 bytes become blocks
    // of 65535, 65535 and 18930.
    do {
        const size_t length = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(char(length & 0xff));
        out.push_back(char(length >> 8));
        out.push_back(char(~length & 0xff));
        out.push_back(char((~length >> 8) & 0xff));
        out.append(raw, at, length);
        at += length;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, written big-endian as the zlib trailer.
    std::uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(&out, (b << 16) | a);
    return out;
}

const std::string kSignature{"\x89PNG\r\n\x1a\n", 8};

// N of "PREFIXN", N in 0..kMaxTile.
std::optional<std::uint32_t> numberAfter(const std::string &prefix, const std::string &name)
{
    // Rejects a name that lacks the prefix or has nothing after it. from_chars then accepts only
    // decimal digits, so a sign, trailing text or a value above kMaxTile fails: tile-7 gives 7,
    // and tile-7a gives nothing.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size())
        return std::nullopt;
    std::uint32_t n = 0;
    const char *first = name.data() + prefix.size();
    const char *last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, n);
    if (error != std::errc() || end != last || n > kMaxTile)
        return std::nullopt;
    return n;
}
} // namespace

std::string rgbPng(std::uint32_t width, std::uint32_t height, const std::string &rgb)
{
    // Each raw row is a filter byte followed by width x 3 RGB bytes; rgb must hold at least height
    // such rows.
    const size_t rowBytes = size_t(width) * 3;
    std::string raw;
    raw.reserve((rowBytes + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0'); // filter type 0 on every row
        raw.append(rgb, y * rowBytes, rowBytes);
    }
    std::string png = kSignature;
    appendChunk(&png, "IHDR", header(width, height));
    appendChunk(&png, "IDAT", storedZlib(raw));
    appendChunk(&png, "IEND", {});
    return png;
}

std::string solidPng(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::string rgb;
    rgb.reserve(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i)
        rgb += std::string{char(red), char(green), char(blue)};
    return rgbPng(width, height, rgb);
}

std::optional<std::string> imageNamed(const std::string &name)
{
    if (name == "red")
        return solidPng(16, 12, 255, 0, 0);
    if (name == "green")
        return solidPng(16, 12, 0, 255, 0);
    if (name == "blue")
        return solidPng(16, 12, 0, 0, 255);
    if (name == "white")
        return solidPng(16, 12, 255, 255, 255);
    // Each channel is the number reduced to a byte: tile-1 is (37, 25, 0) and tile-300 is (92,
    // 151, 1).
    if (const auto n = numberAfter("tile-", name))
        return solidPng(8, 8, std::uint8_t(*n * 37), std::uint8_t(*n * 101 >> 2), std::uint8_t(*n >> 8));
    // Photo-sized, for what decoding and caching cost: 256 x 192, about 150 KB each.
    if (const auto n = numberAfter("photo-", name))
        return solidPng(256, 192, std::uint8_t(*n * 37), std::uint8_t(*n * 101 >> 2), std::uint8_t(*n >> 8));
    if (name == "huge") {
        // A true header and the first row only: a decoder that believes the header would ask for
        // 100000 x 100000 x 4 bytes before it noticed the data ends.
        std::string png = kSignature;
        appendChunk(&png, "IHDR", header(100000, 100000));
        appendChunk(&png, "IDAT", storedZlib(std::string(1 + 3 * 100000, '\0')));
        appendChunk(&png, "IEND", {});
        return png;
    }
    if (name == "corrupt")
        return std::string("this is not an image, whatever its type says");
    return std::nullopt;
}

void addRoutes(httplib::Server &server)
{
    // One handler serves every method. params can also hold posted form fields, so mkey is masked
    // here the same way the request log masks it.
    const auto echo = [](const httplib::Request &req, httplib::Response &res) {
        nlohmann::json query = nlohmann::json::object();
        for (const auto &[name, value] : req.params)
            query[name] = name == "mkey" ? "<hidden>" : value;
        nlohmann::json answer = {
            {"method", req.method},
            {"path", req.path},
            {"query", query},
            {"keyHeaders", req.get_header_value_count("X-OV-Zavudo-Key")},
            {"contentType",
             req.has_header("Content-Type") ? nlohmann::json(req.get_header_value("Content-Type"))
                                            : nlohmann::json(nullptr)},
            {"body", req.body},
        };
        // target is left out whenever mkey is present, because the raw target would show the key
        // unmasked.
        if (!req.has_param("mkey"))
            answer["target"] = req.target;
        if (req.has_param("pad")) {
            size_t pad = 0;
            const std::string text = req.get_param_value("pad");
            // If pad fails to parse, from_chars leaves 0 and the field is empty; a larger value is
            // cut to 64 MiB.
            std::from_chars(text.data(), text.data() + text.size(), pad);
            answer["pad"] = std::string(std::min(pad, kMaxPadBytes), 'x');
        }
        // With replace, invalid UTF-8 in an echoed body or query becomes U+FFFD instead of making
        // dump throw.
        res.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
    };
    server.Get("/api/echo", echo);
    server.Post("/api/echo", echo);
    server.Put("/api/echo", echo);
    server.Delete("/api/echo", echo);

    // The pattern admits only lowercase letters, digits and hyphens, so matches[1] is the bare
    // name, such as tile-12 from /api/images/tile-12.png.
    server.Get(R"(/api/images/([a-z0-9-]+)\.png)", [](const httplib::Request &req, httplib::Response &res) {
        if (const auto png = imageNamed(req.matches[1])) {
            res.set_content(*png, "image/png");
        } else {
            res.status = 404;
            res.set_content(R"({"error":"no such image"})", "application/json");
        }
    });
}

} // namespace sampleapi
