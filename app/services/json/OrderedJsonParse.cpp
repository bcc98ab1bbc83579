// The reading half of ojson: a recursive descent over the bytes, never deeper than kMaxDepth, that
// never reads past the end and gives nothing on anything RFC 8259 does not allow.
#include "services/json/OrderedJson.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace ojson {
namespace {

// Objects up to this size find a repeated name by a scan; larger ones through a hash, so that an object
// with many members costs linear time.
constexpr qsizetype kScanMembers = 16;

// A single forward pass: m_at walks from m_begin towards m_end, each parse function starts with
// m_at on the first byte of its construct and leaves it just past it, and m_error keeps the reason
// for the first failure. Construct it over the bytes, call document(), then read error() when that
// gave nothing.
class Parser {
public:
    explicit Parser(QByteArrayView text)
        : m_at(text.data())
        , m_begin(text.data())
        , m_end(text.data() + text.size())
    {
    }

    std::optional<Value> document()
    {
        skipSpace();
        std::optional<Value> value = parseValue(0);
        if (!value)
            return std::nullopt;
        skipSpace();
        // Anything after the value and its trailing space is refused: "1 2" gives "Unexpected
        // character at 2".
        if (m_at != m_end)
            return fail("Unexpected character");
        return value;
    }

    QString error() const { return m_error; }

private:
    // Only the first reason is kept, so an outer caller that fails too cannot overwrite the inner,
    // more precise one. At the end of input the message is "Unexpected end at" the total length,
    // whatever `what` says. Returning std::nullopt_t lets every parse function write "return
    // fail(...)" whatever optional it returns.
    std::nullopt_t fail(const char *what)
    {
        if (m_error.isEmpty()) {
            m_error = m_at == m_end ? QStringLiteral("Unexpected end at %1").arg(m_end - m_begin)
                                    : QStringLiteral("%1 at %2").arg(QLatin1String(what)).arg(m_at - m_begin);
        }
        return std::nullopt;
    }

