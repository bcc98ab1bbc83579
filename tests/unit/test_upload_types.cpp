// What a file input offers in the picker, and the media type a picked file is handed over with.
#include "services/web/files/UploadTypes.h"
#include "ui/FileDialogs.h"

#include <QTest>

using uploadtypes::FilterGroup;

// Table-driven checks of how accept strings become picker filters and how file names map to media
// types.
class TestUploadTypes : public QObject {
    Q_OBJECT
private slots:
    void filterForAccept_data();
    void filterForAccept();
    void mediaTypes_data();
    void mediaTypes();
    void dialogFilterText();
};

void TestUploadTypes::filterForAccept_data()
{
    QTest::addColumn<QString>("accept");
    QTest::addColumn<QStringList>("extensions"); // empty: no filter at all
    QTest::newRow("model files") << ".gguf, .safetensors" << QStringList{"gguf", "safetensors"};
    QTest::newRow("images and mp3") << "image/*,audio/mpeg" << QStringList{"png", "jpg", "jpeg", "webp", "gif", "mp3"};
    QTest::newRow("video only: none") << "video/*" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("commas and blanks only") << " , ,, " << QStringList{};
    QTest::newRow("case and duplicates") << "IMAGE/JPEG,.JPG,image/*"
                                         << QStringList{"jpg", "jpeg", "png", "webp", "gif"};
    QTest::newRow("all audio") << "audio/*,audio/mpeg" << QStringList{"mp3", "wav", "m4a", "aac", "ogg"};
    QTest::newRow("single types") << "image/png,image/webp" << QStringList{"png", "webp"};
    QTest::newRow("unknown tokens skipped") << "text/plain,.md,application/pdf" << QStringList{"md"};
}

void TestUploadTypes::filterForAccept()
{
    QFETCH(QString, accept);
    QFETCH(QStringList, extensions);
    const QList<FilterGroup> groups = uploadtypes::typeGroupsFor(accept);
    // No usable token means no group at all, not one group with an empty list.
    if (extensions.isEmpty()) {
        QVERIFY(groups.isEmpty());
        return;
    }
    // All extensions go into one group named "Supported files", in the order built above.
    QCOMPARE(groups, (QList<FilterGroup>{{QStringLiteral("Supported files"), extensions}}));
}

void TestUploadTypes::mediaTypes_data()
{
    // The rules around the table of extensions, not the table again.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // Only the text after the last dot counts, compared without case; no dot, a trailing dot or an
    // unknown extension gives application/octet-stream.
    QTest::newRow("a known extension") << "a.png"
                                       << "image/png";
    QTest::newRow("upper-case jpg") << "photo.JPG"
                                    << "image/jpeg";
    QTest::newRow("mixed case") << "song.Mp3"
                                << "audio/mpeg";
    QTest::newRow("unknown") << "data.bin"
                             << "application/octet-stream";
    QTest::newRow("no extension") << "README"
                                  << "application/octet-stream";
    QTest::newRow("last dot counts") << "photo.png.txt"
                                     << "application/octet-stream";
    QTest::newRow("an earlier dot does not") << "my.photos.webp"
                                             << "image/webp";
    QTest::newRow("dot at the end") << "photo."
                                    << "application/octet-stream";
}

void TestUploadTypes::mediaTypes()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(uploadtypes::mimeFor(name), type);
}

void TestUploadTypes::dialogFilterText()
{
    // Each group becomes "Name (*.a *.b)", and an empty group list gives no filters.
    QCOMPARE(filedialogs::nameFilters(uploadtypes::typeGroupsFor(QStringLiteral(".gguf,.safetensors"))),
             QStringList{QStringLiteral("Supported files (*.gguf *.safetensors)")});
    QVERIFY(filedialogs::nameFilters({}).isEmpty());
}

QTEST_GUILESS_MAIN(TestUploadTypes)
#include "test_upload_types.moc"
