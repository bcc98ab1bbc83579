// File names for downloads and uploads: from a URL, from a Content-Disposition header, and made safe.
#include "services/web/files/FileNames.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace filenames;

// Each data-driven slot pairs with its _data table; QTest runs the check once per row and fetches
// the columns by name.
class TestFileNames : public QObject {
    Q_OBJECT
private slots:
    void nameForUri_data();
    void nameForUri();
    void nameFromDisposition_data();
    void nameFromDisposition();
    void safeName_data();
    void safeName();
    void longNamesKeepTheirExtensionAndWholeCharacters();
    void generatedNamesKeepEveryRule_data();
    void generatedNamesKeepEveryRule();
    void localFilesUseTheirOwnName();
};

// For fileNameForUri, the name is the last non-empty path segment, percent-decoded when the bytes
// form UTF-8, and "download" when the path yields nothing.
void TestFileNames::nameForUri_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("last segment") << "http://h/static/out/Photo.PNG"
                                  << "Photo.PNG";
    // The trailing slash leaves an empty last segment, so the segment before it, "report", is
    // used.
    QTest::newRow("trailing slash skipped") << "http://h/files/report/"
                                            << "report";
    QTest::newRow("escapes decoded") << "http://h/d/na%C3%AFve%20file.txt" << QStringLiteral("na\u00efve file.txt");
    // The "/c.txt" after the "?" belongs to the query, so the path ends at b.zip.
    QTest::newRow("query ignored") << "http://h/a/b.zip?x=1/c.txt"
                                   << "b.zip";
    QTest::newRow("no path") << "http://h"
                             << "download";
    QTest::newRow("root only") << "http://h/"
                               << "download";
    // %FF%FE is not valid UTF-8, so the escapes stay in the name as written instead of becoming
    // replacement characters.
    QTest::newRow("not UTF-8: unchanged") << "http://h/a/%FF%FE.bin"
                                          << "%FF%FE.bin";
    // An escaped slash does not split the path: the result is the whole "x/y.txt", not "y.txt".
    QTest::newRow("encoded slash stays in the name") << "http://h/a/x%2Fy.txt"
                                                     << "x/y.txt";
}

void TestFileNames::nameForUri()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // The string is parsed by QUrl before the call, so QUrl's parsing rules apply.
    QCOMPARE(fileNameForUri(QUrl(url)), expected);
}

// A null QString in either column stands for std::nullopt; nameFromDisposition converts it in both
// directions.
void TestFileNames::nameFromDisposition_data()
{
    QTest::addColumn<QString>("header"); // null: no header
    QTest::addColumn<QString>("expected"); // null: no name
    QTest::newRow("absent") << QString() << QString();
    QTest::newRow("no file name") << "attachment" << QString();
    // A filename* value with the UTF-8'' marker is percent-decoded as UTF-8.
    QTest::newRow("extended with marker")
        << "attachment; filename*=UTF-8''na%C3%AFve%20file.txt" << QStringLiteral("na\u00efve file.txt");
    // Without the charset marker, the value is still percent-decoded.
    QTest::newRow("extended without marker") << "attachment; filename*=plain%20name.txt"
                                             << "plain name.txt";
    QTest::newRow("quoted plain") << "attachment; filename=\"report 1.pdf\""
                                  << "report 1.pdf";
    QTest::newRow("unquoted plain") << "attachment; filename=data.csv; size=3"
                                    << "data.csv";
    // filename* is preferred over filename, whichever order the two appear in.
    QTest::newRow("extended wins, after the plain one")
        << "attachment; filename=\"old.txt\"; filename*=UTF-8''new%20one.txt"
        << "new one.txt";
    QTest::newRow("extended wins, before the plain one")
        << "attachment; filename*=UTF-8''first.txt; filename=second.txt"
        << "first.txt";
    // Parameter names match regardless of case, while the file name keeps its own case.
    QTest::newRow("upper case") << "ATTACHMENT; FILENAME=\"Big.TXT\""
                                << "Big.TXT";
    // %ZZ is not a valid escape, so filename* fails to decode and the plain filename is used
    // instead.
    QTest::newRow("undecodable extended falls back") << "attachment; filename*=UTF-8''bad%ZZ; filename=\"ok.txt\""
                                                     << "ok.txt";
    // With nothing to fall back on, an undecodable filename* gives no name at all rather than the
    // raw text.
    QTest::newRow("undecodable extended alone") << "attachment; filename*=UTF-8''%FF" << QString();
    // Blanks around an unquoted value are trimmed.
    QTest::newRow("trimmed") << "attachment; filename=  spaced.txt  "
                             << "spaced.txt";
}

