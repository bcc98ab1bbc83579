#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A WAV file (16-bit PCM, mono, 44.1 kHz) of one steady tone, made on request: any range of its bytes
// is computed from the offset alone, so a file of any size is sent block by block and never held whole.
class WavTone {
public:
    static constexpr std::uint32_t kSampleRate = 44100;
    static constexpr std::uint64_t kHeaderBytes = 44;
    // The largest file: the RIFF sizes are 32-bit.
    static constexpr std::uint64_t kMaxBytes = 0xffffffffull - 8;

    // periodSamples: one cycle of the tone (441 Hz at 100). totalBytes: the whole file, header
    // included, rounded down to whole samples and clamped to [kHeaderBytes, kMaxBytes].
    WavTone(std::uint32_t periodSamples, std::uint64_t totalBytes);

    std::uint64_t size() const { return m_size; }
    // Copies bytes [offset, offset + length) of the file to out; the part past the end is left alone.
    void read(std::uint64_t offset, char *out, std::size_t length) const;

    // The size of a file that plays for `seconds`.
    static std::uint64_t bytesForSeconds(double seconds);

private:
    std::uint64_t m_size = 0;
    std::string m_header;
    std::string m_cycles; // whole cycles of samples, repeated to a few KiB so copies run long
};
