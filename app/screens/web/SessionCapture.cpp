/*
 * Reads the page's session id by running a guarded script inside the appliance's document. It
 * returns nothing unless the result is a string, not empty, within the length limit and not the
 * text "null".
 */
#include "SessionCapture.h"

#include "ApplianceScript.h"
#include "PageScripts.h"

namespace sessioncapture {

QCoro::Task<std::optional<QString>> readSessionId(QPointer<QWebEnginePage> page, QUrl appliance)
{
    // The wrapper turns a throw, a non-string or an over-long value into null, so only a short
    // string can come back.
    const QString read = QStringLiteral("(function(){try{var v=%1;return typeof v==='string'&&v.length<=%2?v:null;}"
                                        "catch(e){return null;}})()")
                             .arg(QString::fromLatin1(pagescripts::kReadSessionJs))
                             .arg(kSessionIdLimitChars);
    const bridge::GuardedRun run = co_await appliancescript::runOnAppliance(page, appliance, read);
    if (!run.ran || run.value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    const QString id = run.value.toString();
    if (id.isEmpty() || id == u"null")
        co_return std::nullopt;
    co_return id;
}

} // namespace sessioncapture
