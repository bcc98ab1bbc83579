#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dnswire {

// Longest name on the wire, counting length bytes and the root byte (RFC 1035 §2.3.4).
inline constexpr std::size_t kMaxNameWireLength = 255;
inline constexpr std::size_t kMaxLabelLength = 63;

// A domain name kept as its labels. DNS-SD instance names may contain dots and any UTF-8,
// so the labels are the truth and the dotted text is only a presentation form.
struct DnsName {
    std::vector<std::string> labels;

    // Parses presentation text: labels split at unescaped dots, "\." and "\\" escapes, an
    // optional trailing dot. Returns nothing for an empty label, a label over 63 bytes or a
    // name over 255 bytes on the wire.
    static std::optional<DnsName> fromText(std::string_view text);
    // The name with one more label in front (e.g. an instance label before a service name).
    DnsName prepended(std::string label) const;

    // Dotted text without trailing dot; dots and backslashes inside labels are escaped.
    std::string toText() const;
    // Lower-case text form: equal for names that compare equal, usable as a map key.
    std::string key() const;
    std::size_t wireLength() const;
    bool isValid() const;
    bool empty() const { return labels.empty(); }

    // Names compare without regard to ASCII case (RFC 6762 §16); other bytes compare exactly.
    friend bool operator==(const DnsName &a, const DnsName &b);
    // True when this name is `parent` with exactly one more label in front.
    bool isChildOf(const DnsName &parent) const;
};

char asciiLower(char c);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);
std::string toAsciiLower(std::string_view s);

} // namespace dnswire
