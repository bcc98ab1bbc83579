#include "DropScripts.h"

#include "services/web/bridge/FetchScript.h"
#include "services/web/bridge/PageOrigin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>

namespace pageinput {

namespace {
QString originLiteral(const QUrl &appliance)
{
    // An appliance without an origin gives an empty text, which no document's origin equals.
    return bridge::jsLiteral(bridge::originText(appliance));
}
} // namespace

QString dragOverScript(QPoint at, const QUrl &appliance)
{
    return QStringLiteral("(function(){try{if(location.origin!==%1)return;"
                          "window.ovNativeDragOver&&window.ovNativeDragOver(%2,%3);}catch(e){}})()")
        .arg(originLiteral(appliance))
        .arg(at.x())
        .arg(at.y());
}

QString dragEndScript(const QUrl &appliance)
{
    return QStringLiteral("(function(){try{if(location.origin!==%1)return;"
                          "window.ovNativeDragEnd&&window.ovNativeDragEnd();}catch(e){}})()")
        .arg(originLiteral(appliance));
}

QString dropScript(QPoint at, QList<DroppedFile> files, const QUrl &appliance)
{
    QJsonArray list;
    for (DroppedFile &file : files) {
        list.append(QJsonObject{{QStringLiteral("name"), file.name},
                                {QStringLiteral("type"), file.type},
                                {QStringLiteral("b64"), QString::fromLatin1(file.base64)}});
        file.base64 = {};
    }
    files.clear();
    // JSON is a JavaScript expression as it stands (U+2028 and U+2029 included, since ES2019).
    QByteArray json = QJsonDocument(list).toJson(QJsonDocument::Compact);
    list = {};
    const QString head = QStringLiteral("(function(){try{if(location.origin!==%1)return false;"
                                        "window.ovNativeDrop&&window.ovNativeDrop(%2,%3,")
                             .arg(originLiteral(appliance))
                             .arg(at.x())
                             .arg(at.y());
    const QLatin1StringView tail(");return true;}catch(e){return false;}})()");
    // Decoded straight into the script: a drop can be tens of megabytes, and a copy of it in UTF-16
    // is twice that. UTF-8 never decodes to more UTF-16 units than it has bytes.
    QString script(head.size() + json.size() + tail.size(), Qt::Uninitialized);
    QChar *out = std::copy(head.cbegin(), head.cend(), script.data());
    out = QStringDecoder(QStringDecoder::Utf8).appendToBuffer(out, json);
    json = {};
    for (const char c : tail)
        *out++ = QLatin1Char(c);
    script.truncate(out - script.constData());
    return script;
}

} // namespace pageinput
