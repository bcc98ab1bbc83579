/*
 * Records when the page's upload callbacks fire, by injecting a wrapping script and later reading
 * its stamps back as Mark values. Call install in each new document before the upload starts,
 * because a navigation drops the window array. read parses the JSON array that the script filled.
 */
#include "upload_marks.h"

#include "screens/web/PageScriptCall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

namespace uploadmarks {

namespace {

// Running this again finds window.__benchUpMarks and returns true without wrapping twice.
// Callbacks the page lacks are skipped, and the result is whether ovNativeUploadDone exists.
constexpr const char *kInstallJs = R"((function(){
if(window.__benchUpMarks)return true;
var marks=window.__benchUpMarks=[];
var names={ovNativeUploadStart:'start',ovNativeUploadProgress:'progress',ovNativeUploadDone:'done'};
for(var name in names){(function(name,callback){
var original=window[name];if(typeof original!=='function')return;
window[name]=function(){var at=performance.timeOrigin+performance.now();var mark={callback:callback,at:at};
if(callback==='progress')mark.percent=arguments[1];
if(callback==='done'){mark.ok=!!arguments[1];mark.text=String(arguments[2]||'');}
marks.push(mark);return original.apply(this,arguments);};})(name,names[name]);}
return typeof window.ovNativeUploadDone==='function';})())";

} // namespace

QCoro::Task<bool> install(QWebEnginePage *page)
{
    const QVariant installed = co_await runPageScript(page, QString::fromLatin1(kInstallJs));
    co_return installed.toBool();
}

QCoro::Task<std::optional<QList<Mark>>> read(QWebEnginePage *page)
{
    // The script yields "null" before install, and a failed run gives no string; neither parses as
    // an array, so read returns nullopt.
    const QVariant text = co_await runPageScript(page, QStringLiteral("JSON.stringify(window.__benchUpMarks||null)"));
    const QJsonDocument document = QJsonDocument::fromJson(text.toString().toUtf8());
    if (!document.isArray())
        co_return std::nullopt;
    QList<Mark> marks;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        Mark mark;
        mark.callback = object.value(QStringLiteral("callback")).toString();
        mark.atMs = object.value(QStringLiteral("at")).toDouble();
        // A missing percent, as on start and done marks, stays -1.
        mark.percent = object.value(QStringLiteral("percent")).toInt(-1);
        mark.ok = object.value(QStringLiteral("ok")).toBool();
        mark.text = object.value(QStringLiteral("text")).toString();
        marks << mark;
    }
    co_return marks;
}

} // namespace uploadmarks
