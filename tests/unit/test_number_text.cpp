/*
 * Checks the numbertext helpers that turn doubles into text and into integers held in a given
 * qint64 range: fixed-decimal text that rounds halves away from zero, rounding and truncating with
 * clamping, and shortest round-trip text that never uses an exponent. Each function gets its own
 * data table that mixes ordinary values with NaN, the infinities, values at and past 2^63 and
 * halves that a double holds only approximately. The rows require a defined result for every
 * input: non-finite values write as "0", and NaN becomes zero pulled into the requested range.
 */
#include "services/NumberText.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    void fixedRoundsHalvesAwayFromZero_data();
    void fixedRoundsHalvesAwayFromZero();
    void roundHalfAwayClamps_data();
    void roundHalfAwayClamps();
    void clampToIntegerIsDefinedEverywhere_data();
    void clampToIntegerIsDefinedEverywhere();
    void shortestNeverUsesAnExponent_data();
    void shortestNeverUsesAnExponent();
};

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");
constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();
} // namespace

void TestNumberText::fixedRoundsHalvesAwayFromZero_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    // Each of these halves would go the other way with round-half-even (printf) or round-half-down.
    QTest::newRow("68.5 percent") << 68.5 << 0 << "69";
    // 250 / 1000.0 is exactly 0.25 in binary, so this is a true half: half-even would give 0.2,
    // half away from zero gives 0.3.
    QTest::newRow("250 mW in W") << 250 / 1000.0 << 1 << "0.3";
    QTest::newRow("750 mW in W") << 750 / 1000.0 << 1 << "0.8";
    QTest::newRow("62.5 degrees") << 62.5 << 0 << "63";
    QTest::newRow("61.5 degrees") << 61.5 << 0 << "62";
    QTest::newRow("2.5 seconds") << 2.5 << 0 << "3";
    QTest::newRow("-2.5 away from zero") << -2.5 << 0 << "-3";
    QTest::newRow("-0.25 away from zero") << -0.25 << 1 << "-0.3";
    QTest::newRow("0.5") << 0.5 << 0 << "1";
    // Rounded as written: the doubles of 1150 mW / 1000 and of 0.35 lie just below the half.
    QTest::newRow("1150 mW in W") << 1150 / 1000.0 << 1 << "1.2";
    QTest::newRow("0.35") << 0.35 << 1 << "0.4";
    // Guards the other side: a value merely near a half must not be rounded up, so 0.2499999 stays
    // 0.2.
    QTest::newRow("just below a half") << 0.2499999 << 1 << "0.2";
    // A carry out of the decimals reaches the whole part and the decimal count is kept: 9.96
    // becomes 10.0, 99.95 becomes 100.0 with a new digit.
    QTest::newRow("carry into the whole part") << 9.96 << 1 << "10.0";
    QTest::newRow("carry into a new digit") << 99.95 << 1 << "100.0";
    QTest::newRow("padded with zeros") << 3.0 << 2 << "3.00";
    QTest::newRow("small to zero") << 0.04 << 1 << "0.0";
    // -0.04 rounds to zero and the sign is dropped, so "-0.0" never appears.
    QTest::newRow("no minus zero") << -0.04 << 1 << "0.0";
    QTest::newRow("tiny") << 5e-324 << 1 << "0.0";
    // 1e21 is written out as all 22 digits, not in exponent form.
    QTest::newRow("large without exponent") << 1e21 << 0 << "1000000000000000000000";
    QTest::newRow("many digits") << 1234567.891 << 1 << "1234567.9";
    // A negative decimal count is treated as zero, so 2.5 with -3 still rounds to "3".
    QTest::newRow("negative decimals as none") << 2.5 << -3 << "3";
    // Every non-finite input writes as "0", whatever the decimal count.
    QTest::newRow("NaN") << kNaN << 1 << "0";
    QTest::newRow("infinity") << kInf << 1 << "0";
    QTest::newRow("minus infinity") << -kInf << 0 << "0";
}

void TestNumberText::fixedRoundsHalvesAwayFromZero()
{
    QFETCH(double, x);
    QFETCH(int, decimals);
    QFETCH(QString, text);

    QCOMPARE(numbertext::fixed(x, decimals), text);
}

