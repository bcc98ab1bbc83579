/*
 * Builds the JavaScript expressions the app has the page evaluate to pass it a picked file. Each
 * expression is wrapped by guarded, and the staged ones also by staged. The scripts share state
 * only through page globals. The put-back path uses __ovUpBuf and __ovUpTarget. The staged path
 * uses __ovUpParts, __ovUpBlobs, __ovUpFile and the cover. The staged path needs this order:
 * startStaging creates the lists that staged checks for, stageChunk and mergeChunks fill them, and
 * sendStaged consumes them.
 */
#include "UploadScripts.h"

#include "services/web/bridge/FetchScript.h"
#include "services/web/bridge/PageOrigin.h"

#include <QJsonObject>

namespace uploadscripts {

namespace {

using bridge::jsLiteral;

// body runs only in a document on the appliance's origin; the script's value says whether it did.
QString guarded(const QUrl &appliance, const QString &body)
{
    // The immediately called function makes the body's own return the script's value. So a body
    // that returns early decides the result, and one that falls through gives true.
    return QStringLiteral("(function(){if(location.origin!==%1)return false;%2\nreturn true;})()")
        .arg(jsLiteral(bridge::originText(appliance)), body);
}

// body runs only in the document the staging started in: another document, even of the appliance
// (the page went on meanwhile), has no staging lists, and nothing of the upload reaches it.
QString staged(const QUrl &appliance, const QString &body)
{
    // Only startStaging makes __ovUpParts an array. Before it, or in a fresh document, every
    // staged script evaluates to false and changes nothing.
    return guarded(appliance, QStringLiteral("if(!Array.isArray(window.__ovUpParts))return false;") + body);
}

} // namespace

QString clearBuffer(const QUrl &appliance)
{
    return guarded(appliance, QStringLiteral("window.__ovUpBuf='';"));
}

QString appendToBuffer(const QUrl &appliance, const QString &base64Piece)
{
    // Pieces are joined as text and decoded once in injectFile, so a piece may end anywhere in the
    // base64.
    return guarded(appliance, QStringLiteral("window.__ovUpBuf+=%1;").arg(jsLiteral(base64Piece)));
}

QString injectFile(const QUrl &appliance, const QString &name, const QString &mediaType)
{
    // With no target it returns true and leaves the buffer. Each character atob yields is one byte
    // (0 to 255), copied into a Uint8Array. A DataTransfer supplies the FileList that el.files
    // accepts. A failed decode or assignment is swallowed, and buffer and target are still reset.
    return guarded(appliance,
                   QStringLiteral(R"(var el=window.__ovUpTarget;if(!el)return true;
try{var text=atob(window.__ovUpBuf||'');var bytes=new Uint8Array(text.length);
for(var i=0;i<text.length;i++)bytes[i]=text.charCodeAt(i);
var file=new File([bytes],%1,{type:%2});var transfer=new DataTransfer();transfer.items.add(file);el.files=transfer.files;
el.dispatchEvent(new Event('input',{bubbles:true}));el.dispatchEvent(new Event('change',{bubbles:true}));}catch(e){}
window.__ovUpBuf='';window.__ovUpTarget=null;)")
                       .arg(jsLiteral(name), jsLiteral(mediaType)));
}

QString startStaging(const QUrl &appliance, const QString &uploadUrl, const QString &name)
{
    // Uses guarded rather than staged, since the lists do not exist yet. A throwing page hook
    // cannot stop the lists from being reset.
    return guarded(appliance,
                   QStringLiteral("try{if(window.ovNativeUploadStart)window.ovNativeUploadStart(%1,%2);}catch(e){}"
                                  "window.__ovUpParts=[];window.__ovUpBlobs=[];window.__ovUpFile=null;")
                       .arg(jsLiteral(uploadUrl), jsLiteral(name)));
}

// The cover is invisible at the top stacking level. If elementFromPoint at the centre finds
// anything else, the arming is undone and the script gives false. Resetting __ovUpFile means
// takeHandOver only sees a file that arrived after arming.
QString armHandOver(const QUrl &appliance, const QString &ownName, qint64 size)
{
    // The cover takes the drop in the document itself, above any frame or element of the page's.
    return staged(appliance,
                  QStringLiteral(R"(var cover=document.createElement('div');
cover.style.cssText='all:initial !important;position:fixed !important;left:0 !important;top:0 !important;'
+'width:100vw !important;height:100vh !important;z-index:2147483647 !important;pointer-events:auto !important;'
+'display:block !important;visibility:visible !important;opacity:0 !important;';
(document.body||document.documentElement).appendChild(cover);
window.__ovUpCover=cover;window.__ovUpFile=null;window.__ovUpHandOver={name:%1,size:%2};
if(document.elementFromPoint(innerWidth/2,innerHeight/2)!==cover){cover.remove();window.__ovUpCover=null;
window.__ovUpHandOver=null;return false;})")
                      .arg(jsLiteral(ownName))
                      .arg(size));
}

QString takeHandOver(const QUrl &appliance)
{
    // Disarms and removes the cover whether or not a file came, so the page is never left covered.
    return staged(appliance,
                  QStringLiteral("window.__ovUpHandOver=null;if(window.__ovUpCover){window.__ovUpCover.remove();"
                                 "window.__ovUpCover=null;}if(!window.__ovUpFile)return false;"));
}

QString stageChunk(const QUrl &appliance, const QByteArray &chunk)
{
    // Base64 needs no escaping inside single quotes.
    return staged(appliance,
                  QStringLiteral("var text=atob('%1');var bytes=new Uint8Array(text.length);"
                                 "for(var i=0;i<text.length;i++)bytes[i]=text.charCodeAt(i);"
                                 "window.__ovUpParts.push(bytes);")
                      .arg(QString::fromLatin1(chunk.toBase64())));
}

// Folding the parts into one blob and emptying the list keeps chunk order, since blobs are
// combined in push order later.
QString mergeChunks(const QUrl &appliance)
{
    return staged(appliance,
                  QStringLiteral("window.__ovUpBlobs.push(new Blob(window.__ovUpParts));window.__ovUpParts=[];"));
}

QString reportProgress(const QUrl &appliance, const QString &uploadUrl, int percent)
{
    return staged(
        appliance,
        QStringLiteral("try{if(window.ovNativeUploadProgress)window.ovNativeUploadProgress(%1,%2);}catch(e){}")
            .arg(jsLiteral(uploadUrl))
            .arg(percent));
}

QString sendStaged(const QUrl &appliance, const QMap<QString, QString> &fields, const QString &fileField,
                   const QString &name, const QString &uploadUrl)
{
    QJsonObject fieldObject;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        fieldObject.insert(it.key(), it.value());
    // A handed-over file wins. Otherwise leftover parts are merged and all blobs joined. Upload
    // progress maps onto 40 to 100: half sent gives 40 + floor(0.5*60) = 70. Status 200 to 299
    // counts as ok. A network error reports status 0, and an exception while building reports -1.
    // The script's own value only says it ran; the outcome arrives later as the message.
    return staged(appliance,
                  QStringLiteral(R"(var fields=%1,fileField=%2,name=%3,url=%4;
function result(ok,status){try{window.chrome.webview.postMessage(JSON.stringify({ch:'OVUploadResult',ok:ok,status:status}));}catch(e){}}
try{
var blob=window.__ovUpFile;window.__ovUpFile=null;
if(!blob){window.__ovUpBlobs.push(new Blob(window.__ovUpParts));window.__ovUpParts=[];
blob=new Blob(window.__ovUpBlobs);window.__ovUpBlobs=[];}
var form=new FormData();Object.keys(fields).sort().forEach(function(k){form.append(k,fields[k]);});
form.append(fileField,blob,name);
var xhr=new XMLHttpRequest();xhr.open('POST',url);
xhr.upload.onprogress=function(e){if(!e.lengthComputable)return;var pct=40+Math.floor(e.loaded/e.total*60);
try{if(window.ovNativeUploadProgress)window.ovNativeUploadProgress(url,pct);}catch(x){}};
xhr.onload=function(){var ok=xhr.status>=200&&xhr.status<=299;
try{if(window.ovNativeUploadDone)window.ovNativeUploadDone(url,ok,xhr.responseText||'');}catch(x){}
result(ok,xhr.status);};
xhr.onerror=function(){try{if(window.ovNativeUploadDone)window.ovNativeUploadDone(url,false,'');}catch(x){}
result(false,0);};
xhr.send(form);
}catch(e){result(false,-1);})")
                      .arg(jsLiteral(fieldObject), jsLiteral(fileField), jsLiteral(name), jsLiteral(uploadUrl)));
}

} // namespace uploadscripts
