/*
 * Helpers shared by the gallery and reel routes: a stored path percent-encoded into a URL, file
 * bytes sent with an optional attachment header, and a JSON 404.
 */
#include "OutputFiles.h"

#include <cctype>

namespace outputfiles {
namespace {
bool unreserved(unsigned char c)
{
    // Takes unsigned char because passing a negative char to isalnum is undefined.
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
} // namespace

std::string urlFor(const std::string &path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "/";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // '/' stays as it is, so segments are kept: "a b/c:d" gives "/a%20b/c%3Ad".
        if (unreserved(byte) || c == '/') {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

void serve(const httplib::Request &request, httplib::Response &response, std::string bytes, const char *type,
           const std::string &path)
{
    if (request.get_param_value("download") == "1") {
        // With no slash, npos + 1 wraps to 0 and the whole path is used. A trailing slash leaves
        // the name empty, which becomes "download".
        std::string name = path.substr(path.find_last_of('/') + 1);
        for (char &c : name) {
            // No quotation mark can end the header value early: "C:\clips\sun:"set".avi" becomes
            // "C__clips_sun__set_.avi".
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
                c = '_';
        }
        response.set_header("Content-Disposition",
                            "attachment; filename=\"" + (name.empty() ? "download" : name) + "\"");
    }
    response.set_content(std::move(bytes), type);
}

void notFound(httplib::Response &response)
{
    response.status = 404;
    response.set_content(R"({"error":"no such file"})", "application/json");
}

} // namespace outputfiles
