/*
 * Writes a mono 16-bit PCM WAV at kRateHz through wav::WavWriter. It builds every sample in memory
 * as little-endian bytes, then appends them and finishes the file.
 */
#include "ToneFile.h"

#include "WavWriter.h"

#include <QByteArray>

#include <cmath>
#include <numbers>

namespace tonefile {

bool write(const QString &path, int frequencyHz, std::chrono::milliseconds length)
{
    wav::WavWriter writer;
    if (!writer.open(path, wav::PcmFormat{kRateHz, 1, 16}))
        return false;
    // For example, 250 ms gives 48000 * 250 / 1000 = 12000 samples, or 24000 bytes.
    const qint64 samples = kRateHz * length.count() / 1000;
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < samples; ++i) {
        const auto value =
            qint16(std::lround(kAmplitude * std::sin(2 * std::numbers::pi * frequencyHz * double(i) / kRateHz)));
        data[2 * i] = char(value & 0xff);
        data[2 * i + 1] = char((value >> 8) & 0xff);
    }
    return writer.append(data.constData(), data.size()) && writer.finish();
}

} // namespace tonefile
