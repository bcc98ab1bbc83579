#pragma once

#include <cstdint>
#include <string>

// Little-endian fields appended to a byte string, as RIFF files (AVI, WAV) write them.
namespace littleendian {

inline void put32(std::string *out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(char((value >> shift) & 0xff));
}

inline void put16(std::string *out, std::uint16_t value)
{
    out->push_back(char(value & 0xff));
    out->push_back(char(value >> 8));
}

} // namespace littleendian
