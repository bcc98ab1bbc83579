/*
 * Draws pictures into raw 8-bit RGB buffers, three bytes per pixel, row by row. numbered fills a
 * pattern chosen from the number, blending two colours derived from it. It can paint a moving
 * vertical bar for a frame, then stamps the number in the centre with a 3 by 5 block font. cat
 * paints a fixed cat face scaled to the shorter side. Both start from a blank buffer and write
 * each pixel through put, which clamps each channel.
 */
#include "GeneratedPictures.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pictures {
namespace {
struct Colour {
    double r = 0, g = 0, b = 0; // 0..255
};

Colour fromHue(double hue, double saturation, double value)
{
    const double c = value * saturation;
    // fmod keeps h in 0..6 for any non-negative hue, so a hue of hue + 40 that passes 360 wraps
    // around.
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    Colour out;
    if (h < 1)
        out = {c, x, 0};
    else if (h < 2)
        out = {x, c, 0};
    else if (h < 3)
        out = {0, c, x};
    else if (h < 4)
        out = {0, x, c};
    else if (h < 5)
        out = {x, 0, c};
    else
        out = {c, 0, x};
    const double m = value - c;
    return {(out.r + m) * 255, (out.g + m) * 255, (out.b + m) * 255};
}

void put(Rgb &picture, std::uint32_t x, std::uint32_t y, Colour colour)
{
    // Row-major indexing; callers must keep x below width and y below height.
    const size_t at = (size_t(y) * picture.width + x) * 3;
    picture.pixels[at] = char(std::clamp(colour.r, 0.0, 255.0));
    picture.pixels[at + 1] = char(std::clamp(colour.g, 0.0, 255.0));
    picture.pixels[at + 2] = char(std::clamp(colour.b, 0.0, 255.0));
}

Rgb blank(std::uint32_t width, std::uint32_t height)
{
    return Rgb{width, height, std::string(size_t(width) * height * 3, '\0')};
}

// Digits 0-9 in a 3 x 5 grid, one row of three bits per entry, the top row first.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits{{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

// The number in white on a dark plate, centred.
void drawNumber(Rgb &picture, std::uint32_t number)
{
    const std::string text = std::to_string(number);
    // Cells scale with the shorter side: at 512 by 512 with the number 13, cell is 21, the text is
    // 147 by 105, and the plate is 231 by 189 at (140, 161).
    const std::uint32_t cell = std::max<std::uint32_t>(1, std::min(picture.width, picture.height) / 24);
    // Each digit takes 3 cells plus a 1-cell gap, and the gap after the last digit is dropped.
    const std::uint32_t textWidth = std::uint32_t(text.size()) * 4 * cell - cell;
    const std::uint32_t textHeight = 5 * cell;
    const std::uint32_t plateWidth = textWidth + 4 * cell;
    const std::uint32_t plateHeight = textHeight + 4 * cell;
    // If the plate would not fit, the picture gets no number.
    if (plateWidth > picture.width || plateHeight > picture.height)
        return;
    const std::uint32_t left = (picture.width - plateWidth) / 2;
    const std::uint32_t top = (picture.height - plateHeight) / 2;
    for (std::uint32_t y = 0; y < plateHeight; ++y) {
        for (std::uint32_t x = 0; x < plateWidth; ++x)
            put(picture, left + x, top + y, {16, 18, 28});
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const auto &rows = kDigits[size_t(text[i] - '0')];
        const std::uint32_t digitLeft = left + 2 * cell + std::uint32_t(i) * 4 * cell;
        for (std::uint32_t y = 0; y < textHeight; ++y) {
            for (std::uint32_t x = 0; x < 3 * cell; ++x) {
                // The value 4 is the left column's bit, so 4 >> column tests columns 0, 1 and 2
                // from the left.
                if (rows[y / cell] & (4 >> (x / cell)))
                    put(picture, digitLeft + x, top + 2 * cell + y, {250, 250, 250});
            }
        }
    }
}
} // namespace

