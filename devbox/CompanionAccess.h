#pragma once

#include <httplib.h>

#include <functional>
#include <string>

// Who may read the JSON the companion screens poll: a signed-in page (its session cookie), as on
// the appliance; with --companion-key-auth also a request that carries the access key itself, as
// the client's direct requests do when no web shell is open.
class CompanionAccess {
public:
    using SignedIn = std::function<bool(const httplib::Request &)>;

    // refuse answers everyone else, as the appliance does a page that is not signed in: with its sign-in
    // page (200, HTML), which is how the app tells that the page has not signed in.
    CompanionAccess(SignedIn signedIn, httplib::Server::Handler refuse, std::string accessKey, bool keyAuth);

    bool allows(const httplib::Request &request) const;
    // The handler behind this check: never cached; anyone else gets what refuse answers.
    httplib::Server::Handler guard(httplib::Server::Handler handler) const;

private:
    SignedIn m_signedIn;
    httplib::Server::Handler m_refuse;
    std::string m_accessKey;
    bool m_keyAuth = false;
};
