#include "ImageDecode.h"

#include <QBuffer>
#include <QImageReader>

#include <mutex>

namespace imagedecode {

namespace {
// ceil(a * b / c) for positive sizes, without floating point.
int scaledSide(qint64 a, qint64 b, qint64 c)
{
    return int(std::max<qint64>(1, (a * b + c - 1) / c));
}
} // namespace

QSize scaledSize(QSize natural, QSize target)
{
    if (natural.isEmpty() || target.isEmpty())
        return natural;
    const qint64 nw = natural.width();
    const qint64 nh = natural.height();
    const qint64 tw = target.width();
    const qint64 th = target.height();
    // The side that needs the larger scale decides it: tw / nw against th / nh.
    if (tw * nh >= th * nw) {
        if (tw >= nw)
            return natural;
        return QSize(int(tw), scaledSide(nh, tw, nw));
    }
    if (th >= nh)
        return natural;
    return QSize(scaledSide(nw, th, nh), int(th));
}

OvResult<QImage> decode(const QByteArray &bytes, QSize target)
{
    // A process-wide setting: written once, before the first decoder runs.
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(kDecodeLimitMiB); });

    const OvError unreadable{OvError::Kind::Unreadable, QStringLiteral("The image could not be read")};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return unreadable;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Checked before a pixel is decoded: the header alone says how much memory the decoder will want.
    const QSize declared = reader.size();
    if (declared.isValid()
        && (declared.width() > kMaxSidePixels || declared.height() > kMaxSidePixels
            || qint64(declared.width()) * declared.height() > kMaxPixels))
        return OvError{OvError::Kind::Unreadable, QStringLiteral("The image is too large to show")};
    if (declared.isValid() && target.isValid()) {
        // The scaled size applies before the file's rotation; the box is as shown, after it.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize stored = scaledSize(declared, turned ? target.transposed() : target);
        if (stored != declared)
            reader.setScaledSize(stored);
    }
    QImage image = reader.read();
    if (image.isNull())
        return unreadable;
    return image;
}

} // namespace imagedecode