    void skipSpace()
    {
        // Only the four white-space bytes RFC 8259 allows; a form feed or a non-breaking space is
        // an unexpected character.
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool take(char c)
    {
        if (m_at != m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool takeWord(QByteArrayView word)
    {
        // The length test comes first, so a word cut off by the end ("tru") is never read past; on
        // a mismatch m_at stays put, which leaves the error offset on the word's first letter.
        if (m_end - m_at < word.size() || QByteArrayView(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // depth counts the containers around this value: document() starts at 0 and each bracket adds
    // one before parseArray or parseObject checks it, so the 64th nested container is accepted and
    // the 65th is refused with the offset of its bracket.
    std::optional<Value> parseValue(int depth)
    {
        if (m_at == m_end)
            return fail("Unexpected end");
        switch (*m_at) {
        case '{': return parseObject(depth + 1);
        case '[': return parseArray(depth + 1);
        case '"': {
            std::optional<QString> text = parseString();
            if (!text)
                return std::nullopt;
            return Value(std::move(*text));
        }
        case 't':
            if (takeWord("true"))
                return Value(true);
            break;
        case 'f':
            if (takeWord("false"))
                return Value(false);
            break;
        case 'n':
            if (takeWord("null"))
                return Value();
            break;
        default:
            if (*m_at == '-' || (*m_at >= '0' && *m_at <= '9'))
                return parseNumber();
        }
        // Reached both by a word that only starts like a literal ("trux", "nul") and by any byte
        // no value can start with.
        return fail("Unexpected character");
    }

    std::optional<Value> parseArray(int depth)
    {
        if (depth > kMaxDepth)
            return fail("Nested too deeply");
        ++m_at; // [
        Array items;
        skipSpace();
        // An empty array returns here; after a comma a value is required, so "[1,]" fails on the
        // "]".
        if (take(']'))
            return Value(std::move(items));
        for (;;) {
            skipSpace();
            std::optional<Value> item = parseValue(depth);
            if (!item)
                return std::nullopt;
            items.append(std::move(*item));
            skipSpace();
            if (take(']'))
                return Value(std::move(items));
            if (!take(','))
                return fail("Expected , or ]");
        }
    }

    std::optional<Value> parseObject(int depth)
    {
        if (depth > kMaxDepth)
            return fail("Nested too deeply");
        ++m_at; // {
        Object members;
        QHash<QString, qsizetype> places; // filled once the object outgrows kScanMembers
        skipSpace();
        if (take('}'))
            return Value(std::move(members));
        for (;;) {
            skipSpace();
            if (m_at == m_end || *m_at != '"')
                return fail("Expected a member name");
            std::optional<QString> name = parseString();
            if (!name)
                return std::nullopt;
            skipSpace();
            if (!take(':'))
                return fail("Expected :");
            skipSpace();
            std::optional<Value> value = parseValue(depth);
            if (!value)
                return std::nullopt;
            put(members, places, std::move(*name), std::move(*value));
            skipSpace();
            if (take('}'))
                return Value(std::move(members));
            if (!take(','))
                return fail("Expected , or }");
        }
    }

    // A name sent again keeps its first place and takes the new value.
    static void put(Object &members, QHash<QString, qsizetype> &places, QString name, Value value)
    {
        // Below kScanMembers members a linear scan finds a repeat. Once the object reaches that
        // size, places is built from all members at once and then kept in step by every later
        // append, which holds because members never shrink. Example: {"a":1,"b":2,"a":3} gives
        // [("a",3),("b",2)].
        if (members.size() < kScanMembers) {
            for (Member &member : members) {
                if (member.first == name) {
                    member.second = std::move(value);
                    return;
                }
            }
        } else {
            if (places.isEmpty()) {
                for (qsizetype i = 0; i < members.size(); ++i)
                    places.insert(members[i].first, i);
            }
            const auto found = places.constFind(name);
            if (found != places.cend()) {
                members[*found].second = std::move(value);
                return;
            }
            places.insert(name, members.size());
        }
        members.append({std::move(name), std::move(value)});
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u"; -1 when they are not there.
    int hexQuad()
    {
        // Checks that four bytes remain before reading any of them; m_at moves only when all four
        // are hex digits.
        if (m_end - m_at < 4)
            return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_at[i]);
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        m_at += 4;
        return unit;
    }

    // After the backslash. A surrogate must come as a pair of escapes; a lone one is refused.
    bool parseEscape(QString &out)
    {
        if (m_at == m_end)
            return false;
        const char c = *m_at++;
        switch (c) {
        case '"': out.append(QLatin1Char('"')); return true;
        case '\\': out.append(QLatin1Char('\\')); return true;
        case '/': out.append(QLatin1Char('/')); return true;
        case 'b': out.append(QLatin1Char('\b')); return true;
        case 'f': out.append(QLatin1Char('\f')); return true;
        case 'n': out.append(QLatin1Char('\n')); return true;
        case 'r': out.append(QLatin1Char('\r')); return true;
        case 't': out.append(QLatin1Char('\t')); return true;
        case 'u': break;
        // Stepping back puts the error offset on the character after the backslash, for example
        // the "x" of "\x".
        default: --m_at; return false;
        }
        const int unit = hexQuad();
        // A low surrogate first is refused. A high one must be followed at once by a second escape
        // holding a low one, and the pair is appended as the two UTF-16 units of one character
        // above U+FFFF.
        if (unit < 0 || QChar::isLowSurrogate(char16_t(unit)))
            return false;
        if (!QChar::isHighSurrogate(char16_t(unit))) {
            out.append(QChar(char16_t(unit)));
            return true;
        }
        if (!takeWord("\\u"))
            return false;
        const int low = hexQuad();
        if (low < 0 || !QChar::isLowSurrogate(char16_t(low)))
            return false;
        out.append(QChar(char16_t(unit)));
        out.append(QChar(char16_t(low)));
        return true;
    }

    // One UTF-8 sequence of two to four bytes, checked as Unicode requires (no overlong forms, no
    // surrogates, nothing past U+10FFFF).
    bool parseUtf8(QString &out)
    {
        const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(m_at[i]); };
        const unsigned char lead = byte(0);
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        // Leads C0 and C1 (overlong two-byte forms only), F5 to FF and bare continuation bytes are
        // refused outright. The second byte's range then narrows: after E0 it must be A0 to BF,
        // after ED 80 to 9F (no surrogates), after F0 90 to BF, after F4 80 to 8F (nothing past
        // U+10FFFF).
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length test short-circuits before byte(1), so a sequence cut off by the end is never
        // read past; byte(0) exists because parseString calls here only with m_at before m_end.
        if (m_end - m_at < length || byte(1) < low || byte(1) > high)
            return false;
        // 0x7F >> length keeps the lead's payload bits: 0x1F, 0x0F or 0x07. Example: C3 A9 gives
        // 0x03 << 6 | 0x29 = 0xE9.
        char32_t code = lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (byte(i) & 0x3F);
        }
        m_at += length;
        if (QChar::requiresSurrogates(code)) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(char16_t(code)));
        }
        return true;
    }

    std::optional<QString> parseString()
    {
        // m_at is on the opening quote. Each turn takes the closing quote, one escape, a run of
        // plain ASCII appended in one piece, or one UTF-8 sequence; raw bytes below 0x20 are
        // refused as the grammar requires.
        ++m_at; // "
        QString out;
        for (;;) {
            if (m_at == m_end)
                return fail("Unexpected end");
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                return out;
            }
            if (c < 0x20)
                return fail("Control character in text");
            if (c == '\\') {
                ++m_at;
                if (!parseEscape(out))
                    return fail("Bad escape");
            } else if (c < 0x80) {
                const char *run = m_at;
                while (m_at != m_end && *m_at >= 0x20 && *m_at != '"' && *m_at != '\\')
                    ++m_at; // plain ASCII up to the next quote, escape, control or non-ASCII byte
                out.append(QLatin1String(run, m_at - run));
            } else if (!parseUtf8(out)) {
                return fail("Bad UTF-8");
            }
        }
    }

    bool digits()
    {
        const char *start = m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return m_at != start;
    }

    std::optional<Value> parseNumber()
    {
        const char *start = m_at;
        // The grammar is checked before any conversion: "-", "1." and "1e" each fail with
        // "Expected a digit". After a lone leading zero the number ends, so "01" returns 0 and the
        // caller fails on the "1".
        take('-');
        if (take('0')) {
            // nothing: a leading zero stands alone, "01" fails on the "1" after it
        } else if (!digits()) {
            return fail("Expected a digit");
        }
        bool integer = true;
        if (take('.')) {
            integer = false;
            if (!digits())
                return fail("Expected a digit");
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            integer = false;
            ++m_at;
            if (!take('+'))
                take('-');
            if (!digits())
                return fail("Expected a digit");
        }
        if (integer) {
            qint64 whole = 0;
            const auto [end, ec] = std::from_chars(start, m_at, whole);
            // Within qint64 and held exactly by a double: an integer; any other is read as a real.
            constexpr double kTwo63 = 9223372036854775808.0;
            const double asReal = double(whole);
            // "9007199254740993" rounds to ...992 as a double and so becomes a real;
            // "9223372036854775807" rounds to 2^63, which the test against kTwo63 catches before
            // the cast back to qint64, a value that type cannot hold. An integer from_chars cannot
            // fit falls through to the real path.
            if (ec == std::errc() && end == m_at && asReal < kTwo63 && qint64(asReal) == whole)
                return Value(whole);
        }
        double real = 0;
        const auto [end, ec] = std::from_chars(start, m_at, real);
        if (ec == std::errc::result_out_of_range) {
            // Too small to hold reads as zero; too large is refused (JSON has no infinity).
            if (magnitude(start, m_at) < 0)
                return Value(*start == '-' ? -0.0 : 0.0);
            // Resetting m_at, here and below, puts the error offset on the number's first byte.
            m_at = start;
            return fail("Number out of range");
        }
        if (ec != std::errc() || end != m_at || !std::isfinite(real)) {
            m_at = start;
            return fail("Bad number");
        }
        return Value(real);
    }

    // Roughly the decimal exponent of a number's first significant digit (its sign is all that counts).
    static qint64 magnitude(const char *at, const char *end)
    {
        // Examples: "123e-400" has place 3 and gives -397, so it reads as zero; "0.00012e400" has
        // place -3 (three zeros after the point) and gives 397, so it is refused.
        qint64 place = 0; // digits before the point, less the zeros after it before the first other one
        bool significant = false, fraction = false;
        for (; at != end && *at != 'e' && *at != 'E'; ++at) {
            if (*at == '.') {
                fraction = true;
            } else if (*at >= '0' && *at <= '9') {
                significant = significant || *at != '0';
                if (!fraction && significant)
                    ++place;
                else if (fraction && !significant)
                    --place;
            }
        }
        qint64 exponent = 0;
        bool negative = false;
        if (at != end) {
            ++at;
            negative = at != end && *at == '-';
            for (; at != end; ++at) {
                // The exponent is capped at 2^40 so an exponent written with thousands of digits
                // cannot overflow the sum; a '+' sign is passed over like any other non-digit.
                if (*at >= '0' && *at <= '9')
                    exponent = qMin<qint64>(exponent * 10 + (*at - '0'), qint64(1) << 40);
            }
        }
        return place + (negative ? -exponent : exponent);
    }

    const char *m_at;
    const char *m_begin;
    const char *m_end;
    QString m_error;
};

} // namespace

std::optional<Value> parse(QByteArrayView json, QString *error)
{
    Parser parser(json);
    std::optional<Value> value = parser.document();
    // *error is written only on failure; on success it keeps whatever it held.
    if (!value && error)
        *error = parser.error();
    return value;
}

} // namespace ojson
