#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <QCoroTask>

#include <optional>

// The page's session id, read from the appliance's own document only (another site must not choose
// the session the appliance resumes), and only when it looks like one: a text of at most
// kSessionIdLimitChars, not empty and not "null".
namespace sessioncapture {

// A session id is a short token; a page that keeps anything longer there is not giving one.
constexpr int kSessionIdLimitChars = 4096;

QCoro::Task<std::optional<QString>> readSessionId(QPointer<QWebEnginePage> page, QUrl appliance);

} // namespace sessioncapture
