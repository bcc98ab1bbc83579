/*
 * Tests the ojson reader and writer, which keep object members in the order they arrive. parse
 * takes a byte view, returns an optional Value and on refusal fills an error text of the form
 * "<reason> at <byte offset>"; write produces compact UTF-8 bytes. The tables check that documents
 * read and write back with their order, number form (integer or real) and text intact, that typed
 * member reads give nothing for the wrong kind, how values built in code are written, which inputs
 * are refused and at which offset, and that parse never reads past the end of the view it is
 * given.
 */
#include "services/json/OrderedJson.h"

#include <QTest>

#include <cmath>
#include <limits>

using ojson::Value;

// Lets Value be a QTest data column, which carries it in a QVariant.
Q_DECLARE_METATYPE(ojson::Value)

class TestOrderedJson : public QObject {
    Q_OBJECT
private slots:
    void readsAndWritesBack_data();
    void readsAndWritesBack();
    void typedReadsOfTheWrongKindGiveNothing_data();
    void typedReadsOfTheWrongKindGiveNothing();
    void writesValuesInTheirForms_data();
    void writesValuesInTheirForms();
    void refusesWhatIsNotJson_data();
    void refusesWhatIsNotJson();
    void readsNoFurtherThanTheViewGiven();
};

namespace {
// depth opening brackets, the inner text, then depth closing ones; 64 levels are accepted and 65
// refused.
QByteArray nested(int depth, char open, char close, QByteArray inner = "0")
{
    return QByteArray(depth, open) + inner + QByteArray(depth, close);
}

// Each level adds the five bytes {"a": before the inner text, which is why 65 levels fail at
// offset 64 × 5 = 320, the 65th brace.
QByteArray nestedObjects(int depth)
{
    QByteArray text = "0";
    for (int i = 0; i < depth; ++i)
        text = "{\"a\":" + text + "}";
    return text;
}

// An object of n members k0..k{n-1}, then k1 once more: past the size where names are scanned.
QByteArray largeObjectWithRepeat(int n, QByteArray *expected)
{
    // text gets n members and then k1 again; expected keeps k1 in its second place but with the
    // last value "again", every other member as written.
    QByteArray text = "{";
    *expected = "{";
    for (int i = 0; i < n; ++i) {
        const QByteArray member = "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
        text += member + ",";
        *expected += (i == 1 ? QByteArray("\"k1\":\"again\"") : member) + (i + 1 < n ? "," : "}");
    }
    // The repeated member closes the object, so text holds n + 1 members with no trailing comma.
    text += "\"k1\":\"again\"}";
    return text;
}
} // namespace

