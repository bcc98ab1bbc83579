/*
 * Decodes one DNS message from a byte span into a Message, or reports the first error and the
 * offset where it arose. parseMessage() checks the size and header counts, then drives
 * readQuestion(), readRecords(), readRecord() and readRdata(), which all read through one Reader
 * holding the current offset and the first error. Each read takes an explicit end, the packet's
 * size for headers and names and the RDATA end inside a record, so no field can run past the data
 * it belongs to. Whatever was parsed before a failure stays in the result.
 */
#include "DnsParser.h"

#include <optional>

namespace dnswire {
namespace {

// Reads one message front to back. Every read is checked against an end offset, and every
// failure records its error and returns false so the caller can stop at once.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> packet) : m_data(packet) {}

    std::size_t offset() const { return m_offset; }
    ParseError error() const { return m_error; }

    // Only the first error is kept; later failures while unwinding return false without
    // overwriting it.
    bool fail(ParseError error)
    {
        if (m_error == ParseError::None)
            m_error = error;
        return false;
    }

    bool u16(std::uint16_t &out, std::size_t end, ParseError onShort = ParseError::Truncated)
    {
        // Both tests are needed: with m_offset past end, end - m_offset wraps to a huge value and
        // only the second test catches it.
        if (end - m_offset < 2 || m_offset > end)
            return fail(onShort);
        out = static_cast<std::uint16_t>(m_data[m_offset] << 8 | m_data[m_offset + 1]);
        m_offset += 2;
        return true;
    }

    bool u32(std::uint32_t &out, std::size_t end)
    {
        std::uint16_t high = 0;
        std::uint16_t low = 0;
        if (!u16(high, end) || !u16(low, end))
            return false;
        out = std::uint32_t(high) << 16 | low;
        return true;
    }

    // Reads a possibly compressed name that starts at the current offset. The bytes in place
    // (up to the first pointer) must end by `end`; the reader continues after them.
    // Each pointer must point before the start of the stretch being read, so the walk only
    // ever moves backwards and ends even on a hostile packet; kMaxPointerHops keeps it short.
    bool name(DnsName &out, std::size_t end, ParseError onShort = ParseError::Truncated)
    {
        out.labels.clear();
        std::size_t pos = m_offset;
        std::size_t segmentStart = m_offset;
        std::size_t limit = end;
        std::optional<std::size_t> resumeAt;
        // Starts at 1 for the root byte, as DnsName::wireLength() does, so labels gathered across
        // pointers are held to the same 255 bytes.
        std::size_t wireLength = 1;
        int hops = 0;
        for (;;) {
            // Running off the end after a jump is blamed on the pointer; before any jump the
            // caller's onShort error is used.
            if (pos >= limit)
                return failAt(pos, resumeAt ? ParseError::BadPointer : onShort);
            const std::uint8_t length = m_data[pos];
            if (length == 0) {
                ++pos;
                break;
            }
            const std::uint8_t kind = length & 0xC0;
            if (kind == 0xC0) {
                if (limit - pos < 2)
                    return failAt(pos, resumeAt ? ParseError::BadPointer : onShort);
                // The offset is the low 6 bits of the first byte and the whole second byte: 0xC0
                // 0x0C points at offset 12, just after the header.
                const std::size_t target = std::size_t(length & 0x3F) << 8 | m_data[pos + 1];
                // Only the first pointer decides where reading resumes, since the name occupies
                // its in-place bytes plus those two pointer bytes.
                if (!resumeAt)
                    resumeAt = pos + 2;
                // Example: a pointer at offset 40 may target 12, after which the next pointer must
                // target below 12; a pointer at 40 aimed at 40 or later is refused, so no loop is
                // possible.
                if (target >= segmentStart)
                    return failAt(pos, ParseError::BadPointer);
                if (++hops > kMaxPointerHops)
                    return failAt(pos, ParseError::TooManyPointers);
                segmentStart = target;
                pos = target;
                // A jump may land anywhere earlier in the packet, not only inside `end`.
                limit = m_data.size();
                continue;
            }
            // The 0x40 and 0x80 label types are neither a length nor a pointer.
            if (kind != 0)
                return failAt(pos, ParseError::BadLabel);
            wireLength += std::size_t(length) + 1;
            if (wireLength > kMaxNameWireLength)
                return failAt(pos, ParseError::NameTooLong);
            // pos < limit was checked above, so limit - pos - 1 cannot wrap.
            if (limit - pos - 1 < length)
                return failAt(pos, resumeAt ? ParseError::Truncated : onShort);
            out.labels.emplace_back(reinterpret_cast<const char *>(m_data.data() + pos + 1), length);
            pos += std::size_t(length) + 1;
        }
        m_offset = resumeAt ? *resumeAt : pos;
        return true;
    }

