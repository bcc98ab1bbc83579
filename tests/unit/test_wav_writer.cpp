// The WAV writer: the header's fields, and the sizes patched in when a take ends.
#include "WavFile.h"
#include "WavWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

// Registers the format struct with Qt's meta-type system so QTest data columns can hold it and
// QFETCH can take it back out.
Q_DECLARE_METATYPE(wav::PcmFormat)

namespace {
// Reads a little-endian 32-bit field at a byte offset, the byte order WAV headers use; the caller
// must know four bytes follow that offset.
quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint16 le16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
// Returns an empty array when the file cannot be opened, so a missing file shows up as a failed
// size comparison in the test.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestWavWriter : public QObject {
    Q_OBJECT
private slots:
    void headerFields_data();
    void headerFields();
    void sizesArePatchedWhenTheTakeEnds_data();
    void sizesArePatchedWhenTheTakeEnds();
    void unfinishedFileSaysZero();
    void reopeningStartsAFreshFile();
    void onlyANewFileIsWritten_data();
    void onlyANewFileIsWritten();
    void formatsAFileCannotDescribeAreRefused_data();
    void formatsAFileCannotDescribeAreRefused();
    void unwritablePathFails();

private:
    // Shared by the tests that use fixed file names; the directory and its contents are removed
    // when the test object is destroyed.
    QTemporaryDir m_dir;
};

// Byte rate is rate × channels × bytes per sample and block align is channels × bytes per sample:
// 44100 × 2 × 2 = 176400 with align 4, and 96000 × 6 × 3 = 1728000 with align 18.
void TestWavWriter::headerFields_data()
{
    QTest::addColumn<wav::PcmFormat>("format");
    QTest::addColumn<quint32>("dataBytes");
    QTest::addColumn<quint32>("byteRate");
    QTest::addColumn<quint16>("blockAlign");
    QTest::newRow("voice take: 48 kHz mono 16-bit, empty")
        << wav::PcmFormat{48000, 1, 16} << 0u << 96000u << quint16(2);
    QTest::newRow("48 kHz mono 16-bit, 2 s") << wav::PcmFormat{48000, 1, 16} << 192000u << 96000u << quint16(2);
    QTest::newRow("CD: 44.1 kHz stereo 16-bit") << wav::PcmFormat{44100, 2, 16} << 1000u << 176400u << quint16(4);
    QTest::newRow("telephone: 8 kHz mono 8-bit") << wav::PcmFormat{8000, 1, 8} << 7u << 8000u << quint16(1);
    QTest::newRow("96 kHz 6 channels 24-bit") << wav::PcmFormat{96000, 6, 24} << 18u << 1728000u << quint16(18);
    QTest::newRow("largest data a RIFF size can say")
        << wav::PcmFormat{48000, 1, 16} << quint32(wav::kMaxDataBytes) << 96000u << quint16(2);
}

void TestWavWriter::headerFields()
{
    QFETCH(wav::PcmFormat, format);
    QFETCH(quint32, dataBytes);
    QFETCH(quint32, byteRate);
    QFETCH(quint16, blockAlign);

    // The header is built for a given data size without any file, so its layout can be checked
    // offset by offset: RIFF size at 4, format tag at 20, channels at 22, rate at 24, byte rate at
    // 28, align at 32, bits at 34 and data size at 40.
    const QByteArray header = wav::header(format, dataBytes);
    QCOMPARE(header.size(), 44);
    QCOMPARE(header.mid(0, 4), QByteArray("RIFF"));
    QCOMPARE(le32(header, 4), 36u + dataBytes); // never wraps: kMaxDataBytes leaves room
    // The sum is taken in 64 bits so it cannot wrap itself, which shows the 32-bit comparison
    // above was not met through an overflow.
    QVERIFY(quint64(36) + dataBytes <= 0xFFFFFFFFULL);
    QCOMPARE(header.mid(8, 4), QByteArray("WAVE"));
    QCOMPARE(header.mid(12, 4), QByteArray("fmt "));
    // 16 is the length of a plain PCM fmt chunk, and the 1 in the next field is the PCM format
    // tag.
    QCOMPARE(le32(header, 16), 16u);
    QCOMPARE(le16(header, 20), quint16(1));
    QCOMPARE(le16(header, 22), format.channelCount);
    QCOMPARE(le32(header, 24), format.sampleRateHz);
    QCOMPARE(le32(header, 28), byteRate);
    QCOMPARE(le16(header, 32), blockAlign);
    QCOMPARE(le16(header, 34), format.bitsPerSample);
    QCOMPARE(header.mid(36, 4), QByteArray("data"));
    QCOMPARE(le32(header, 40), dataBytes);
}