void TestFileNames::nameFromDisposition()
{
    QFETCH(QString, header);
    QFETCH(QString, expected);
    const std::optional<QString> name =
        fileNameFromDisposition(header.isNull() ? std::nullopt : std::optional<QString>(header));
    // has_value is compared first so that "no name" and an empty name count as different results;
    // the text is compared only when a name exists.
    QCOMPARE(name.has_value(), !expected.isNull());
    if (name)
        QCOMPARE(*name, expected);
}

// safeFileName keeps only the last path component, drops refused and control characters, trims
// trailing dots and blanks, puts "_" before Windows device names, and falls back to "download"
// when nothing usable is left.
void TestFileNames::safeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "photo.jpg"
                           << "photo.jpg";
    // Refused characters are removed, not replaced, so "a:b?.txt" becomes "ab.txt".
    QTest::newRow("refused characters") << "a:b?.txt"
                                        << "ab.txt";
    // The seven characters * " < > | : ? are each dropped; '/' and '\' are handled as separators
    // instead, as the path rows show.
    QTest::newRow("all seven") << "x*y\"z<w>v|u:t?.md"
                               << "xyzwvut.md";
    QTest::newRow("relative path") << "../x/y.txt"
                                   << "y.txt";
    // Backslashes count as separators even on systems where they are ordinary characters.
    QTest::newRow("backslash path") << "C:\\Users\\me\\notes.txt"
                                    << "notes.txt";
    QTest::newRow("blanks only") << "    "
                                 << "download";
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("control characters") << QStringLiteral("a\u0001b\nc\td.txt") << "abcd.txt";
    // ".." alone and a name ending in a slash both leave no usable last component, so both fall
    // back to "download".
    QTest::newRow("parent dir") << ".."
                                << "download";
    QTest::newRow("ends in a slash") << "dir/"
                                     << "download";
    // Trailing dots and blanks are trimmed until none remain, so all of ". . ." goes.
    QTest::newRow("trailing dots and spaces") << "report.pdf. . ."
                                              << "report.pdf";
    // The device check ignores case and looks only at the text before the first dot, so "nul.txt"
    // and "com1.tar.gz" are caught as well.
    QTest::newRow("device name") << "CON"
                                 << "_CON";
    QTest::newRow("device name, lower case, extension") << "nul.txt"
                                                        << "_nul.txt";
    QTest::newRow("device name, two extensions") << "com1.tar.gz"
                                                 << "_com1.tar.gz";
    QTest::newRow("device name behind a path") << "a/b/LPT9.log"
                                               << "_LPT9.log";
    // Once the trailing dot is trimmed, "aux" is recognised and prefixed; both rules apply to the
    // same name.
    QTest::newRow("device name with trailing dot") << "aux."
                                                   << "_aux";
    // Only an exact device name before the dot counts, so "console" is not CON.
    QTest::newRow("not a device name") << "console.txt"
                                       << "console.txt";
    // COM and LPT take only the digits 1 to 9 and the superscripts ¹²³, so com0 is an ordinary
    // name.
    QTest::newRow("com0 is a file") << "com0"
                                    << "com0";
    // A leading dot is kept; only trailing dots are stripped.
    QTest::newRow("hidden name stays") << ".env"
                                       << ".env";
    // A cut that leaves only dots and blanks falls back to the plain name.
    QTest::newRow("dot, 260 blanks, x") << u'.' + QString(260, u' ') + u'x' << "download";
    // After the cut to the byte limit, only dots and blanks remain; trimming them empties the
    // name, so it falls back.
    QTest::newRow("100 dots, 300 blanks, b") << QString(100, u'.') + QString(300, u' ') + u'b' << "download";
    // The leading blanks go, the oversized stem is shortened, and ".txt" is kept, leaving just
    // "a.txt".
    QTest::newRow("long blank stem keeps its extension") << QString(300, u' ') + u'a' + QString(300, u' ') + ".txt"
                                                         << "a.txt";
    // Windows opens the device whatever blanks stand before the first dot.
    QTest::newRow("device name, blanks before the extension") << "CON   .C"
                                                              << "_CON   .C";
    // The no-break space and the ideographic space count as blanks here too.
    QTest::newRow("device name, other blanks before the extension")
        << QStringLiteral("nul\u00a0\u3000.txt") << QStringLiteral("_nul\u00a0\u3000.txt");
    QTest::newRow("device name, two dots") << "aux..txt"
                                           << "_aux..txt";
    QTest::newRow("device name, superscript digit")
        << QStringLiteral("COM\u00b9.log") << QStringLiteral("_COM\u00b9.log");
    QTest::newRow("console input device") << "CONIN$"
                                          << "_CONIN$";
    // The cut leaves "CON" followed by blanks; once those are trimmed the device name shows and is
    // prefixed, so the device check runs after the cut.
    QTest::newRow("device name left by a cut") << "CON" + QString(300, u' ') + u'b' << "_CON";
    // Leading blanks are removed before the device check, so "  prn.txt" is caught.
    QTest::newRow("device name after blanks at the start") << "  prn.txt"
                                                           << "_prn.txt";
    // A lone high surrogate is not a whole character, so it is removed.
    QTest::newRow("half a surrogate pair dropped") << QString(QChar(0xd83d)) + "a.txt"
                                                   << "a.txt";
    QTest::newRow("delete character dropped") << QStringLiteral("a\u007fb.txt") << "ab.txt";
    QTest::newRow("unicode kept") << QStringLiteral("caf\u00e9 \U0001F600.png")
                                  << QStringLiteral("caf\u00e9 \U0001F600.png");
}

