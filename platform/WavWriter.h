#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Linear PCM in a canonical WAV file (RIFF, a "fmt " chunk of 16 bytes, one "data" chunk), written as
// it arrives. The sizes in the header are written when the file is finished; a file that was never
// finished says 0 and holds what was written so far. A writer has no thread of its own: one thread at a
// time uses it.
namespace wav {

struct PcmFormat {
    quint32 sampleRateHz = 48000;
    quint16 channelCount = 1;
    quint16 bitsPerSample = 16;

    quint16 blockAlignBytes() const { return quint16(channelCount * ((bitsPerSample + 7) / 8)); }
    quint32 byteRate() const { return sampleRateHz * blockAlignBytes(); }
};

inline constexpr qint64 kHeaderBytes = 44;
// The most sample data a RIFF size field can describe, in whole 4-byte blocks.
inline constexpr qint64 kMaxDataBytes = (0xFFFFFFFFLL - (kHeaderBytes - 8)) & ~qint64(3);

// The 44-byte header of a file holding dataBytes of samples (at most kMaxDataBytes).
QByteArray header(const PcmFormat &format, quint32 dataBytes);

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;
    ~WavWriter();

    // Creates the file (mode 0600) and writes a header with zero sizes. False (errorString says why)
    // when anything exists at path already (a symbolic link too: it is not followed), the file cannot
    // be written, or the format is not one a WAV file can describe.
    bool open(const QString &path, const PcmFormat &format);
    // Appends samples. A write that would pass kMaxDataBytes keeps only what fits in whole sample
    // blocks and answers false, as does a failed write; the file can still be finished.
    bool append(const char *data, qint64 size);
    // Writes the sizes into the header and closes the file. An odd last byte of a block is dropped,
    // so the data chunk always holds whole blocks.
    bool finish();
    // Closes without touching the header (the take is not wanted).
    void abandon();

    bool isOpen() const { return m_file.isOpen(); }
    qint64 dataBytes() const { return m_dataBytes; }
    QString errorString() const { return m_error; }

private:
    QFile m_file;
    PcmFormat m_format;
    qint64 m_dataBytes = 0;
    QString m_error;
};

} // namespace wav
