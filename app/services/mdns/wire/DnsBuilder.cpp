/*
 * Serialises a Message into DNS wire format in one forward pass. Writer owns the output bytes and
 * a map from each name suffix written so far to its offset, so name() can replace a repeated tail
 * with a two-byte pointer. writeRecord() and writeRdata() send each record's fixed fields and
 * RDATA through that same Writer, patching RDLENGTH once the data is written. encodeMessage()
 * writes the header, then questions, answers, authorities and additionals in header order, and
 * returns nothing at the first part that cannot be written.
 */
#include "DnsBuilder.h"

#include "DnsParser.h"

#include <limits>
#include <map>
#include <string>

namespace dnswire {
namespace {

class Writer {
public:
    explicit Writer(bool compress) : m_compress(compress) {}

    std::vector<std::uint8_t> &bytes() { return m_out; }

    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v)
    {
        m_out.push_back(static_cast<std::uint8_t>(v >> 8));
        m_out.push_back(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    void put16At(std::size_t pos, std::uint16_t v)
    {
        m_out[pos] = static_cast<std::uint8_t>(v >> 8);
        m_out[pos + 1] = static_cast<std::uint8_t>(v);
    }

    // The search runs from the whole name (i = 0) down to its shortest suffix, so the first usable
    // hit saves the most bytes; a suffix already at kMaxPointerHops is passed over for a shorter
    // one. Example: "x.local" written in full records "local" at hops 0, "y.local" then points at
    // it and records "y.local" at hops 1, and "z.y.local" points at that with hops 2.
    bool name(const DnsName &name)
    {
        // A valid name has labels of 1 to 63 bytes only, so a length byte never has the two top
        // bits that mark a pointer.
        if (!name.isValid())
            return false;
        // The longest suffix written before that a reader reaches within kMaxPointerHops, if any.
        std::size_t pointAt = name.labels.size();
        Target target;
        if (m_compress) {
            for (std::size_t i = 0; i < name.labels.size(); ++i) {
                auto it = m_offsets.find(suffixKey(name, i));
                if (it != m_offsets.end() && it->second.hops < kMaxPointerHops) {
                    pointAt = i;
                    target = it->second;
                    break;
                }
            }
        }
        // Reading from any label written here passes the one pointer at the end, then the target's.
        const int hops = pointAt < name.labels.size() ? target.hops + 1 : 0;
        for (std::size_t i = 0; i < pointAt; ++i) {
            // Pointers hold 14 bits: later names can only point at suffixes written early.
            if (m_compress && m_out.size() < 0x4000) {
                const Target here{static_cast<std::uint16_t>(m_out.size()), hops};
                auto [it, added] = m_offsets.try_emplace(suffixKey(name, i), here);
                // A suffix passed over for too many hops is written again here in place; keeping
                // the smaller hop count lets later names point at this cheaper copy.
                if (!added && it->second.hops > hops)
                    it->second = here;
            }
            const auto &label = name.labels[i];
            u8(static_cast<std::uint8_t>(label.size()));
            m_out.insert(m_out.end(), label.begin(), label.end());
        }
        // 0xC000 sets the two pointer bits above the 14-bit offset; a name ending in a pointer
        // gets no root byte.
        if (pointAt < name.labels.size())
            u16(static_cast<std::uint16_t>(0xC000 | target.offset));
        else
            u8(0);
        return true;
    }

private:
    // Labels are joined with their lengths so that "a.b" and a label containing a dot differ.
    static std::string suffixKey(const DnsName &name, std::size_t from)
    {
        std::string key;
        for (std::size_t i = from; i < name.labels.size(); ++i) {
            key.push_back(static_cast<char>(name.labels[i].size()));
            key += name.labels[i];
        }
        return key;
    }

    // Where a suffix was written and how many pointers a reader follows from there. Names built
    // one on another would otherwise chain pointers further than a parser follows them.
    struct Target {
        std::uint16_t offset = 0;
        int hops = 0;
    };

    bool m_compress;
    std::vector<std::uint8_t> m_out;
    std::map<std::string, Target> m_offsets;
};

// Fields go out in the order the parser reads them back: SRV's three numbers before its target,
// each TXT string after a one-byte length, A and AAAA as raw address bytes, any other type as its
// stored bytes. PTR and SRV targets are compressed like any other name.
bool writeRdata(Writer &out, const ResourceRecord &rr)
{
    return std::visit(
        [&out](const auto &data) -> bool {
            using T = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<T, PtrData>) {
                return out.name(data.target);
            } else if constexpr (std::is_same_v<T, SrvData>) {
                out.u16(data.priority);
                out.u16(data.weight);
                out.u16(data.port);
                return out.name(data.target);
            } else if constexpr (std::is_same_v<T, TxtData>) {
                for (const auto &s : data.strings) {
                    // A length byte holds at most 255, so a longer string fails the whole message.
                    if (s.size() > 255)
                        return false;
                    out.u8(static_cast<std::uint8_t>(s.size()));
                    out.bytes().insert(out.bytes().end(), s.begin(), s.end());
                }
                return true;
            } else if constexpr (std::is_same_v<T, AData> || std::is_same_v<T, AaaaData>) {
                out.bytes().insert(out.bytes().end(), data.address.begin(), data.address.end());
                return true;
            } else {
                out.bytes().insert(out.bytes().end(), data.bytes.begin(), data.bytes.end());
                return true;
            }
        },
        rr.data);
}

bool writeRecord(Writer &out, const ResourceRecord &rr)
{
    if (!out.name(rr.name))
        return false;
    out.u16(rr.type);
    // The top class bit carries the cache-flush flag: whatever rrclass has in that bit is dropped
    // and replaced by cacheFlush.
    out.u16(static_cast<std::uint16_t>((rr.rrclass & ~kClassTopBit) | (rr.cacheFlush ? kClassTopBit : 0)));
    out.u32(rr.ttl);
    // RDLENGTH is known only after the RDATA, compressed names included, is written, so a zero
    // placeholder is reserved here and patched below.
    const std::size_t lengthAt = out.bytes().size();
    out.u16(0);
    if (!writeRdata(out, rr))
        return false;
    const std::size_t length = out.bytes().size() - lengthAt - 2;
    // Example: 70000 bytes of opaque data do not fit the 16-bit RDLENGTH, so the record fails.
    if (length > std::numeric_limits<std::uint16_t>::max())
        return false;
    out.put16At(lengthAt, static_cast<std::uint16_t>(length));
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> encodeMessage(const Message &message, BuildOptions options)
{
    // Checked first because each count goes into a 16-bit header field below, where a larger one
    // would wrap.
    constexpr std::size_t maxCount = std::numeric_limits<std::uint16_t>::max();
    if (message.questions.size() > maxCount || message.answers.size() > maxCount
        || message.authorities.size() > maxCount || message.additionals.size() > maxCount)
        return std::nullopt;
    Writer out(options.compress);
    out.u16(message.id);
    out.u16(message.flags);
    out.u16(static_cast<std::uint16_t>(message.questions.size()));
    out.u16(static_cast<std::uint16_t>(message.answers.size()));
    out.u16(static_cast<std::uint16_t>(message.authorities.size()));
    out.u16(static_cast<std::uint16_t>(message.additionals.size()));
    for (const auto &q : message.questions) {
        if (!out.name(q.name))
            return std::nullopt;
        out.u16(q.type);
        // In a question the same top class bit asks for a unicast response instead.
        out.u16(static_cast<std::uint16_t>((q.qclass & ~kClassTopBit) | (q.unicastResponse ? kClassTopBit : 0)));
    }
    for (const auto *section : {&message.answers, &message.authorities, &message.additionals}) {
        for (const auto &rr : *section) {
            if (!writeRecord(out, rr))
                return std::nullopt;
        }
    }
    return std::move(out.bytes());
}

Message makeQuery(std::vector<Question> questions)
{
    Message m;
    m.questions = std::move(questions);
    return m;
}

Message makeResponse(std::vector<ResourceRecord> answers, std::vector<ResourceRecord> additionals)
{
    Message m;
    m.flags = Flags::Response | Flags::Authoritative;
    m.answers = std::move(answers);
    m.additionals = std::move(additionals);
    return m;
}

} // namespace dnswire
