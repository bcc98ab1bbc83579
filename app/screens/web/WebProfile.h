#pragma once

#include <QString>

class QWebEngineProfile;

// The web view's profile: one per process, named, kept under the app's data folder, so the page's
// cookies and storage survive a restart. Its HTTP cache is emptied when it is first made: a page
// the appliance updated is never served stale.
namespace webprofile {

QWebEngineProfile *shared();

// Deletes every cookie of that host (any port: cookies do not keep ports apart); other hosts'
// cookies stay, so other appliances stay signed in.
void forgetCookies(const QString &host);

} // namespace webprofile
