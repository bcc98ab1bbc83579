#pragma once

class QWebEngineProfile;

// The web view's profile: one per process, named, kept under the app's data folder, so the page's
// cookies and storage survive a restart. Its HTTP cache is emptied when it is first made: a page
// the appliance updated is never served stale.
namespace webprofile {

QWebEngineProfile *shared();

} // namespace webprofile