void TestFileNames::safeName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(safeFileName(name), expected);
}

// Every input is over the byte limit and must come out within three bytes under kMaxNameBytes;
// that slack lets the cut stop short of splitting a four-byte character.
void TestFileNames::longNamesKeepTheirExtensionAndWholeCharacters()
{
    struct Case {
        const char *label;
        QString name;
        QString extension;
    };
    const QList<Case> cases{
        {"ascii", QString(300, u'a') + QStringLiteral(".safetensors"), QStringLiteral(".safetensors")},
        // Two-byte and four-byte characters at the cut: none may be split.
        {"two-byte", QString(200, QChar(0x00e9)) + QStringLiteral(".txt"), QStringLiteral(".txt")},
        {"four-byte", QString(QStringLiteral("\U0001F600")).repeated(100) + QStringLiteral(".png"),
         QStringLiteral(".png")},
        // An "extension" as long as a name is cut like the rest.
        {"no real extension", QStringLiteral("a.") + QString(300, u'b'), QString()},
    };
    for (const Case &c : cases) {
        const QString safe = safeFileName(c.name);
        QVERIFY2(safe.toUtf8().size() <= kMaxNameBytes, c.label);
        QVERIFY2(safe.toUtf8().size() > kMaxNameBytes - 4, c.label);
        QVERIFY2(safe.endsWith(c.extension), c.label);
        // Round trip: the cut never leaves half a character behind.
        QCOMPARE(QString::fromUtf8(safe.toUtf8()), safe);
        QVERIFY2(!safe.contains(QChar::ReplacementCharacter), c.label);
        // The stem that remains must be a prefix of the input, so the cut removes only from the
        // end of the stem.
        QVERIFY2(c.name.startsWith(safe.left(safe.size() - c.extension.size())), c.label);
    }
}

