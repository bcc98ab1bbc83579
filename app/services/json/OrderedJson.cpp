// ojson values and the writing half (the reading half is OrderedJsonParse.cpp).
#include "services/json/OrderedJson.h"

#include "services/NumberText.h"

#include <charconv>
#include <cmath>

namespace ojson {

Value::Value() = default;
// Like Value(), m_data keeps its default alternative, index 0, which kind() maps to Kind's first
// value.
Value::Value(std::nullptr_t)
{
}
Value::Value(bool value)
    : m_data(value)
{
}
// Integers are stored as a double with the integer flag set, which writeNumber uses to print them
// without a fraction.
Value::Value(int value)
    : m_data(Number{double(value), true})
{
}
Value::Value(qint64 value)
    : m_data(Number{double(value), true})
{
}
Value::Value(double value)
    : m_data(Number{value, false})
{
}
Value::Value(QString value)
    : m_data(std::move(value))
{
}
// The bytes are decoded as UTF-8 into a QString.
Value::Value(const char *utf8)
    : m_data(QString::fromUtf8(utf8))
{
}
// Items are held by a shared pointer to const, so copies of this Value share one Array, which
// operator== compares by pointer first.
Value::Value(Array items)
    : m_data(std::make_shared<const Array>(std::move(items)))
{
}
Value::Value(Object members)
    : m_data(std::make_shared<const Object>(std::move(members)))
{
}

Value::Kind Value::kind() const
{
    // The variant's alternatives are in the order of Kind.
    return static_cast<Kind>(m_data.index());
}

std::optional<bool> Value::toBool() const
{
    if (const bool *value = std::get_if<bool>(&m_data))
        return *value;
    return std::nullopt;
}

std::optional<double> Value::toNumber() const
{
    if (const Number *number = std::get_if<Number>(&m_data))
        return number->value;
    return std::nullopt;
}

std::optional<QString> Value::toText() const
{
    if (const QString *text = std::get_if<QString>(&m_data))
        return *text;
    return std::nullopt;
}

// Null for any other kind; the pointer stays valid while this Value or a copy sharing its items
// lives.
const Array *Value::toArray() const
{
    const auto *items = std::get_if<std::shared_ptr<const Array>>(&m_data);
    return items ? items->get() : nullptr;
}

const Object *Value::toObject() const
{
    const auto *members = std::get_if<std::shared_ptr<const Object>>(&m_data);
    return members ? members->get() : nullptr;
}

bool Value::isInteger() const
{
    const Number *number = std::get_if<Number>(&m_data);
    return number && number->integer;
}

// Linear search in stored order; with duplicate names the first match wins, and a non-object gives
// nullptr.
const Value *Value::member(QStringView name) const
{
    if (const Object *members = toObject()) {
        for (const Member &member : *members) {
            if (member.first == name)
                return &member.second;
        }
    }
    return nullptr;
}

// Nullopt both when the member is missing and when it has another kind.
std::optional<double> Value::number(QStringView name) const
{
    const Value *value = member(name);
    return value ? value->toNumber() : std::nullopt;
}

std::optional<QString> Value::text(QStringView name) const
{
    const Value *value = member(name);
    return value ? value->toText() : std::nullopt;
}

std::optional<bool> Value::boolean(QStringView name) const
{
    const Value *value = member(name);
    return value ? value->toBool() : std::nullopt;
}

const Array *Value::array(QStringView name) const
{
    const Value *value = member(name);
    return value ? value->toArray() : nullptr;
}

const Object *Value::object(QStringView name) const
{
    const Value *value = member(name);
    return value ? value->toObject() : nullptr;
}

bool operator==(const Value &a, const Value &b)
{
    if (a.kind() != b.kind())
        return false;
    // The kinds are equal here, so b.toArray() is non-null; the pointer test skips the deep
    // compare for shared items.
    if (const Array *items = a.toArray())
        return items == b.toArray() || *items == *b.toArray();
    if (const Object *members = a.toObject())
        return members == b.toObject() || *members == *b.toObject();
    return a.m_data == b.m_data;
}

namespace {

void appendUnicodeEscape(QByteArray &out, char16_t unit)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(unit >> shift) & 0xF];
}

// Encodes one code point as UTF-8: U+00E9 gives 0xC3 0xA9, and U+1F600 gives F0 9F 98 80.
void appendUtf8(QByteArray &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// "<", ">" and "&" escaped keep "</script>" and "<!--" out of a page that embeds the text; U+2028 and
// U+2029 end a line in older script parsers. A lone surrogate (no character) is written as U+FFFD.
void writeText(QByteArray &out, QStringView text)
{
    out += '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Each case writes its escape and continues to the next unit, skipping the checks below.
        switch (unit) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '<':
        case '>':
        case '&':
        case 0x2028:
        case 0x2029: appendUnicodeEscape(out, unit); continue;
        default: break;
        }
        if (unit < 0x20) {
            appendUnicodeEscape(out, unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(out, 0xFFFD);
        } else {
            // Everything else, including non-ASCII text, is written as raw UTF-8 rather than
            // escaped.
            appendUtf8(out, unit);
        }
    }
    out += '"';
}

// Picks a form by value: non-finite gives null, an integer under 2^63 in magnitude goes through
// qint64, a magnitude of 1e21 or more gets an exponent, and the rest get the shortest digits.
void writeNumber(QByteArray &out, double value, bool integer)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    constexpr double kExponentFrom = 1e21;
    if (!std::isfinite(value)) {
        out += "null";
    } else if (integer && std::fabs(value) < kTwo63) {
        out += QByteArray::number(qint64(value));
    } else if (std::fabs(value) >= kExponentFrom) {
        char buffer[32];
        // 1.5e22 gives "1.5e+22": without a precision, to_chars writes the shortest digits that
        // read back to the value.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        out.append(buffer, result.ptr - buffer);
    } else {
        // Shortest digits, never an exponent here; a whole real keeps a fraction so that it reads back
        // as a real ("1700000000.0"), and -0.0 keeps its sign.
        const QByteArray text = numbertext::shortest(value).toLatin1();
        // The sign of a negative zero is added here, ahead of shortest's digits.
        if (std::signbit(value) && value == 0)
            out += '-';
        out += text;
        // 0.5 already has a point and is left alone.
        if (!integer && !text.contains('.'))
            out += ".0";
    }
}

void writeValue(QByteArray &out, const Value &value)
{
    // Output is compact, with no whitespace between tokens.
    switch (value.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += *value.toBool() ? "true" : "false"; break;
    case Value::Kind::Number: writeNumber(out, *value.toNumber(), value.isInteger()); break;
    case Value::Kind::String: writeText(out, *value.toText()); break;
    case Value::Kind::Array: {
        out += '[';
        bool first = true;
        for (const Value &item : *value.toArray()) {
            if (!std::exchange(first, false))
                out += ',';
            writeValue(out, item);
        }
        out += ']';
        break;
    }
    case Value::Kind::Object: {
        out += '{';
        bool first = true;
        // Members are written in their stored order, with names escaped like any string.
        for (const Member &member : *value.toObject()) {
            if (!std::exchange(first, false))
                out += ',';
            writeText(out, member.first);
            out += ':';
            writeValue(out, member.second);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

// Returns the whole text as UTF-8 bytes, built by one recursive writeValue pass.
QByteArray write(const Value &value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

} // namespace ojson