    bool bytes(std::vector<std::uint8_t> &out, std::size_t count, std::size_t end)
    {
        if (m_offset > end || end - m_offset < count)
            return fail(ParseError::RdataOverrun);
        out.assign(m_data.begin() + std::ptrdiff_t(m_offset), m_data.begin() + std::ptrdiff_t(m_offset + count));
        m_offset += count;
        return true;
    }

    template <std::size_t N>
    bool fixed(std::array<std::uint8_t, N> &out, std::size_t end)
    {
        // The remaining RDATA must be exactly N bytes: RDLENGTH 4 for A and 16 for AAAA.
        if (end - m_offset != N)
            return fail(ParseError::BadRdata);
        for (std::size_t i = 0; i < N; ++i)
            out[i] = m_data[m_offset + i];
        m_offset += N;
        return true;
    }

    // byteAt() and seek() check no bounds; callers compare against the record's end first.
    std::uint8_t byteAt(std::size_t pos) const { return m_data[pos]; }
    std::size_t size() const { return m_data.size(); }
    void seek(std::size_t pos) { m_offset = pos; }

private:
    bool failAt(std::size_t pos, ParseError error)
    {
        m_offset = pos;
        return fail(error);
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_offset = 0;
    ParseError m_error = ParseError::None;
};

bool readQuestion(Reader &in, Question &q)
{
    std::uint16_t qclass = 0;
    // Questions carry no length of their own, so their reads are bounded only by the packet size.
    if (!in.name(q.name, in.size()) || !in.u16(q.type, in.size()) || !in.u16(qclass, in.size()))
        return false;
    q.unicastResponse = (qclass & kClassTopBit) != 0;
    q.qclass = qclass & ~kClassTopBit;
    return true;
}

bool readRdata(Reader &in, ResourceRecord &rr, std::size_t rdEnd)
{
    switch (rr.type) {
    case RrType::PTR: {
        PtrData ptr;
        // The target's in-place bytes must end inside the RDATA, though its pointers may reach
        // earlier parts of the packet.
        if (!in.name(ptr.target, rdEnd, ParseError::RdataOverrun))
            return false;
        rr.data = std::move(ptr);
        break;
    }
    case RrType::SRV: {
        SrvData srv;
        if (!in.u16(srv.priority, rdEnd, ParseError::RdataOverrun) || !in.u16(srv.weight, rdEnd, ParseError::RdataOverrun)
            || !in.u16(srv.port, rdEnd, ParseError::RdataOverrun)
            || !in.name(srv.target, rdEnd, ParseError::RdataOverrun))
            return false;
        rr.data = std::move(srv);
        break;
    }
    case RrType::TXT: {
        TxtData txt;
        // Each string is a length byte and that many bytes; a zero length gives an empty string,
        // and empty RDATA gives no strings.
        while (in.offset() < rdEnd) {
            const std::size_t length = in.byteAt(in.offset());
            // offset < rdEnd keeps this subtraction from wrapping, and a length reaching past
            // rdEnd fails here with RdataOverrun.
            if (rdEnd - in.offset() - 1 < length)
                return in.fail(ParseError::RdataOverrun);
            std::vector<std::uint8_t> raw;
            in.seek(in.offset() + 1);
            if (!in.bytes(raw, length, rdEnd))
                return false;
            txt.strings.emplace_back(raw.begin(), raw.end());
        }
        rr.data = std::move(txt);
        break;
    }
    case RrType::A: {
        AData a;
        if (!in.fixed(a.address, rdEnd))
            return false;
        rr.data = a;
        break;
    }
    case RrType::AAAA: {
        AaaaData aaaa;
        if (!in.fixed(aaaa.address, rdEnd))
            return false;
        rr.data = aaaa;
        break;
    }
    default: {
        OpaqueData opaque;
        // Unknown types keep all of their RDATA as raw bytes.
        if (!in.bytes(opaque.bytes, rdEnd - in.offset(), rdEnd))
            return false;
        rr.data = std::move(opaque);
        break;
    }
    }
    // Names and fields must fill RDLENGTH exactly; leftovers mean the record lies about itself.
    if (in.offset() != rdEnd)
        return in.fail(ParseError::BadRdata);
    return true;
}

bool readRecord(Reader &in, ResourceRecord &rr)
{
    std::uint16_t rrclass = 0;
    std::uint16_t rdLength = 0;
    if (!in.name(rr.name, in.size()) || !in.u16(rr.type, in.size()) || !in.u16(rrclass, in.size())
        || !in.u32(rr.ttl, in.size()) || !in.u16(rdLength, in.size()))
        return false;
    rr.cacheFlush = (rrclass & kClassTopBit) != 0;
    rr.rrclass = rrclass & ~kClassTopBit;
    // RDLENGTH must fit in what is left of the packet before rdEnd is computed from it.
    if (in.size() - in.offset() < rdLength)
        return in.fail(ParseError::RdataOverrun);
    return readRdata(in, rr, in.offset() + rdLength);
}

bool readRecords(Reader &in, std::vector<ResourceRecord> &out, std::size_t count)
{
    // Entries are created up front, so after a failure those not yet read stay default-constructed
    // in the result.
    out.resize(count);
    for (auto &rr : out) {
        if (!readRecord(in, rr))
            return false;
    }
    return true;
}

} // namespace

const char *toString(ParseError error)
{
    switch (error) {
    case ParseError::None: return "no error";
    case ParseError::TruncatedHeader: return "truncated header";
    case ParseError::TooManyRecords: return "more records claimed than the packet can hold";
    case ParseError::Truncated: return "truncated message";
    case ParseError::BadPointer: return "bad compression pointer";
    case ParseError::TooManyPointers: return "too many compression pointers in one name";
    case ParseError::BadLabel: return "bad label";
    case ParseError::NameTooLong: return "name too long";
    case ParseError::RdataOverrun: return "record data overruns";
    case ParseError::BadRdata: return "bad record data";
    case ParseError::PacketTooLarge: return "packet too large";
    }
    return "unknown error";
}

ParseResult parseMessage(std::span<const std::uint8_t> packet)
{
    ParseResult result;
    if (packet.size() > kMaxMessageSize) {
        result.error = ParseError::PacketTooLarge;
        return result;
    }
    Reader in(packet);
    std::uint16_t counts[4] = {};
    if (!in.u16(result.message.id, packet.size(), ParseError::TruncatedHeader)
        || !in.u16(result.message.flags, packet.size(), ParseError::TruncatedHeader)) {
        result.error = in.error();
        return result;
    }
    for (auto &count : counts) {
        if (!in.u16(count, packet.size(), ParseError::TruncatedHeader)) {
            result.error = in.error();
            return result;
        }
    }
    // The smallest question is 5 bytes (root name, type, class) and the smallest record 11:
    // counts that cannot fit are rejected before anything is allocated for them.
    const std::size_t body = packet.size() - in.offset();
    const std::size_t records = std::size_t(counts[1]) + counts[2] + counts[3];
    // Example: a 100-byte packet has 88 bytes after the 12-byte header; 2 questions and 8 records
    // need at least 10 + 88 = 98, so they are rejected.
    if (std::size_t(counts[0]) + records > kMaxEntriesPerMessage || std::size_t(counts[0]) * 5 + records * 11 > body) {
        result.error = ParseError::TooManyRecords;
        result.errorOffset = in.offset();
        return result;
    }

    Message &m = result.message;
    m.questions.resize(counts[0]);
    bool ok = true;
    for (auto &q : m.questions) {
        if (!(ok = readQuestion(in, q)))
            break;
    }
    // Sections are read in header order and reading stops at the first failure; bytes after the
    // last record are not examined.
    ok = ok && readRecords(in, m.answers, counts[1]) && readRecords(in, m.authorities, counts[2])
        && readRecords(in, m.additionals, counts[3]);
    if (!ok) {
        result.error = in.error();
        // For a bad name this is the offending byte, since failAt() moves the offset there before
        // failing.
        result.errorOffset = in.offset();
    }
    return result;
}

} // namespace dnswire
