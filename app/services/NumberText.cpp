#include "services/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace numbertext {
namespace {

// Decimals beyond this add nothing a double holds.
constexpr int kMaxDecimals = 30;

// |x| written out in full from its shortest round-trip digits: the whole part (at least "0") and the
// fraction (possibly empty), without exponent. x is finite.
struct Decimal {
    QByteArray whole;
    QByteArray fraction;
};

Decimal decimalOf(double x)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific);
    const QByteArrayView text(buffer, result.ptr - buffer); // "d[.ddd]e±xx"
    const qsizetype e = text.indexOf('e');
    QByteArray digits = text.first(e).toByteArray();
    digits.replace(".", "");
    const int exponent = std::atoi(text.sliced(e + 1).toByteArray().constData());
    Decimal out;
    if (exponent >= 0) {
        const qsizetype wholeDigits = exponent + 1;
        out.whole = digits.left(wholeDigits);
        out.whole.append(QByteArray(std::max<qsizetype>(0, wholeDigits - digits.size()), '0'));
        out.fraction = digits.mid(std::min(wholeDigits, digits.size()));
    } else {
        out.whole = "0";
        out.fraction = QByteArray(-exponent - 1, '0') + digits;
    }
    return out;
}

// Adds one to the last digit of a string of decimal digits, carrying to the left.
void increment(QByteArray &digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.prepend('1');
}

} // namespace

std::int64_t roundHalfAway(double x, std::int64_t min, std::int64_t max)
{
    if (std::isnan(x))
        return std::clamp<std::int64_t>(0, min, std::max(min, max));
    // Compared as doubles before converting: a double past the range would convert to anything.
    if (x >= double(max))
        return max;
    if (x <= double(min))
        return min;
    return std::clamp(static_cast<std::int64_t>(std::round(x)), min, std::max(min, max));
}

std::int64_t clampToInteger(double x, std::int64_t min, std::int64_t max)
{
    if (std::isnan(x) || x <= double(min))
        return min;
    if (x >= double(max))
        return max;
    return std::clamp(static_cast<std::int64_t>(x), min, std::max(min, max));
}

QString fixed(double x, int decimals)
{
    if (!std::isfinite(x))
        return QStringLiteral("0");
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    Decimal d = decimalOf(x);
    // Rounded as written in the shortest form, so 1.15 gives "1.2" though its double lies just below 1.15.
    const bool up = d.fraction.size() > decimals && d.fraction[decimals] >= '5';
    d.fraction.truncate(decimals);
    d.fraction.append(QByteArray(decimals - d.fraction.size(), '0'));
    QByteArray digits = d.whole + d.fraction;
    if (up)
        increment(digits);
    const qsizetype wholeDigits = digits.size() - decimals;
    QByteArray text = digits.left(wholeDigits);
    if (decimals > 0)
        text += '.' + digits.mid(wholeDigits);
    const bool zero = digits.count('0') == digits.size();
    if (x < 0 && !zero)
        text.prepend('-');
    return QString::fromLatin1(text);
}

QString shortest(double x)
{
    if (!std::isfinite(x) || x == 0)
        return QStringLiteral("0");
    const Decimal d = decimalOf(x);
    QByteArray text = d.whole;
    if (!d.fraction.isEmpty())
        text += '.' + d.fraction;
    if (x < 0)
        text.prepend('-');
    return QString::fromLatin1(text);
}

} // namespace numbertext
