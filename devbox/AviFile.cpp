#include "AviFile.h"

#include "LittleEndian.h"

#include <cstdint>

namespace avifile {
namespace {
using littleendian::put16;
using littleendian::put32;

std::string chunk(const char *id, const std::string &data)
{
    std::string out(id, 4);
    put32(&out, std::uint32_t(data.size()));
    out += data;
    if (data.size() % 2)
        out.push_back('\0');
    return out;
}

std::string list(const char *type, const std::string &content)
{
    return chunk("LIST", std::string(type, 4) + content);
}

// A frame as a bottom-up DIB: rows from the last to the first, blue-green-red, each padded to 4 bytes.
std::string dibFrame(const pictures::Rgb &frame, std::uint32_t width, std::uint32_t height, size_t stride)
{
    std::string out(stride * height, '\0');
    for (std::uint32_t y = 0; y < height && y < frame.height; ++y) {
        char *row = out.data() + (height - 1 - y) * stride;
        for (std::uint32_t x = 0; x < width && x < frame.width; ++x) {
            const size_t at = (size_t(y) * frame.width + x) * 3;
            row[x * 3] = frame.pixels[at + 2];
            row[x * 3 + 1] = frame.pixels[at + 1];
            row[x * 3 + 2] = frame.pixels[at];
        }
    }
    return out;
}
} // namespace

std::string uncompressed(const std::vector<pictures::Rgb> &frames, unsigned framesPerSecond)
{
    const std::uint32_t width = frames.empty() ? 0 : frames.front().width;
    const std::uint32_t height = frames.empty() ? 0 : frames.front().height;
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    const std::uint32_t frameBytes = std::uint32_t(stride * height);
    const std::uint32_t count = std::uint32_t(frames.size());

    std::string avih;
    put32(&avih, 1000000 / framesPerSecond); // microseconds per frame
    put32(&avih, frameBytes * framesPerSecond); // bytes per second at most
    put32(&avih, 0); // padding granularity
    put32(&avih, 0x10); // AVIF_HASINDEX
    put32(&avih, count);
    put32(&avih, 0); // initial frames
    put32(&avih, 1); // streams
    put32(&avih, frameBytes); // suggested buffer size
    put32(&avih, width);
    put32(&avih, height);
    for (int i = 0; i < 4; ++i)
        put32(&avih, 0);

    std::string strh("vidsDIB ", 8);
    put32(&strh, 0); // flags
    put16(&strh, 0); // priority
    put16(&strh, 0); // language
    put32(&strh, 0); // initial frames
    put32(&strh, 1); // scale
    put32(&strh, framesPerSecond); // rate: rate / scale frames a second
    put32(&strh, 0); // start
    put32(&strh, count); // length in frames
    put32(&strh, frameBytes); // suggested buffer size
    put32(&strh, 0xffffffffu); // quality: the default
    put32(&strh, frameBytes); // sample size
    put16(&strh, 0); // frame rectangle: left, top, right, bottom
    put16(&strh, 0);
    put16(&strh, std::uint16_t(width));
    put16(&strh, std::uint16_t(height));

    std::string strf; // BITMAPINFOHEADER
    put32(&strf, 40);
    put32(&strf, width);
    put32(&strf, height); // positive: bottom-up rows
    put16(&strf, 1); // planes
    put16(&strf, 24); // bits per pixel
    put32(&strf, 0); // BI_RGB
    put32(&strf, frameBytes);
    for (int i = 0; i < 4; ++i)
        put32(&strf, 0); // resolution and palette: none

    const std::string hdrl =
        list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));

    std::string movi;
    std::string index;
    for (const pictures::Rgb &frame : frames) {
        // Offsets count from the "movi" type code, which is 4 bytes before the first chunk.
        const std::uint32_t offset = std::uint32_t(4 + movi.size());
        movi += chunk("00db", dibFrame(frame, width, height, stride));
        index += "00db";
        put32(&index, 0x10); // AVIIF_KEYFRAME
        put32(&index, offset);
        put32(&index, frameBytes);
    }
    const std::string body = hdrl + list("movi", movi) + chunk("idx1", index);
    std::string riff("RIFF", 4);
    put32(&riff, std::uint32_t(4 + body.size()));
    riff += "AVI ";
    riff += body;
    return riff;
}

} // namespace avifile