Rgb numbered(std::uint32_t number, std::uint32_t width, std::uint32_t height, int frame)
{
    Rgb picture = blank(width, height);
    const double hue = std::fmod(number * 137.508, 360.0);
    const Colour base = fromHue(hue, 0.55, 0.85);
    const Colour other = fromHue(hue + 40, 0.7, 0.45);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double scale = std::min(width, height) / 16.0;
    // A negative frame puts the bar at x = width, past every pixel, so no bar is drawn; otherwise
    // the bar moves 7 pixels per frame and wraps.
    const std::uint32_t barLeft = frame < 0 ? width : std::uint32_t(frame * 7 % std::max<std::uint32_t>(1, width));
    const std::uint32_t barWidth = std::max<std::uint32_t>(2, width / 12);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            double mix = 0;
            // The pattern cycles every four numbers; mix runs from 0 to 1, blending from base to
            // other.
            switch (number % 4) {
            case 0: // diagonal gradient
                mix = double(x + y) / (width + height);
                break;
            case 1: // rings
                mix = 0.5 + 0.5 * std::sin(std::hypot(x - cx, y - cy) / scale * 1.5);
                break;
            case 2: // checks
                mix = ((x / std::uint32_t(scale * 2)) + (y / std::uint32_t(scale * 2))) % 2 ? 0.85 : 0.15;
                break;
            default: // waves
                mix = 0.5 + 0.5 * std::sin(x / scale + 2 * std::sin(y / (scale * 3)));
                break;
            }
            Colour c{base.r + (other.r - base.r) * mix, base.g + (other.g - base.g) * mix,
                     base.b + (other.b - base.b) * mix};
            // The bar paints over the pattern, and drawNumber later paints over both.
            if (x >= barLeft && x < barLeft + barWidth)
                c = {255, 255, 255};
            put(picture, x, y, c);
        }
    }
    drawNumber(picture, number);
    return picture;
}

Rgb cat(std::uint32_t width, std::uint32_t height)
{
    Rgb picture = blank(width, height);
    // Every distance is written for a 512-pixel picture and scaled by s; the face is centred
    // slightly below the middle.
    const double s = std::min(width, height) / 512.0;
    const double cx = width / 2.0;
    const double cy = height / 2.0 + 30 * s;
    const auto inEar = [&](double x, double y, double side) {
        // A triangle above the head: its tip at (cx + side * 120, cy - 210), its base on the head.
        const double tipX = cx + side * 125 * s;
        const double tipY = cy - 215 * s;
        const double baseY = cy - 90 * s;
        if (y < tipY || y > baseY)
            return false;
        // The ear widens linearly, from zero at the tip to 70 * s on each side at its base.
        const double halfWidth = (y - tipY) / (baseY - tipY) * 70 * s;
        return std::fabs(x - tipX) <= halfWidth;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Each later test overwrites the earlier ones, so the layers are backdrop, fur, eyes,
            // pupils, then nose.
            const double t = double(y) / height;
            Colour c{250 - 40 * t, 220 - 60 * t, 160 - 40 * t}; // warm backdrop
            // Scaling the vertical distance by 1.1 makes the head a little wider than it is tall.
            const double head = std::hypot(x - cx, (y - cy) * 1.1);
            if (head < 150 * s || inEar(x, y, -1) || inEar(x, y, 1))
                c = {235, 140, 50}; // ginger fur
            const double eyeLeft = std::hypot(x - (cx - 55 * s), y - (cy - 20 * s));
            const double eyeRight = std::hypot(x - (cx + 55 * s), y - (cy - 20 * s));
            if (eyeLeft < 24 * s || eyeRight < 24 * s)
                c = {90, 170, 60};
            // Pupils are vertical slits: pixels within 5 * s of the eye's centre line and within
            // 20 * s of its centre.
            if (std::fabs(x - (cx - 55 * s)) < 5 * s && eyeLeft < 20 * s)
                c = {20, 20, 20};
            if (std::fabs(x - (cx + 55 * s)) < 5 * s && eyeRight < 20 * s)
                c = {20, 20, 20};
            if (std::hypot(x - cx, (y - (cy + 35 * s)) * 1.5) < 16 * s)
                c = {230, 120, 140}; // nose
            put(picture, x, y, c);
        }
    }
    return picture;
}

} // namespace pictures
