/*
 * Converts domain names between dotted presentation text and a list of raw labels, and compares
 * them as mDNS does: only ASCII letters fold case, every other byte must match exactly. fromText()
 * and toText() share the same backslash escapes so a label containing a dot survives the round
 * trip, and key() lower-cases that text into a string fit for map lookups.
 */
#include "DnsName.h"

namespace dnswire {

char asciiLower(char c)
{
    // Bytes outside 'A'..'Z', UTF-8 bytes included, pass through unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

std::string toAsciiLower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = asciiLower(c);
    return out;
}

std::optional<DnsName> DnsName::fromText(std::string_view text)
{
    DnsName name;
    // An empty string and a lone dot both give the root name, which has no labels.
    if (text.empty() || text == ".")
        return name;
    std::string label;
    bool escaped = false;
    // Example: "a\.b.local" gives the two labels "a.b" and "local".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escaped) {
            label.push_back(c);
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '.') {
            // A leading dot or two dots in a row, as in "a..local", would make an empty label.
            if (label.empty())
                return std::nullopt;
            name.labels.push_back(std::move(label));
            label.clear();
        } else {
            label.push_back(c);
        }
    }
    // A backslash as the last character has nothing left to escape.
    if (escaped)
        return std::nullopt;
    // A trailing dot leaves an empty last label: that is the root, not an error.
    if (!label.empty())
        name.labels.push_back(std::move(label));
    if (!name.isValid())
        return std::nullopt;
    return name;
}

DnsName DnsName::prepended(std::string label) const
{
    DnsName out;
    out.labels.reserve(labels.size() + 1);
    out.labels.push_back(std::move(label));
    out.labels.insert(out.labels.end(), labels.begin(), labels.end());
    return out;
}

std::string DnsName::toText() const
{
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0)
            out.push_back('.');
        for (char c : labels[i]) {
            if (c == '.' || c == '\\')
                out.push_back('\\');
            out.push_back(c);
        }
    }
    return out;
}

std::string DnsName::key() const
{
    return toAsciiLower(toText());
}

std::size_t DnsName::wireLength() const
{
    // One byte for the root terminator plus a length byte per label: "x.local" takes 1 + 2 + 6 =
    // 9.
    std::size_t length = 1;
    for (const auto &label : labels)
        length += label.size() + 1;
    return length;
}

bool DnsName::isValid() const
{
    for (const auto &label : labels) {
        if (label.empty() || label.size() > kMaxLabelLength)
            return false;
    }
    return wireLength() <= kMaxNameWireLength;
}

bool operator==(const DnsName &a, const DnsName &b)
{
    if (a.labels.size() != b.labels.size())
        return false;
    for (std::size_t i = 0; i < a.labels.size(); ++i) {
        if (!equalsIgnoreAsciiCase(a.labels[i], b.labels[i]))
            return false;
    }
    return true;
}

bool DnsName::isChildOf(const DnsName &parent) const
{
    // Only the first label is free: "svc._tcp.local" is a child of "_tcp.local" but not of
    // "local".
    if (labels.size() != parent.labels.size() + 1)
        return false;
    for (std::size_t i = 0; i < parent.labels.size(); ++i) {
        if (!equalsIgnoreAsciiCase(labels[i + 1], parent.labels[i]))
            return false;
    }
    return true;
}

} // namespace dnswire
