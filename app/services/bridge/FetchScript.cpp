#include "FetchScript.h"

#include "PageOrigin.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

// Outside any namespace, as Q_INIT_RESOURCE needs: the resource lives in a static library, whose
// initialiser the linker would otherwise leave out.
static void initBridgeResources()
{
    Q_INIT_RESOURCE(bridge);
}

namespace bridge {

namespace {
const QString &fetchTemplate()
{
    static const QString text = [] {
        initBridgeResources();
        QFile file(QStringLiteral(":/bridge/fetch.js"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }();
    return text;
}

// Replaces each __OV_NAME__ of the template in one pass, so that a value that happens to contain such
// a name is never replaced in turn.
QString fill(const QString &text, const QHash<QString, QString> &values)
{
    static const QRegularExpression placeholder(QStringLiteral("__OV_[A-Z_]+?__"));
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += values.value(match.captured(), match.captured());
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}
} // namespace

QString jsLiteral(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    // Outside strings JSON has none of these characters, so each one replaced is inside a string.
    literal.replace(QChar(0x2028), QLatin1StringView("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1StringView("\\u2029"));
    literal.replace(u'<', QLatin1StringView("\\u003c"));
    literal.replace(u'>', QLatin1StringView("\\u003e"));
    return literal;
}

QString buildFetchScript(qint64 id, const QString &path, const QString &method, const std::optional<QByteArray> &body,
                         const QUrl &appliance, qsizetype dataLimitChars)
{
    const QHash<QString, QString> values{
        {QStringLiteral("__OV_ID__"), jsLiteral(QJsonValue(id))},
        {QStringLiteral("__OV_PATH__"), jsLiteral(path)},
        {QStringLiteral("__OV_METHOD__"), jsLiteral(method)},
        {QStringLiteral("__OV_BODY__"), body ? jsLiteral(QString::fromUtf8(*body)) : QStringLiteral("undefined")},
        // An appliance without an origin leaves an empty text, which no document's origin equals.
        {QStringLiteral("__OV_ORIGIN__"), jsLiteral(originText(appliance))},
        {QStringLiteral("__OV_DATA_LIMIT__"), jsLiteral(QJsonValue(qint64(dataLimitChars)))},
    };
    return fill(fetchTemplate(), values);
}

} // namespace bridge
