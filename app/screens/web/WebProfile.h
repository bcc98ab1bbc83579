#pragma once

#include <QString>

class QWebEngineProfile;

// The web view's profile: one per process, named, kept under the app's data folder, so the page's
// cookies and storage survive a restart. Its HTTP cache is emptied when it is first made: a page
// the appliance updated is never served stale.
namespace webprofile {

QWebEngineProfile *shared();

// Deletes every cookie of that host (any port: cookies do not keep ports apart): its host-only
// cookies and the domain cookies of its own name. Other hosts' cookies stay, so other appliances stay
// signed in, and so do those of a parent domain (shared with the other hosts under it) and of its
// subdomains.
void forgetCookies(const QString &host);

} // namespace webprofile