void TestOrderedJson::readsAndWritesBack_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("members in the order sent")
        << QByteArray(R"({"b":1,"a":2,"c":3})") << QByteArray(R"({"b":1,"a":2,"c":3})");
    QTest::newRow("nested order too") << QByteArray(R"({"z":{"y":[3,1],"x":null},"a":[{"q":1,"p":2}]})")
                                      << QByteArray(R"({"z":{"y":[3,1],"x":null},"a":[{"q":1,"p":2}]})");
    QTest::newRow("a repeated name keeps its first place and last value")
        << QByteArray(R"({"a":1,"b":2,"a":3})") << QByteArray(R"({"a":3,"b":2})");
    QByteArray expected;
    // 40 members are used to go past the size named in the comment above largeObjectWithRepeat.
    const QByteArray large = largeObjectWithRepeat(40, &expected);
    QTest::newRow("repeated name in a large object") << large << expected;
    QTest::newRow("white space around and between")
        << QByteArray(" \t\r\n{ \"a\" : [ 1 , 2 ] ,\n\"b\":\t{ } }\r\n ") << QByteArray(R"({"a":[1,2],"b":{}})");
    QTest::newRow("literals and empty containers")
        << QByteArray("[true,false,null,[],{},\"\"]") << QByteArray("[true,false,null,[],{},\"\"]");
    // Whether the input had a fraction or exponent decides integer or real, and the written form
    // follows: a real always shows a point or an exponent, so 64.0 stays 64.0.
    QTest::newRow("integer stays integer") << QByteArray("64") << QByteArray("64");
    QTest::newRow("negative integer") << QByteArray("-17") << QByteArray("-17");
    QTest::newRow("whole real keeps its fraction") << QByteArray("64.0") << QByteArray("64.0");
    // 1.7e9 is a real, written without exponent and given a ".0".
    QTest::newRow("epoch seconds as a real") << QByteArray("1.7e9") << QByteArray("1700000000.0");
    QTest::newRow("exponent makes a real") << QByteArray("1E2") << QByteArray("100.0");
    QTest::newRow("negative exponent") << QByteArray("25e-2") << QByteArray("0.25");
    // 9007199254740993 has no exact double; the nearest, 2^53, comes out as a real so the change
    // is visible, while 2^53 + 2 is exact and stays an integer.
    QTest::newRow("2^53 + 1 is not held exactly: a real")
        << QByteArray("9007199254740993") << QByteArray("9007199254740992.0");
    QTest::newRow("2^53 + 2 is held exactly: an integer")
        << QByteArray("9007199254740994") << QByteArray("9007199254740994");
    // 2^63 is past qint64, so it becomes a real: shortest digits padded with zeros, plus ".0".
    QTest::newRow("past qint64: a real") << QByteArray("9223372036854775808") << QByteArray("9223372036854776000.0");
    // An integer minus zero loses its sign; a real one keeps it.
    QTest::newRow("minus zero integer") << QByteArray("-0") << QByteArray("0");
    QTest::newRow("minus zero real keeps its sign") << QByteArray("-0.0") << QByteArray("-0.0");
    // Underflow reads as zero rather than failing, unlike overflow, which is refused below.
    QTest::newRow("too small to hold reads as zero") << QByteArray("1e-400") << QByteArray("0.0");
    QTest::newRow("too small, negative") << QByteArray("-0.0000001e-330") << QByteArray("-0.0");
    // Zero with a huge exponent is 0.0, not an out-of-range error.
    QTest::newRow("huge exponent of zero") << QByteArray("0e999999999999999999999") << QByteArray("0.0");
    QTest::newRow("shortest real") << QByteArray("0.1") << QByteArray("0.1");
    QTest::newRow("below 1e21 without exponent") << QByteArray("1e20") << QByteArray("100000000000000000000.0");
    // From 1e21 up the writer switches to exponent form with an explicit plus sign.
    QTest::newRow("1e21 with exponent") << QByteArray("1e21") << QByteArray("1e+21");
    QTest::newRow("largest real") << QByteArray("1.7976931348623157e308") << QByteArray("1.7976931348623157e+308");
    QTest::newRow("escapes read") << QByteArray(R"("\u0041\n\"\\\/\b\f\r\t")") << QByteArray(R"("A\n\"\\/\b\f\r\t")");
    // The two escapes combine into one code point, written as its raw UTF-8 bytes.
    QTest::newRow("surrogate pair escape") << QByteArray(R"("\ud83d\ude00")") << QByteArray("\"\xF0\x9F\x98\x80\"");
    QTest::newRow("raw UTF-8 kept") << QByteArray("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"")
                                    << QByteArray("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"");
    QTest::newRow("markup escaped on the way out")
        << QByteArray(R"({"t":"</script><!--&"})") << QByteArray(R"({"t":"\u003c/script\u003e\u003c!--\u0026"})");
    // U+2028 and U+2029 arrive as raw UTF-8 and leave as escapes.
    QTest::newRow("line separators escaped")
        << QByteArray("\"a\xE2\x80\xA8 b\xE2\x80\xA9\"") << QByteArray(R"("a\u2028 b\u2029")");
    QTest::newRow("NUL as an escape") << QByteArray(R"("a\u0000b\u001f")") << QByteArray(R"("a\u0000b\u001f")");
    // Member names go through the same escaping as string values.
    QTest::newRow("names escaped too") << QByteArray(R"({"<\n>":1})") << QByteArray(R"({"\u003c\n\u003e":1})");
    QTest::newRow("64 levels deep") << nested(64, '[', ']') << nested(64, '[', ']');
    QTest::newRow("64 objects deep") << nestedObjects(64) << nestedObjects(64);
}

// What is read writes back in its compact form, and that form reads back to the same value.
void TestOrderedJson::readsAndWritesBack()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);

    QString error;
    // The error text is printed when a row that should read fails.
    const std::optional<Value> value = ojson::parse(input, &error);
    QVERIFY2(value, qPrintable(error));
    QCOMPARE(ojson::write(*value), written);
    // The compact form must read back to an equal value.
    const std::optional<Value> again = ojson::parse(written);
    QVERIFY(again);
    QVERIFY(*again == *value);
    // The integer flag is compared as well, so a round trip cannot turn 64 into 64.0 unnoticed.
    QCOMPARE(again->isInteger(), value->isInteger());
}

