/*
 * parse() checks the RIFF/WAVE header, then walks the chunks from offset 12. It takes the format
 * fields from "fmt " and stops at the first "data" chunk. read() loads a whole file into parse(),
 * and peak16() scans the data as signed 16-bit samples, ignoring a trailing odd byte.
 */
#include "WavFile.h"

#include <QFile>
#include <QtEndian>

#include <cstdlib>

namespace {
quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint16 le16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
} // namespace

std::optional<WavFile> WavFile::parse(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavFile wav;
    wav.riffSize = le32(bytes, 4);
    bool haveFormat = false;
    qsizetype at = 12;
    // Each chunk is an 8-byte header (a four-byte id and a little-endian size) followed by its
    // body; chunks with other ids are skipped.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(bytes, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            // The 16 bytes read below must be present; a shorter format chunk makes the whole file
            // unreadable.
            if (size < 16 || body + 16 > bytes.size())
                return std::nullopt;
            wav.audioFormat = le16(bytes, body);
            wav.channelCount = le16(bytes, body + 2);
            wav.sampleRateHz = le32(bytes, body + 4);
            wav.byteRate = le32(bytes, body + 8);
            wav.blockAlignBytes = le16(bytes, body + 12);
            wav.bitsPerSample = le16(bytes, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return std::nullopt;
            wav.dataSize = size;
            // mid() clips to the bytes present, so a truncated file gives less data than dataSize
            // claims.
            wav.data = bytes.mid(body, qsizetype(size));
            return wav;
        }
        // Chunk bodies are padded to an even length: a 7-byte chunk at offset 12 moves on to 12 +
        // 8 + 7 + 1 = 28.
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<WavFile> WavFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

int WavFile::peak16() const
{
    int peak = 0;
    for (qsizetype at = 0; at + 1 < data.size(); at += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(data.constData() + at))));
    return peak;
}
