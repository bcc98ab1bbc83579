#include "FileNames.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace filenames {

namespace {

const QString kFallbackName = QStringLiteral("download");

// Percent-escapes decoded as UTF-8; nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> decodeEscapes(const QString &text)
{
    static const QRegularExpression kBadEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (text.contains(kBadEscape))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

bool isReservedDeviceName(const QString &name)
{
    // Windows reads these as devices whatever the extension: "nul.txt" is the null device.
    static const QRegularExpression kDevice(QStringLiteral("^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\\..*)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return kDevice.match(name).hasMatch();
}

QString trimTrailingDotsAndBlanks(QString name)
{
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace()))
        name.chop(1);
    return name;
}

// The longest start of text whose UTF-8 fits in maxBytes, never splitting a character.
QString utf8Prefix(const QString &text, int maxBytes)
{
    int bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const int size = int(text.mid(end, step).toUtf8().size());
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += step;
    }
    return text.left(end);
}

QString fitToLength(const QString &name)
{
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    // Keep the extension when it is a short one; the stem gives way.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const int extensionBytes = int(extension.toUtf8().size());
    if (extension.isEmpty() || extensionBytes > kMaxNameBytes / 4)
        return utf8Prefix(name, kMaxNameBytes);
    return utf8Prefix(name.left(dot), kMaxNameBytes - extensionBytes) + extension;
}

} // namespace

QString fileNameForUri(const QUrl &url)
{
    const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return kFallbackName;
    const QString &last = segments.last();
    return decodeEscapes(last).value_or(last);
}

std::optional<QString> fileNameFromDisposition(const std::optional<QString> &header)
{
    if (!header)
        return std::nullopt;
    static const QRegularExpression kExtended(QStringLiteral("filename\\*=(?:UTF-8'')?([^;]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kPlain(QStringLiteral("filename=\"?([^\";]+)\"?"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch extended = kExtended.match(*header); extended.hasMatch()) {
        if (std::optional<QString> decoded = decodeEscapes(extended.captured(1).trimmed()))
            return decoded;
    }
    if (const QRegularExpressionMatch plain = kPlain.match(*header); plain.hasMatch())
        return plain.captured(1).trimmed();
    return std::nullopt;
}

QString safeFileName(const QString &name)
{
    QString text = name;
    text.replace(u'/', u'\\');
    text = text.mid(text.lastIndexOf(u'\\') + 1);
    static const QRegularExpression kRefused(QStringLiteral("[\\x{0}-\\x{1F}:*?\"<>|]"));
    text.remove(kRefused);
    text = trimTrailingDotsAndBlanks(text.trimmed());
    if (text.isEmpty())
        return kFallbackName;
    if (isReservedDeviceName(text))
        text.prepend(u'_');
    return trimTrailingDotsAndBlanks(fitToLength(text));
}

QString safeLocalFileName(const QString &path)
{
    return safeFileName(QFileInfo(path).fileName());
}

} // namespace filenames
