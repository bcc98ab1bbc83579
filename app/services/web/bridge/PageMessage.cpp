#include "PageMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>

#include <climits>
#include <cmath>

namespace bridge {

namespace {
// A member read as `T | absent`: missing and null are absent; any other type than the one asked
// for ends the handling of the whole message.
enum class Read { Absent, Value, Wrong };

Read readText(const QJsonObject &object, QLatin1StringView key, QString *out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return Read::Absent;
    if (!value.isString())
        return Read::Wrong;
    *out = value.toString();
    return Read::Value;
}

// A text member: its value, nothing when absent, or false (through ok) when it has another type.
std::optional<QString> optionalText(const QJsonObject &object, QLatin1StringView key, bool *ok)
{
    QString text;
    switch (readText(object, key, &text)) {
    case Read::Absent: return std::nullopt;
    case Read::Value: return text;
    case Read::Wrong: *ok = false; return std::nullopt;
    }
    return std::nullopt;
}

// The object in the message's "data" text ("{}" when absent); nothing when data is not a text, or
// not the JSON text of an object.
std::optional<QJsonObject> dataObject(const QJsonObject &message)
{
    QString data = QStringLiteral("{}");
    if (readText(message, QLatin1StringView("data"), &data) == Read::Wrong)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The text form of a JSON value, as JavaScript's String() writes a number or a boolean; objects and
// arrays as compact JSON.
QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: return QStringLiteral("null");
    }
    return {};
}

// A number read as an integer (cut toward zero) when it fits in [low, high].
std::optional<qint64> integerIn(const QJsonValue &value, double low, double high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = std::trunc(value.toDouble());
    if (!(d >= low && d <= high))
        return std::nullopt;
    return qint64(d);
}

std::optional<PageMessage> fetchResult(const QJsonObject &message, qsizetype sizeChars, const Limits &limits)
{
    // Ids are issued from 1 upwards; anything that is no such number cannot match a request.
    const std::optional<qint64> id = integerIn(message.value(QLatin1StringView("id")), 1, 9007199254740992.0);
    if (!id)
        return std::nullopt;
    OVFetch fetch;
    fetch.id = *id;
    if (sizeChars > limits.fetchMessageChars) {
        fetch.oversize = true;
        return fetch;
    }

    const QJsonValue status = message.value(QLatin1StringView("status"));
    if (status.isDouble())
        // A status that is no integer a request could end with counts as a failure in the page.
        fetch.status = int(integerIn(status, INT_MIN, INT_MAX).value_or(0));
    else if (!status.isUndefined() && !status.isNull())
        return std::nullopt;

    // A body the page streams: only that it does, and the status.
    const QJsonValue stream = message.value(QLatin1StringView("stream"));
    if (stream.isBool() && stream.toBool()) {
        fetch.stream = true;
        return fetch;
    }

    // A body kept in the page: only its size comes, a whole number of bytes.
    const QJsonValue size = message.value(QLatin1StringView("size"));
    if (!size.isUndefined() && !size.isNull()) {
        if (!size.isDouble() || size.toDouble() != std::trunc(size.toDouble()))
            return std::nullopt;
        fetch.size = integerIn(size, 0, 9007199254740992.0);
        if (!fetch.size)
            return std::nullopt;
        fetch.oversize = *fetch.size > limits.fetchBodyBytes;
        return fetch;
    }

    // The body is the one member whose wrong type is not fatal: it only leaves the body empty.
    const QJsonValue data = message.value(QLatin1StringView("data"));
    if (data.isString())
        fetch.data = data.toString();
    if (fetch.data.size() > limits.fetchDataChars) {
        fetch.data.clear();
        fetch.oversize = true;
    }
    return fetch;
}

std::optional<PageMessage> download(const QJsonObject &message)
{
    QString data;
    if (readText(message, QLatin1StringView("data"), &data) == Read::Wrong)
        return std::nullopt;
    const QUrl url(data, QUrl::StrictMode);
    if (url.isEmpty() || !url.isValid())
        return std::nullopt;
    return OVDownload{url};
}

std::optional<PageMessage> voice(const QJsonObject &message)
{
    bool ok = true;
    OVVoice voice{optionalText(message, QLatin1StringView("data"), &ok)};
    if (!ok)
        return std::nullopt;
    return voice;
}

std::optional<PageMessage> notice(const QJsonObject &message)
{
    const std::optional<QJsonObject> data = dataObject(message);
    if (!data)
        return std::nullopt;
    bool ok = true;
    const QString title = optionalText(*data, QLatin1StringView("title"), &ok).value_or(QString()).trimmed();
    const QString body = optionalText(*data, QLatin1StringView("body"), &ok).value_or(QString()).trimmed();
    if (!ok || (title.isEmpty() && body.isEmpty()))
        return std::nullopt;
    return OVNotify{title.isEmpty() ? QStringLiteral("New message") : title, body};
}

std::optional<PageMessage> upload(const QJsonObject &message)
{
    const std::optional<QJsonObject> data = dataObject(message);
    if (!data)
        return std::nullopt;
    bool ok = true;
    OVUpload upload;
    upload.accept = optionalText(*data, QLatin1StringView("accept"), &ok).value_or(QString());
    upload.uploadUrl = optionalText(*data, QLatin1StringView("uploadUrl"), &ok).value_or(QString());
    upload.fileField = optionalText(*data, QLatin1StringView("fileField"), &ok).value_or(upload.fileField);
    if (!ok)
        return std::nullopt;

    const QJsonValue fields = data->value(QLatin1StringView("fields"));
    if (fields.isObject()) {
        const QJsonObject object = fields.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            upload.fields.insert(it.key(), it.value().isNull() ? QString() : valueText(it.value()));
    } else if (!fields.isUndefined() && !fields.isNull()) {
        return std::nullopt;
    }
    return upload;
}

std::optional<PageMessage> uploadResult(const QJsonObject &message)
{
    const QJsonValue ok = message.value(QLatin1StringView("ok"));
    return OVUploadResult{ok.isBool() && ok.toBool(), valueText(message.value(QLatin1StringView("status")))};
}

std::optional<PageMessage> alert(const QJsonObject &message)
{
    QString data;
    if (readText(message, QLatin1StringView("data"), &data) == Read::Wrong || data.isEmpty())
        return std::nullopt;
    return OVAlert{data};
}

std::optional<PageMessage> job(const QJsonObject &message)
{
    const std::optional<QJsonObject> data = dataObject(message);
    if (!data)
        return std::nullopt;
    bool ok = true;
    OVJob job{optionalText(*data, QLatin1StringView("event"), &ok),
              optionalText(*data, QLatin1StringView("page"), &ok)};
    if (!ok)
        return std::nullopt;
    return job;
}
} // namespace

std::optional<QString> OVUploadResult::failureText() const
{
    if (ok)
        return std::nullopt;
    return QStringLiteral("Upload failed (%1)").arg(status);
}

std::optional<PageMessage> parsePageMessage(const QJsonObject &message, qsizetype sizeChars, const Limits &limits)
{
    const QJsonValue channel = message.value(QLatin1StringView("ch"));
    if (!channel.isString())
        return std::nullopt;
    const QString ch = channel.toString();
    // Only a fetch result may carry a body; every other channel has the small limit.
    if (ch == u"OVFetch")
        return fetchResult(message, sizeChars, limits);
    if (sizeChars > limits.messageChars)
        return std::nullopt;
    if (ch == u"OVDownload")
        return download(message);
    if (ch == u"OVVoice")
        return voice(message);
    if (ch == u"OVNotify")
        return notice(message);
    if (ch == u"OVUpload")
        return upload(message);
    if (ch == u"OVUploadResult")
        return uploadResult(message);
    if (ch == u"OVAlert")
        return alert(message);
    if (ch == u"OVJob")
        return job(message);
    return std::nullopt;
}

} // namespace bridge
