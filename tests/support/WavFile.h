#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a WAV file the way a player does, chunk by chunk, independently of the app's writer: tests
// check what a take really holds.
struct WavFile {
    quint32 riffSize = 0;
    quint16 audioFormat = 0; // 1: PCM
    quint16 channelCount = 0;
    quint32 sampleRateHz = 0;
    quint32 byteRate = 0;
    quint16 blockAlignBytes = 0;
    quint16 bitsPerSample = 0;
    quint32 dataSize = 0; // as the header says
    QByteArray data; // the data chunk's bytes as present in the file

    // Nothing when the bytes are not a RIFF/WAVE file with a "fmt " chunk followed by a "data" chunk.
    static std::optional<WavFile> parse(const QByteArray &bytes);
    static std::optional<WavFile> read(const QString &path);

    // The largest absolute value of the 16-bit little-endian samples in data.
    int peak16() const;
};