// The kept size is the total written rounded down to a whole frame: 1 + 3 + 1000 + 7 + 192000 =
// 193011 becomes 193010 at 2 bytes a frame, and 8 + 3 = 11 becomes 8 at 4 bytes a stereo frame.
void TestWavWriter::sizesArePatchedWhenTheTakeEnds_data()
{
    QTest::addColumn<wav::PcmFormat>("format");
    QTest::addColumn<QList<int>>("writes"); // byte counts of the blocks, as the audio system hands them over
    QTest::addColumn<int>("kept"); // bytes of data in the finished file
    QTest::newRow("nothing recorded") << wav::PcmFormat{48000, 1, 16} << QList<int>{} << 0;
    QTest::newRow("one block") << wav::PcmFormat{48000, 1, 16} << QList<int>{4096} << 4096;
    QTest::newRow("many blocks of odd sizes")
        << wav::PcmFormat{48000, 1, 16} << QList<int>{1, 3, 1000, 7, 192000} << 193010;
    QTest::newRow("half a sample at the end is dropped") << wav::PcmFormat{48000, 1, 16} << QList<int>{100, 3} << 102;
    QTest::newRow("stereo: part of a frame at the end is dropped")
        << wav::PcmFormat{44100, 2, 16} << QList<int>{8, 3} << 8;
    QTest::newRow("8-bit: every byte is a sample") << wav::PcmFormat{8000, 1, 8} << QList<int>{5, 2} << 7;
    // Zero-byte appends must be accepted and must add nothing.
    QTest::newRow("empty writes") << wav::PcmFormat{48000, 1, 16} << QList<int>{0, 0, 2} << 2;
}

void TestWavWriter::sizesArePatchedWhenTheTakeEnds()
{
    QFETCH(wav::PcmFormat, format);
    QFETCH(QList<int>, writes);
    QFETCH(int, kept);

    // Each take is a new file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    QByteArray written;
    {
        // The writer lives in its own scope so it is destroyed before the file is read back, and
        // finish must already have closed it.
        wav::WavWriter writer;
        QVERIFY2(writer.open(path, format), qPrintable(writer.errorString()));
        for (int size : writes) {
            QByteArray block(size, Qt::Uninitialized);
            for (int k = 0; k < size; ++k)
                block[k] = char((written.size() + k) * 7 + 1);
            QVERIFY(writer.append(block.constData(), block.size()));
            written += block;
        }
        QVERIFY2(writer.finish(), qPrintable(writer.errorString()));
        QVERIFY(!writer.isOpen());
        QCOMPARE(writer.dataBytes(), qint64(kept));
    }

    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.size(), 44 + kept);
    // The file is checked by the reader's own parser, so the writer's output has to satisfy it
    // like any other WAV.
    const std::optional<WavFile> wav = WavFile::parse(bytes);
    QVERIFY(wav);
    QCOMPARE(wav->riffSize, quint32(36 + kept));
    QCOMPARE(wav->dataSize, quint32(kept));
    QCOMPARE(wav->audioFormat, quint16(1));
    QCOMPARE(wav->channelCount, format.channelCount);
    QCOMPARE(wav->sampleRateHz, format.sampleRateHz);
    QCOMPARE(wav->bitsPerSample, format.bitsPerSample);
    // Only the first kept bytes reach the file; the trailing partial frame is not written.
    QCOMPARE(wav->data, written.left(kept));
}

void TestWavWriter::unfinishedFileSaysZero()
{
    // A take cut off by a crash: a valid header with zero sizes, the samples behind it.
    const QString path = m_dir.filePath(QStringLiteral("cut.wav"));
    wav::WavWriter writer;
    QVERIFY(writer.open(path, {48000, 1, 16}));
    const QByteArray samples(1000, '\x11');
    QVERIFY(writer.append(samples.constData(), samples.size()));
    // abandon stops the take without patching the sizes, leaving the header as open wrote it;
    // finish then has nothing to complete and reports failure.
    writer.abandon();
    QVERIFY(!writer.finish());

    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.size(), 44 + 1000);
    // 36 is the RIFF size for zero data bytes, so the header still reads as an empty take while
    // the 1000 samples sit after it.
    QCOMPARE(le32(bytes, 4), 36u);
    QCOMPARE(le32(bytes, 40), 0u);
    QCOMPARE(bytes.mid(44), samples);
}

