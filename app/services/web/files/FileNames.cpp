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

// Windows opens a device for these whatever follows the first dot, and whatever blanks stand before
// it: "nul.txt" and "CON   .C" are devices, not files. COM and LPT take the superscript digits too.
bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression kDevice(
        QStringLiteral("^(con|prn|aux|nul|conin\\$|conout\\$|com[1-9\u00b9\u00b2\u00b3]|lpt[1-9\u00b9\u00b2\u00b3])$"),
        QRegularExpression::CaseInsensitiveOption);
    QString stem = name.left(name.indexOf(u'.'));
    while (!stem.isEmpty() && stem.back().isSpace())
        stem.chop(1);
    return kDevice.match(stem).hasMatch();
}

QString trimTrailingDotsAndBlanks(QString name)
{
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace()))
        name.chop(1);
    return name;
}

// A character a file name may not hold: a control character, one Windows reserves, or half of a
// surrogate pair (it has no UTF-8 form).
bool isRefused(const QString &text, qsizetype i)
{
    static const QString kReserved = QStringLiteral(":*?\"<>|");
    const QChar c = text.at(i);
    if (c.category() == QChar::Other_Control || kReserved.contains(c))
        return true;
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}

QString withoutRefused(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!isRefused(text, i))
            kept.append(text.at(i));
    return kept;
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

// At most kMaxNameBytes, keeping a short extension; the stem gives way. A cut can leave a stem of
// dots and blanks only, which the trim empties: the name then falls back to "download" and its extension.
QString fitToLength(const QString &name)
{
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (extension.toUtf8().size() > kMaxNameBytes / 4)
        extension.clear();
    const QString stem = extension.isEmpty() ? name : name.left(dot);
    QString cut = trimTrailingDotsAndBlanks(utf8Prefix(stem, kMaxNameBytes - int(extension.toUtf8().size())));
    if (cut.isEmpty())
        cut = kFallbackName;
    return cut + extension;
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
    text = withoutRefused(text.mid(text.lastIndexOf(u'\\') + 1));
    text = trimTrailingDotsAndBlanks(text.trimmed());
    if (text.isEmpty())
        return kFallbackName;
    text = fitToLength(text);
    // The prefix keeps a device name from being one; the cut that may follow keeps the prefix.
    if (isReservedDeviceName(text))
        text = fitToLength(u'_' + text);
    return text;
}

QString safeLocalFileName(const QString &path)
{
    return safeFileName(QFileInfo(path).fileName());
}

} // namespace filenames
