#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

// JSON that keeps the order of an object's members, both ways: read as the appliance sent them (its
// sensors and services are shown in that order; QJsonObject would sort them) and written in the order
// given (request bodies and the offline index are compared and read by others).
namespace ojson {

class Value;
using Member = std::pair<QString, Value>;
using Array = QList<Value>;
using Object = QList<Member>;

class Value {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Value(); // null
    Value(std::nullptr_t);
    Value(bool value);
    Value(int value); // an integer: written without a fraction
    Value(qint64 value); // held as a double: past 2^53 its last digits may change
    Value(double value); // a real: a whole one is written with a fraction ("1700000000.0")
    Value(QString value);
    Value(const char *utf8);
    Value(Array items);
    Value(Object members);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isArray() const { return kind() == Kind::Array; }

    // Typed reads. A value of another kind gives nothing: a member of the wrong kind counts as absent.
    std::optional<bool> toBool() const;
    std::optional<double> toNumber() const;
    std::optional<QString> toText() const;
    const Array *toArray() const;
    const Object *toObject() const;
    // A number sent without fraction or exponent ("64", not "64.0"): as sent, it reads back as one.
    // Only when a double holds it exactly within qint64: "9007199254740993" is read as a real.
    bool isInteger() const;

    // The member of an object by name; nullptr when this is not an object or has no such member.
    const Value *member(QStringView name) const;
    // Shorthands for member(name)->toX(), nothing when the member is absent or of another kind.
    std::optional<double> number(QStringView name) const;
    std::optional<QString> text(QStringView name) const;
    std::optional<bool> boolean(QStringView name) const;
    const Array *array(QStringView name) const;
    const Object *object(QStringView name) const;

    // Equal kinds and contents; objects compare in order.
    friend bool operator==(const Value &a, const Value &b);

private:
    struct Number {
        double value;
        bool integer;
        friend bool operator==(const Number &, const Number &) = default;
    };
    std::variant<std::monostate, bool, Number, QString, std::shared_ptr<const Array>, std::shared_ptr<const Object>>
        m_data;
};

// How deep arrays and objects may nest in what is read: deeper input is refused, never a stack overflow.
inline constexpr int kMaxDepth = 64;

// Parses one JSON document (RFC 8259; UTF-8, optional byte-order mark refused, white space around it).
// An object keeps its members in the order sent; a name sent twice keeps its first place and its last
// value, as a map that remembers insertion order would. Nothing on any error, with a short plain reason
// in *error ("Unexpected character at 12", "Nested too deeply at 64"; the number is a byte offset). The
// caller bounds the input's size; a value takes about 32 bytes, so "[0,0,…]" costs some 16 times its text.
// Refused besides what the grammar refuses: bytes that are not UTF-8 (overlong forms, surrogates, past
// U+10FFFF), a \u escape of a surrogate that is not a high one followed by an escaped low one, and a
// number too large for a double ("1e400"); one too small to hold reads as zero ("1e-400").
std::optional<Value> parse(QByteArrayView json, QString *error = nullptr);

// Compact JSON text: members in the order given, texts escaped (with "<", ">", "&", U+2028 and U+2029 as
// \u escapes, so the text is safe inside a page's script), integers as integers, reals in their shortest
// form that reads back the same, a whole real with ".0", never an exponent below 1e21. A real that is not
// finite (JSON has none) is written as null. From 1e21 on a real has an exponent ("1e+21"); -0.0 is "-0.0".
// A lone surrogate in a text (no character) is written as U+FFFD.
QByteArray write(const Value &value);

} // namespace ojson