void TestOrderedJson::typedReadsOfTheWrongKindGiveNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("integer");

    // kind -1 marks the absent member; integer is true only for the number written without a
    // fraction.
    QTest::newRow("integer") << "n" << int(Value::Kind::Number) << true;
    QTest::newRow("whole real") << "r" << int(Value::Kind::Number) << false;
    QTest::newRow("number as text") << "s" << int(Value::Kind::String) << false;
    QTest::newRow("boolean") << "b" << int(Value::Kind::Bool) << false;
    QTest::newRow("true as text") << "bs" << int(Value::Kind::String) << false;
    QTest::newRow("null") << "z" << int(Value::Kind::Null) << false;
    QTest::newRow("array") << "a" << int(Value::Kind::Array) << false;
    QTest::newRow("object") << "o" << int(Value::Kind::Object) << false;
    QTest::newRow("absent") << "missing" << -1 << false;
}

void TestOrderedJson::typedReadsOfTheWrongKindGiveNothing()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(bool, integer);

    // Each member holds 64 or true in a different kind, so every typed read has exactly one row
    // where it succeeds, and "64" and "true" as text must not pass as a number or a boolean.
    const std::optional<Value> doc =
        ojson::parse(R"({"n":64,"r":64.0,"s":"64","b":true,"bs":"true","z":null,"a":[1],"o":{"x":1}})");
    QVERIFY(doc);
    // member gives a pointer, null when no member has that name.
    const Value *member = doc->member(name);
    QCOMPARE(member != nullptr, kind >= 0);
    if (member) {
        QCOMPARE(int(member->kind()), kind);
        QCOMPARE(member->isInteger(), integer);
    }
    // Each typed read succeeds only for its own kind; the value reads return optionals, the
    // container reads pointers.
    QCOMPARE(doc->number(name).has_value(), kind == int(Value::Kind::Number));
    QCOMPARE(doc->text(name).has_value(), kind == int(Value::Kind::String));
    QCOMPARE(doc->boolean(name).has_value(), kind == int(Value::Kind::Bool));
    QCOMPARE(doc->array(name) != nullptr, kind == int(Value::Kind::Array));
    QCOMPARE(doc->object(name) != nullptr, kind == int(Value::Kind::Object));
    if (kind == int(Value::Kind::Number))
        QCOMPARE(*doc->number(name), 64.0);
    // Only an object has members.
    if (member)
        QVERIFY(!member->member(u"x") || kind == int(Value::Kind::Object));
}

void TestOrderedJson::writesValuesInTheirForms_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QByteArray>("written");

    const double inf = std::numeric_limits<double>::infinity();
    // A whole real keeps ".0" when written; Value(64) is an integer and has none.
    QTest::newRow("whole real") << Value(1700000000.0) << QByteArray("1700000000.0");
    QTest::newRow("integer") << Value(64) << QByteArray("64");
    QTest::newRow("large qint64") << Value(qint64(1) << 40) << QByteArray("1099511627776");
    QTest::newRow("shortest real") << Value(0.1) << QByteArray("0.1");
    QTest::newRow("sum that is not 0.3") << Value(0.1 + 0.2) << QByteArray("0.30000000000000004");
    // At least down to 1e-7, small reals are written in full without an exponent.
    QTest::newRow("small real without exponent") << Value(1e-7) << QByteArray("0.0000001");
    // The last double below 1e21 still writes in full, its shortest digits padded with zeros.
    QTest::newRow("largest real below 1e21")
        << Value(std::nextafter(1e21, 0.0)) << QByteArray("999999999999999900000.0");
    QTest::newRow("1e21") << Value(1e21) << QByteArray("1e+21");
    QTest::newRow("minus zero") << Value(-0.0) << QByteArray("-0.0");
    // NaN and the infinities have no JSON form and write as null.
    QTest::newRow("NaN") << Value(std::nan("")) << QByteArray("null");
    QTest::newRow("infinity") << Value(-inf) << QByteArray("null");
    QTest::newRow("script end") << Value("</script>") << QByteArray(R"("\u003c/script\u003e")");
    QTest::newRow("ampersand") << Value("a&b") << QByteArray(R"("a\u0026b")");
    QTest::newRow("U+2028") << Value(QString(QChar(0x2028))) << QByteArray(R"("\u2028")");
    // Characters below 0x20 are escaped, tab by its short form; 0x7f is written raw.
    QTest::newRow("control characters") << Value(QString::fromLatin1("\x01\t\x7f")) << QByteArray("\"\\u0001\\t\x7f\"");
    QString loneSurrogate(QChar(0xD800));
    loneSurrogate.append(QLatin1Char('x'));
    // A lone surrogate has no UTF-8 form and is written as U+FFFD, the following x unchanged.
    QTest::newRow("lone surrogate becomes U+FFFD") << Value(loneSurrogate) << QByteArray("\"\xEF\xBF\xBDx\"");
    // Members are written in the order given, not sorted.
    QTest::newRow("members in the order given")
        << Value(ojson::Object{{"z", 1}, {"a", ojson::Array{nullptr, true, "x"}}, {"m", 2.5}})
        << QByteArray(R"({"z":1,"a":[null,true,"x"],"m":2.5})");
}

