#include "CompanionAccess.h"

#include "AccessKey.h"

CompanionAccess::CompanionAccess(SignedIn signedIn, httplib::Server::Handler refuse, std::string accessKey,
                                 bool keyAuth)
    : m_signedIn(std::move(signedIn))
    , m_refuse(std::move(refuse))
    , m_accessKey(std::move(accessKey))
    , m_keyAuth(keyAuth)
{
}

bool CompanionAccess::allows(const httplib::Request &request) const
{
    // The key itself, never the plain port's "no key needed": on port 80 a key-only request still
    // has to show it.
    return m_signedIn(request) || (m_keyAuth && devbox::carriesAccessKey(request, m_accessKey));
}

httplib::Server::Handler CompanionAccess::guard(httplib::Server::Handler handler) const
{
    return
        [access = *this, handler = std::move(handler)](const httplib::Request &request, httplib::Response &response) {
            response.set_header("Cache-Control", "no-store");
            if (!access.allows(request)) {
                access.m_refuse(request, response);
                return;
            }
            handler(request, response);
        };
}
