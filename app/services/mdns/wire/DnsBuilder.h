#pragma once

#include "DnsRecord.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace dnswire {

struct BuildOptions {
    // Compress names against earlier ones (RFC 1035 §4.1.4). Matching is exact in case so
    // that a name's spelling survives the trip.
    bool compress = true;
};

// Encodes a whole message. Returns nothing when it cannot be encoded faithfully: an invalid
// name, a TXT string over 255 bytes, RDATA over 65535 bytes or more than 65535 entries in a section.
std::optional<std::vector<std::uint8_t>> encodeMessage(const Message &message, BuildOptions options = {});

// A query message (id 0, as multicast queries use) with the given questions.
Message makeQuery(std::vector<Question> questions);
// A response message: QR and AA set, id 0, no questions (RFC 6762 §6).
Message makeResponse(std::vector<ResourceRecord> answers, std::vector<ResourceRecord> additionals = {});

} // namespace dnswire