void TestNumberText::roundHalfAwayClamps_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("rounded");

    // Half of each qint64 limit, so the huge and infinite rows show clamping to the given bounds
    // rather than to the type's own limits.
    const qint64 low = kMin64 / 2, high = kMax64 / 2;
    QTest::newRow("68.5") << 68.5 << low << high << qint64(69);
    QTest::newRow("2.5") << 2.5 << low << high << qint64(3);
    QTest::newRow("-2.5") << -2.5 << low << high << qint64(-3);
    // This double plus 0.5 rounds to exactly 1.0 in binary, so rounding by floor(x + 0.5) would
    // give 1; the row requires 0.
    QTest::newRow("largest double below a half") << 0.49999999999999994 << low << high << qint64(0);
    QTest::newRow("1e300") << 1e300 << low << high << high;
    QTest::newRow("-1e300") << -1e300 << low << high << low;
    QTest::newRow("infinity") << kInf << low << high << high;
    QTest::newRow("minus infinity") << -kInf << low << high << low;
    // NaN gives zero pulled into the range: 0 here, 1 in the 1..10 row below.
    QTest::newRow("NaN") << kNaN << low << high << qint64(0);
    // Stepping down from 2^63 gives 2^63 - 1024, the largest double below 2^63; it fits in qint64
    // and must come back exactly, not clamped.
    QTest::newRow("just below 2^63 in the full range")
        << std::nextafter(9.223372036854775808e18, 0.0) << kMin64 << kMax64 << qint64(9223372036854774784);
    // 2^63 is one past kMax64, so it clamps; -2^63 equals kMin64 and is held exactly.
    QTest::newRow("2^63 in the full range") << 9.223372036854775808e18 << kMin64 << kMax64 << kMax64;
    QTest::newRow("-2^63 in the full range") << -9.223372036854775808e18 << kMin64 << kMax64 << kMin64;
    QTest::newRow("150 percent in 0..100") << 150.0 << qint64(0) << qint64(100) << qint64(100);
    QTest::newRow("-5 in 0..100") << -5.0 << qint64(0) << qint64(100) << qint64(0);
    QTest::newRow("NaN in 1..10") << kNaN << qint64(1) << qint64(10) << qint64(1);
}

void TestNumberText::roundHalfAwayClamps()
{
    QFETCH(double, x);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(qint64, rounded);

    QCOMPARE(numbertext::roundHalfAway(x, min, max), rounded);
}

void TestNumberText::clampToIntegerIsDefinedEverywhere_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("integer");

    // clampToInteger truncates toward zero, unlike roundHalfAway: 59.9 gives 59 and -1.5 gives -1.
    QTest::newRow("59.9 seconds") << 59.9 << qint64(0) << qint64(1000) << qint64(59);
    QTest::newRow("toward zero") << -1.5 << qint64(-10) << qint64(10) << qint64(-1);
    QTest::newRow("1e300") << 1e300 << qint64(0) << qint64(1000) << qint64(1000);
    QTest::newRow("-1e300") << -1e300 << qint64(0) << qint64(1000) << qint64(0);
    // NaN lands on min, 5, the same as zero clamped into 5..1000.
    QTest::newRow("NaN") << kNaN << qint64(5) << qint64(1000) << qint64(5);
    QTest::newRow("infinity") << kInf << qint64(0) << qint64(1000) << qint64(1000);
    QTest::newRow("minus infinity") << -kInf << qint64(0) << qint64(1000) << qint64(0);
    QTest::newRow("2^63 in the full range") << 9.223372036854775808e18 << kMin64 << kMax64 << kMax64;
    QTest::newRow("-1e19 in the full range") << -1e19 << kMin64 << kMax64 << kMin64;
}

void TestNumberText::clampToIntegerIsDefinedEverywhere()
{
    QFETCH(double, x);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(qint64, integer);

    QCOMPARE(numbertext::clampToInteger(x, min, max), integer);
}

void TestNumberText::shortestNeverUsesAnExponent_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("text");

    QTest::newRow("12.5 GB") << 12.5 << "12.5";
    QTest::newRow("64 GB") << 64.0 << "64";
    QTest::newRow("1234567") << 1234567.0 << "1234567";
    QTest::newRow("0.0001") << 0.0001 << "0.0001";
    QTest::newRow("negative") << -12.5 << "-12.5";
    QTest::newRow("sum that is not 0.3") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("1e21") << 1e21 << "1" + QString(21, u'0');
    // The shortest digits that round-trip are 17 long; zeros then fill out to the decimal point.
    QTest::newRow("shortest digits padded") << 1.2345678901234568e20 << "123456789012345680000";
    QTest::newRow("1e300") << 1e300 << "1" + QString(300, u'0');
    // The smallest double written in full needs 323 zeros after the point before its one digit.
    QTest::newRow("smallest double") << 5e-324 << "0." + QString(323, u'0') + "5";
    // The sign of minus zero is dropped.
    QTest::newRow("minus zero") << -0.0 << "0";
    QTest::newRow("NaN") << kNaN << "0";
    QTest::newRow("infinity") << kInf << "0";
}

void TestNumberText::shortestNeverUsesAnExponent()
{
    QFETCH(double, x);
    QFETCH(QString, text);

    const QString written = numbertext::shortest(x);
    QCOMPARE(written, text);
    // Only finite values are read back, since NaN and infinity write "0"; the read-back proves the
    // digits are enough to recover the exact double.
    if (std::isfinite(x))
        QCOMPARE(written.toDouble(), x);
}

QTEST_GUILESS_MAIN(TestNumberText)
#include "test_number_text.moc"
