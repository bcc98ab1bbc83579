#pragma once

#include <map>
#include <string>
#include <string_view>

namespace devbox {
// Text for an HTML element or a quoted attribute value.
inline std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Replaces each {{name}} of a page template by its value. Values are HTML already: callers build
// them with htmlEscape, so a placeholder never carries raw request text. Unknown names stay empty.
inline std::string fillTemplate(std::string_view page, const std::map<std::string, std::string> &values)
{
    std::string out;
    size_t at = 0;
    while (at < page.size()) {
        const size_t open = page.find("{{", at);
        const size_t close = open == std::string_view::npos ? open : page.find("}}", open + 2);
        if (close == std::string_view::npos) {
            out.append(page.substr(at));
            break;
        }
        out.append(page.substr(at, open - at));
        if (const auto value = values.find(std::string(page.substr(open + 2, close - open - 2))); value != values.end())
            out += value->second;
        at = close + 2;
    }
    return out;
}
} // namespace devbox