namespace {

// Pieces a hostile name is made of: runs of dots and blanks, device names in any case, separators,
// refused and control characters, characters of two, three and four bytes, half surrogate pairs.
QString randomPiece(QRandomGenerator &random)
{
    static const QStringList kDevices{QStringLiteral("con"),    QStringLiteral("PRN"),      QStringLiteral("Aux"),
                                      QStringLiteral("nul"),    QStringLiteral("COM1"),     QStringLiteral("lpt9"),
                                      QStringLiteral("CONIN$"), QStringLiteral("com\u00b2")};
    static const QStringList kSingles{
        QStringLiteral("/"),          QStringLiteral("\\"),     QStringLiteral(":"),      QStringLiteral("*"),
        QStringLiteral("?"),          QStringLiteral("\""),     QStringLiteral("<"),      QStringLiteral(">"),
        QStringLiteral("|"),          QStringLiteral("\t"),     QStringLiteral("\n"),     QStringLiteral("\u0001"),
        QStringLiteral("\u007f"),     QStringLiteral("\u0085"), QStringLiteral("\u00e9"), QStringLiteral("\u4e2d"),
        QStringLiteral("\U0001F600"), QStringLiteral("\u00a0"), QStringLiteral("\u3000"), QStringLiteral("."),
        QStringLiteral(" "),          QStringLiteral("a"),      QStringLiteral("Z"),      QStringLiteral("_"),
        QString(QChar(0xd83d)),       QString(QChar(0xde00)),
    };
    // Runs of up to 300 characters make a single piece long enough to force a cut, as 300
    // characters do in the long-name cases.
    const int runs[] = {1, 2, 5, 60, 130, 260, 300};
    // bounded(6) gives 0 to 5, so each of the six branches is picked about one time in six;
    // bounded(7) can pick any of the seven run lengths.
    switch (random.bounded(6)) {
    case 0: return QString(runs[random.bounded(7)], u'.');
    case 1: return QString(runs[random.bounded(7)], u' ');
    case 2: return kDevices.at(random.bounded(int(kDevices.size())));
    case 3: return kSingles.at(random.bounded(int(kSingles.size()))).repeated(runs[random.bounded(7)]);
    // A dot followed by up to three digits looks like a short extension in the middle of a name.
    case 4: return QStringLiteral(".") + QString::number(random.bounded(1000));
    default: return kSingles.at(random.bounded(int(kSingles.size())));
    }
}

// This check is independent of safeFileName. section() takes the text before the first dot, and
// \s* with Unicode properties also accepts trailing no-break and ideographic spaces, so "CON   .C"
// matches.
bool isDevice(const QString &name)
{
    // Windows' reading: what stands before the first dot, blanks at its end not counted.
    static const QRegularExpression kDevice(
        QStringLiteral("^(con|prn|aux|nul|conin\\$|conout\\$|(com|lpt)[1-9\u00b9\u00b2\u00b3])\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return kDevice.match(name.section(u'.', 0, 0)).hasMatch();
}

QString escaped(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += c.unicode() >= 0x20 && c.unicode() < 0x7f ? QString(c)
                                                         : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, u'0');
    return out;
}

} // namespace

// Fixed seeds make every run produce the same names, so a failing row can be reproduced.
void TestFileNames::generatedNamesKeepEveryRule_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 2") << 2u;
    QTest::newRow("seed 20260101") << 20260101u;
}

void TestFileNames::generatedNamesKeepEveryRule()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    static const QRegularExpression kRefused(QStringLiteral("[/\\\\:*?\"<>|\\p{Cc}]"));
    for (int round = 0; round < 4000; ++round) {
        QString name;
        // Each of the 4000 names is built from one to eight pieces.
        const int pieces = 1 + random.bounded(8);
        for (int i = 0; i < pieces; ++i)
            name += randomPiece(random);
        // Half of them end in a short extension of their own, which a cut must keep.
        const QString extension =
            random.bounded(2) ? QStringLiteral(".e") + QString::number(random.bounded(100000)) : QString();
        name += extension;

        const QString safe = safeFileName(name);
        const QByteArray why = QStringLiteral("%1 -> %2").arg(escaped(name), escaped(safe)).toUtf8();
        QVERIFY2(!safe.isEmpty(), why.constData());
        // QVERIFY2 returns on failure, so back() and front() run only once the result is known not
        // to be empty.
        QVERIFY2(!safe.back().isSpace() && safe.back() != u'.', why.constData());
        QVERIFY2(!safe.front().isSpace(), why.constData());
        QVERIFY2(!isDevice(safe), why.constData());
        QVERIFY2(safe.toUtf8().size() <= kMaxNameBytes, why.constData());
        QVERIFY2(!safe.contains(kRefused), why.constData());
        // Whole characters only: the name survives a round trip through UTF-8.
        QVERIFY2(QString::fromUtf8(safe.toUtf8()) == safe, why.constData());
        QVERIFY2(extension.isEmpty() || safe.endsWith(extension), why.constData());
        // Running the result through a second time must change nothing.
        QVERIFY2(safeFileName(safe) == safe, why.constData());
    }
}

void TestFileNames::localFilesUseTheirOwnName()
{
    // A local path keeps only its last component and gets the same cleaning, so ':' is dropped
    // from "llama:7b.gguf".
    QCOMPARE(safeLocalFileName(QStringLiteral("/home/me/Models/llama:7b.gguf")), QStringLiteral("llama7b.gguf"));
    // A backslash is an ordinary character in a Linux file name, yet never a path in the name we give.
    QCOMPARE(safeLocalFileName(QStringLiteral("/tmp/a\\b.txt")), QStringLiteral("b.txt"));
}

// The tests need no GUI, so a QCoreApplication-based main is enough.
QTEST_GUILESS_MAIN(TestFileNames)
#include "test_file_names.moc"