void TestOrderedJson::writesValuesInTheirForms()
{
    QFETCH(Value, value);
    QFETCH(QByteArray, written);

    QCOMPARE(ojson::write(value), written);
}

void TestOrderedJson::refusesWhatIsNotJson_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("reason");

    // "Unexpected end" reports the input's length, here 0 and, after the white space, 2.
    QTest::newRow("empty") << QByteArray() << "Unexpected end at 0";
    QTest::newRow("only white space") << QByteArray(" \n") << "Unexpected end at 2";
    // A byte-order mark is not skipped; it is refused at offset 0.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << "Unexpected character at 0";
    // The explicit size keeps the NUL inside the input, so it is a third byte at offset 2 after
    // the document.
    QTest::newRow("NUL after the document") << QByteArray("{}\0", 3) << "Unexpected character at 2";
    // Raw control bytes in a text are refused at their own offset; inside a text they must be
    // escaped.
    QTest::newRow("NUL in a text") << QByteArray("\"a\0b\"", 5) << "Control character in text at 2";
    QTest::newRow("raw tab in a text") << QByteArray("\"a\tb\"") << "Control character in text at 2";
    QTest::newRow("raw line feed in a text") << QByteArray("\"a\nb\"") << "Control character in text at 2";
    QTest::newRow("truncated text") << QByteArray("\"abc") << "Unexpected end at 4";
    QTest::newRow("truncated object") << QByteArray("{\"a\":") << "Unexpected end at 5";
    QTest::newRow("truncated array") << QByteArray("[1,2") << "Unexpected end at 4";
    QTest::newRow("truncated escape") << QByteArray("\"\\u12") << "Bad escape at 3";
    QTest::newRow("unknown escape") << QByteArray("\"\\x\"") << "Bad escape at 2";
    QTest::newRow("upper-case U escape") << QByteArray("\"\\U0041\"") << "Bad escape at 2";
    // Surrogate errors point just past the escape where a matching surrogate was needed: 7 after
    // the first escape, 13 after the second one.
    QTest::newRow("lone high surrogate") << QByteArray(R"("\ud800")") << "Bad escape at 7";
    QTest::newRow("high surrogate then a letter") << QByteArray(R"("\ud800\u0041")") << "Bad escape at 13";
    QTest::newRow("high surrogate then raw text") << QByteArray(R"("\ud800xy")") << "Bad escape at 7";
    QTest::newRow("lone low surrogate") << QByteArray(R"("\udc00")") << "Bad escape at 7";
    // UTF-8 errors point at the lead byte of the bad sequence, offset 1 after the quote.
    QTest::newRow("overlong UTF-8") << QByteArray("\"\xC0\xAF\"") << "Bad UTF-8 at 1";
    QTest::newRow("surrogate in UTF-8") << QByteArray("\"\xED\xA0\x80\"") << "Bad UTF-8 at 1";
    QTest::newRow("past U+10FFFF") << QByteArray("\"\xF4\x90\x80\x80\"") << "Bad UTF-8 at 1";
    QTest::newRow("lone continuation byte") << QByteArray("\"\x80\"") << "Bad UTF-8 at 1";
    QTest::newRow("UTF-8 cut at the end") << QByteArray("\"\xE2\x82") << "Bad UTF-8 at 1";
    QTest::newRow("byte FF") << QByteArray("\"\xFF\"") << "Bad UTF-8 at 1";
    // The number 0 ends at once, so the 1 after it is an unexpected character.
    QTest::newRow("leading zero") << QByteArray("01") << "Unexpected character at 1";
    QTest::newRow("negative leading zero") << QByteArray("-01") << "Unexpected character at 2";
    QTest::newRow("point without digits") << QByteArray("1.") << "Unexpected end at 2";
    QTest::newRow("point first") << QByteArray(".5") << "Unexpected character at 0";
    QTest::newRow("minus alone") << QByteArray("-") << "Unexpected end at 1";
    QTest::newRow("minus then letter") << QByteArray("-a") << "Expected a digit at 1";
    QTest::newRow("plus sign") << QByteArray("+1") << "Unexpected character at 0";
    QTest::newRow("exponent without digits") << QByteArray("1e+") << "Unexpected end at 3";
    QTest::newRow("hex") << QByteArray("0x10") << "Unexpected character at 1";
    // Out-of-range errors point where the number starts, 1 inside the array, 0 at the minus sign.
    QTest::newRow("overflowing real") << QByteArray("[1e400]") << "Number out of range at 1";
    QTest::newRow("overflowing negative real") << QByteArray("-1e400") << "Number out of range at 0";
    // A 401-digit integer overflows a double and is refused like a real.
    QTest::newRow("overflowing long integer") << QByteArray("1" + QByteArray(400, '0')) << "Number out of range at 0";
    QTest::newRow("NaN") << QByteArray("NaN") << "Unexpected character at 0";
    QTest::newRow("Infinity") << QByteArray("[-Infinity]") << "Expected a digit at 2";
    QTest::newRow("trailing comma in array") << QByteArray("[1,]") << "Unexpected character at 3";
    QTest::newRow("trailing comma in object") << QByteArray(R"({"a":1,})") << "Expected a member name at 7";
    QTest::newRow("leading comma") << QByteArray("[,1]") << "Unexpected character at 1";
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})") << "Expected : at 5";
    QTest::newRow("missing comma") << QByteArray("[1 2]") << "Expected , or ] at 3";
    QTest::newRow("unquoted name") << QByteArray("{a:1}") << "Expected a member name at 1";
    QTest::newRow("single quotes") << QByteArray("'a'") << "Unexpected character at 0";
    QTest::newRow("comment") << QByteArray("// x\n{}") << "Unexpected character at 0";
    QTest::newRow("trailing garbage") << QByteArray("{} x") << "Unexpected character at 3";
    QTest::newRow("two documents") << QByteArray("[1] [2]") << "Unexpected character at 4";
    // A cut literal is refused at its first byte; one that runs on is refused at its first extra
    // byte.
    QTest::newRow("cut literal") << QByteArray("tru") << "Unexpected character at 0";
    QTest::newRow("literal run on") << QByteArray("nulls") << "Unexpected character at 4";
    QTest::newRow("65 arrays deep") << nested(65, '[', ']') << "Nested too deeply at 64";
    QTest::newRow("65 objects deep") << nestedObjects(65) << "Nested too deeply at 320";
    // The depth limit stops 100000 brackets at the 65th, offset 64, before nesting any deeper.
    QTest::newRow("100000 open brackets") << QByteArray(100000, '[') << "Nested too deeply at 64";
    // A brace must be followed by a member name, so the second brace fails at offset 1 before
    // depth matters.
    QTest::newRow("100000 open objects") << QByteArray(100000, '{') << "Expected a member name at 1";
}

void TestOrderedJson::refusesWhatIsNotJson()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, reason);

    QString error;
    QVERIFY(!ojson::parse(input, &error));
    QCOMPARE(error, reason);
}

// Every part of a document is refused, also when the bytes after it in memory would complete it.
void TestOrderedJson::readsNoFurtherThanTheViewGiven()
{
    // The document holds each kind of token: an escape and raw UTF-8 in one text, a negative real
    // with an exponent, both literals and an empty object.
    const QByteArray whole = "{\"a\":[1,-2.5e1,\"x\\u00e9\xC3\xA9\",true,null],\"b\":{}}";
    QVERIFY(ojson::parse(whole));
    // Every prefix from empty up to one byte short must be refused; the bytes after the view are
    // still in memory, so a reader running past the size would see a complete document.
    for (qsizetype size = 0; size < whole.size(); ++size)
        QVERIFY2(!ojson::parse(QByteArrayView(whole.constData(), size)), whole.left(size).constData());
}

QTEST_GUILESS_MAIN(TestOrderedJson)
#include "test_ordered_json.moc"
