/*
 * Writes PCM WAV files with a 44-byte header. header builds the RIFF, fmt and data fields from a
 * format and a data size. WavWriter opens a new file with a zero-size header, appends sample bytes
 * while counting them in m_dataBytes, then on finish trims to whole blocks and rewrites the header
 * with the final sizes. abandon closes without rewriting, and the destructor finishes any file
 * still open.
 */
#include "WavWriter.h"

#include <QtEndian>

#include <algorithm>

namespace wav {
namespace {

void putLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

bool describable(const PcmFormat &format)
{
    // Samples must be whole bytes, and the byte rate must fit the header's 32-bit field; for
    // example, 48000 Hz stereo 16-bit gives 48000 * 4 = 192000 bytes per second.
    return format.sampleRateHz > 0 && format.channelCount > 0 && format.bitsPerSample > 0
        && format.bitsPerSample % 8 == 0 && quint64(format.sampleRateHz) * format.blockAlignBytes() <= 0xFFFFFFFFULL;
}

} // namespace

QByteArray header(const PcmFormat &format, quint32 dataBytes)
{
    QByteArray out;
    out.reserve(kHeaderBytes);
    out.append("RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the data.
    putLe32(out, quint32(kHeaderBytes - 8) + dataBytes);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    putLe32(out, 16);
    putLe16(out, 1); // PCM
    putLe16(out, format.channelCount);
    putLe32(out, format.sampleRateHz);
    putLe32(out, format.byteRate());
    putLe16(out, format.blockAlignBytes());
    putLe16(out, format.bitsPerSample);
    out.append("data", 4);
    putLe32(out, dataBytes);
    return out;
}

WavWriter::~WavWriter()
{
    if (m_file.isOpen())
        finish();
}

bool WavWriter::open(const QString &path, const PcmFormat &format)
{
    // Reopening closes any earlier file without writing its sizes.
    abandon();
    m_error.clear();
    m_dataBytes = 0;
    if (!describable(format)) {
        m_error = QStringLiteral("a WAV file cannot describe this format");
        return false;
    }
    m_format = format;
    m_file.setFileName(path);
    // A new file only, readable by its owner alone: whatever is already there (a file, a link planted
    // by someone else) is left alone and the take does not start.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_error = m_file.errorString();
        return false;
    }
    if (m_file.write(header(format, 0)) != kHeaderBytes) {
        m_error = m_file.errorString();
        m_file.close();
        return false;
    }
    return true;
}

bool WavWriter::append(const char *data, qint64 size)
{
    if (!m_file.isOpen() || size < 0)
        return false;
    const qint64 room = kMaxDataBytes - m_dataBytes;
    qint64 take = std::min(size, room);
    // When cut short, take shrinks so the running total ends on a block boundary: with a block of
    // 6 and total-plus-take of 19, take drops by 19 % 6 = 1 so the total becomes 18.
    if (take < size)
        take -= (m_dataBytes + take) % m_format.blockAlignBytes();
    if (take > 0) {
        const qint64 written = m_file.write(data, take);
        // A partial write is still counted, so finish can trim it back to whole blocks.
        if (written > 0)
            m_dataBytes += written;
        if (written != take) {
            m_error = m_file.errorString();
            return false;
        }
    }
    if (take < size) {
        m_error = QStringLiteral("the take reached the largest size a WAV file can hold");
        return false;
    }
    return true;
}

bool WavWriter::finish()
{
    if (!m_file.isOpen())
        return false;
    // A partial block at the end (a short write) would shift every channel of a player reading on.
    const qint64 whole = m_dataBytes - m_dataBytes % m_format.blockAlignBytes();
    bool ok = true;
    if (whole != m_dataBytes) {
        ok = m_file.resize(kHeaderBytes + whole);
        m_dataBytes = whole;
    }
    // Seeks back to overwrite, in place, the zero sizes that open wrote.
    ok = ok && m_file.seek(0) && m_file.write(header(m_format, quint32(m_dataBytes))) == kHeaderBytes;
    if (!ok)
        m_error = m_file.errorString();
    m_file.close();
    // Closing flushes buffered data, so a write error may first show up here.
    if (ok && m_file.error() != QFileDevice::NoError) {
        m_error = m_file.errorString();
        ok = false;
    }
    return ok;
}

void WavWriter::abandon()
{
    if (m_file.isOpen())
        m_file.close();
}

} // namespace wav
