/*
 * Builds a 16-bit mono PCM WAV file from a fixed 44-byte header and one tone cycle repeated, and
 * serves any byte range by arithmetic on the offset. The constructor settles the size, writes the
 * header and fills a buffer of whole cycles. After that, read copies either from the header or
 * from the buffer at the data offset modulo the buffer's length, so no sample is computed after
 * construction.
 */
#include "WavTone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Low byte first, the little-endian order RIFF fields use.
void put32(std::string *out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(char((value >> shift) & 0xff));
}

void put16(std::string *out, std::uint16_t value)
{
    out->push_back(char(value & 0xff));
    out->push_back(char(value >> 8));
}

constexpr std::size_t kCycleBufferBytes = 64 * 1024;
} // namespace

WavTone::WavTone(std::uint32_t periodSamples, std::uint64_t totalBytes)
{
    periodSamples = std::max<std::uint32_t>(periodSamples, 2);
    totalBytes = std::clamp(totalBytes, kHeaderBytes, kMaxBytes);
    // Keeps the data part an even number of bytes so it ends on a whole sample: 45 becomes 44, 47
    // becomes 46.
    m_size = totalBytes - (totalBytes - kHeaderBytes) % 2;
    const auto dataBytes = std::uint32_t(m_size - kHeaderBytes);

    m_header = "RIFF";
    put32(&m_header, std::uint32_t(m_size - 8));
    m_header += "WAVEfmt ";
    put32(&m_header, 16);
    put16(&m_header, 1); // PCM
    put16(&m_header, 1); // mono
    put32(&m_header, kSampleRate);
    put32(&m_header, kSampleRate * 2); // bytes a second
    put16(&m_header, 2); // bytes a frame
    put16(&m_header, 16); // bits a sample
    m_header += "data";
    put32(&m_header, dataBytes);

    // A tone with a little of its octave, well below full scale.
    std::string cycle;
    constexpr double kTwoPi = 6.283185307179586;
    for (std::uint32_t n = 0; n < periodSamples; ++n) {
        const double phase = kTwoPi * n / periodSamples;
        const double value = 7000.0 * std::sin(phase) + 1500.0 * std::sin(2 * phase);
        // The sum never exceeds 8500 in size, so the int16 cast cannot wrap; the uint16 cast keeps
        // its two's-complement bytes.
        put16(&cycle, std::uint16_t(std::int16_t(std::lround(value))));
    }
    // At period 100 a cycle is 200 bytes, so 65536 / 200 gives 327 cycles, or 65400 bytes; whole
    // cycles keep the wave continuous where the buffer wraps.
    const std::size_t cycles = std::max<std::size_t>(1, kCycleBufferBytes / cycle.size());
    m_cycles.reserve(cycles * cycle.size());
    for (std::size_t i = 0; i < cycles; ++i)
        m_cycles += cycle;
}

void WavTone::read(std::uint64_t offset, char *out, std::size_t length) const
{
    if (offset >= m_size)
        return;
    length = std::size_t(std::min<std::uint64_t>(length, m_size - offset));
    while (length > 0) {
        std::size_t run = 0;
        if (offset < kHeaderBytes) {
            run = std::min<std::size_t>(length, std::size_t(kHeaderBytes - offset));
            std::memcpy(out, m_header.data() + offset, run);
        } else {
            // The buffer holds whole cycles, so the data offset modulo its size lands on the same
            // point of the wave.
            const auto at = std::size_t((offset - kHeaderBytes) % m_cycles.size());
            run = std::min(length, m_cycles.size() - at);
            std::memcpy(out, m_cycles.data() + at, run);
        }
        out += run;
        offset += run;
        length -= run;
    }
}

std::uint64_t WavTone::bytesForSeconds(double seconds)
{
    return kHeaderBytes + 2 * std::uint64_t(std::llround(std::max(0.0, seconds) * kSampleRate));
}