void TestWavWriter::reopeningStartsAFreshFile()
{
    const QString first = m_dir.filePath(QStringLiteral("first.wav"));
    const QString second = m_dir.filePath(QStringLiteral("second.wav"));
    wav::WavWriter writer;
    QVERIFY(writer.open(first, {48000, 1, 16}));
    const QByteArray firstSamples(5000, '\x01');
    QVERIFY(writer.append(firstSamples.constData(), firstSamples.size()));
    // Opening a second path while the first take is open must start over: the 5000 bytes stay with
    // the first file and the second holds 44 + 10 = 54 bytes.
    QVERIFY(writer.open(second, {48000, 1, 16}));
    const QByteArray secondSamples(10, '\x02');
    QVERIFY(writer.append(secondSamples.constData(), secondSamples.size()));
    QVERIFY(writer.finish());

    const std::optional<WavFile> wav = WavFile::read(second);
    QVERIFY(wav);
    QCOMPARE(wav->data, secondSamples);
    QCOMPARE(QFile(second).size(), 54);
    // Only the owner may read a take.
    QCOMPARE(QFile(second).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestWavWriter::onlyANewFileIsWritten_data()
{
    QTest::addColumn<QString>("planted"); // what is at the path already
    QTest::newRow("a file") << QStringLiteral("file");
    QTest::newRow("a link to a file") << QStringLiteral("link");
    QTest::newRow("a link to nowhere") << QStringLiteral("dangling link");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

void TestWavWriter::onlyANewFileIsWritten()
{
    // Someone else put something where a take is to go: it is not truncated, followed or reused.
    QFETCH(QString, planted);
    // Each row gets its own directory so the entry planted for one row cannot meet the next.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    const QByteArray kept("someone else's bytes");
    // A plain file is planted at the take's path itself; for the other rows the bytes go to a
    // separate file, which a link may point at and which must stay unchanged.
    QFile file(planted == u"file" ? path : victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kept);
    file.close();
    if (planted == u"link")
        QVERIFY(QFile::link(victim, path));
    if (planted == u"dangling link")
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), path));
    if (planted == u"folder")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("take.wav")));

    wav::WavWriter writer;
    // After the refused open the writer must also reject appends and finish, so nothing is written
    // anywhere.
    QVERIFY(!writer.open(path, {48000, 1, 16}));
    QVERIFY(!writer.errorString().isEmpty());
    QVERIFY(!writer.isOpen());
    QVERIFY(!writer.append("ab", 2));
    QVERIFY(!writer.finish());
    QCOMPARE(fileBytes(planted == u"file" ? path : victim), kept);
    // The dangling link's target must not be created by following the link.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
}

void TestWavWriter::formatsAFileCannotDescribeAreRefused_data()
{
    QTest::addColumn<wav::PcmFormat>("format");
    QTest::newRow("no channels") << wav::PcmFormat{48000, 0, 16};
    QTest::newRow("no samples per second") << wav::PcmFormat{0, 1, 16};
    QTest::newRow("12-bit samples") << wav::PcmFormat{48000, 1, 12};
    // 0xFFFFFFFF × 2 channels × 4 bytes is far beyond what the 32-bit byte-rate field can hold.
    QTest::newRow("byte rate past 32 bits") << wav::PcmFormat{0xFFFFFFFFu, 2, 32};
}

void TestWavWriter::formatsAFileCannotDescribeAreRefused()
{
    QFETCH(wav::PcmFormat, format);
    const QString path = m_dir.filePath(QStringLiteral("refused.wav"));
    wav::WavWriter writer;
    QVERIFY(!writer.open(path, format));
    QVERIFY(!writer.errorString().isEmpty());
    QVERIFY(!writer.isOpen());
    QVERIFY(!writer.append("ab", 2));
    // A refused format must leave no file behind.
    QVERIFY(!QFile::exists(path));
}

void TestWavWriter::unwritablePathFails()
{
    wav::WavWriter writer;
    // Missing parent folders are not created, so open fails and leaves an error message.
    QVERIFY(!writer.open(m_dir.filePath(QStringLiteral("no/such/folder/take.wav")), {48000, 1, 16}));
    QVERIFY(!writer.errorString().isEmpty());
    QVERIFY(!writer.finish());
}

QTEST_GUILESS_MAIN(TestWavWriter)
#include "test_wav_writer.moc"
