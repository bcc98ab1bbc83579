#pragma once

#include "DnsRecord.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace dnswire {

enum class ParseError {
    None,
    TruncatedHeader,   // fewer than 12 bytes
    TooManyRecords,    // counts that cannot fit in the packet, or over the cap
    Truncated,         // a question or record runs past the end
    BadPointer,        // a compression pointer that does not point strictly backwards
    TooManyPointers,   // a name that needs more than kMaxPointerHops pointers to read
    BadLabel,          // label type 0x40/0x80, or an empty label where one is needed
    NameTooLong,       // over 255 bytes when expanded
    RdataOverrun,      // RDATA past the end of the packet, or its contents past RDLENGTH
    BadRdata,          // RDATA of the wrong size for its type
    PacketTooLarge,    // larger than any UDP payload
};

const char *toString(ParseError error);

// Questions plus records of all sections in one message. No packet we accept on the
// local link carries more; a cap keeps a hostile header from making us reserve much.
inline constexpr std::size_t kMaxEntriesPerMessage = 1024;
inline constexpr std::size_t kMaxMessageSize = 65535;
// Compression pointers followed while reading one name. Reading a well-formed name follows at most
// one pointer per label, and DNS-SD names have about five; without a cap, a packet of chained
// pointers makes every one of its names walk the whole chain.
inline constexpr int kMaxPointerHops = 16;

struct ParseResult {
    Message message;
    ParseError error = ParseError::None;
    std::size_t errorOffset = 0; // where the parser stopped, for diagnostics

    bool ok() const { return error == ParseError::None; }
};

// Parses a whole DNS message. Never throws and never reads outside `packet`: malformed input
// gives an error and a partially filled message that callers must ignore.
ParseResult parseMessage(std::span<const std::uint8_t> packet);

} // namespace dnswire
