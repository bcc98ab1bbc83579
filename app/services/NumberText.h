#pragma once

#include <QString>

#include <cstdint>

// Numbers from an appliance turned into the texts the screens show. Every conversion is defined for every
// double: NaN, infinities and values far outside a range are clamped, never undefined behaviour.
namespace numbertext {

// x rounded to a whole number, halves away from zero (2.5 → 3, -2.5 → -3), clamped to [min, max];
// NaN gives 0 clamped to the range.
std::int64_t roundHalfAway(double x, std::int64_t min = INT64_MIN / 2, std::int64_t max = INT64_MAX / 2);

// x clamped to [min, max] and cut to a whole number toward zero (floor for the non-negative values the
// screens use it for); NaN gives min.
std::int64_t clampToInteger(double x, std::int64_t min, std::int64_t max);

// x with exactly `decimals` digits after the point, the last one rounded halves away from zero:
// fixed(0.25, 1) == "0.3", fixed(0.75, 1) == "0.8", fixed(62.5, 0) == "63", fixed(-0.25, 1) == "-0.3".
// The digits rounded are those of shortest(x), so 1.15 gives "1.2" although its double lies just below
// 1.15 (the screens divide: 1150 mW / 1000). A result of zero has no minus sign ("0.0" for -0.04).
// Never an exponent; a value that is not finite gives "0"; decimals are taken within 0..30.
QString fixed(double x, int decimals);

// A number "as sent": the shortest text that reads back as x, never an exponent:
// 12.5 → "12.5", 64 → "64", 1234567 → "1234567", 0.0001 → "0.0001", 1e21 → "1000000000000000000000".
// Past the shortest digits, a large value is filled with zeros (1e300 → "1" and 300 zeros). -0.0 and a
// value that is not finite give "0".
QString shortest(double x);

} // namespace numbertext
