#pragma once

#include "services/OvResult.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

// Turning an image's bytes into pixels, on any thread, within bounds a hostile file cannot push.
namespace imagedecode {

// An image whose header declares more pixels is refused before any pixel is decoded, and Qt's
// decoders allocate no more than kDecodeLimitMiB, whatever the file says.
inline constexpr int kMaxSidePixels = 16384;
inline constexpr qint64 kMaxPixels = 50'000'000; // 200 MB at 4 bytes a pixel
inline constexpr int kDecodeLimitMiB = 256;

// The size an image of `natural` size is decoded at for a box of `target` pixels: the smallest that
// still covers the box with the image's aspect kept (so every fit has the pixels it needs), never
// larger than the image itself. An empty target (or image) gives `natural`.
QSize scaledSize(QSize natural, QSize target);

// Decodes `bytes` at scaledSize(its size, target), the orientation the file states applied (the
// target is the box as shown). "The image is too large to show" past the bounds above, "The image
// could not be read" on anything else. Thread-safe.
OvResult<QImage> decode(const QByteArray &bytes, QSize target);

} // namespace imagedecode
