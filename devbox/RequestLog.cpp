#include "RequestLog.h"

#include <utility>

#include <nlohmann/json.hpp>

#include <array>
#include <iostream>
#include <string_view>
#include <strings.h>

namespace {
bool isHiddenHeader(std::string_view name)
{
    // A name padded with blanks is still that header to a lenient peer; hide its value as well.
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    static constexpr std::array<std::string_view, 5> kHidden{"X-OV-Zavudo-Key", "Cookie", "Set-Cookie", "Authorization",
                                                             "Proxy-Authorization"};
    for (const auto candidate : kHidden) {
        if (name.size() == candidate.size() && strncasecmp(name.data(), candidate.data(), name.size()) == 0)
            return true;
    }
    return false;
}

// Length of the well-formed UTF-8 sequence at text[i] (overlong forms, surrogates and code points
// above U+10FFFF are not well-formed), or 0; *codePoint receives its value.
size_t utf8SequenceAt(const std::string &text, size_t i, char32_t *codePoint)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3f);
    }
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *codePoint = value;
    return length;
}

void appendEscaped(std::string *out, const std::string &text, size_t from, size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t k = from; k < from + count; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        *out += "\\x";
        *out += kDigits[b >> 4];
        *out += kDigits[b & 0x0f];
    }
}
} // namespace

RequestLog::RequestLog(const std::optional<std::string> &file)
{
    if (file)
        m_file.open(*file, std::ios::app);
}

std::string RequestLog::printable(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t codePoint = 0;
        const size_t length = utf8SequenceAt(text, i, &codePoint);
        if (length == 0) {
            appendEscaped(&out, text, i, 1);
            i += 1;
            continue;
        }
        // C1 controls count too: some terminals take U+009B as the start of an escape sequence.
        const bool control = codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f) || codePoint == '\\';
        if (control)
            appendEscaped(&out, text, i, length);
        else
            out.append(text, i, length);
        i += length;
    }
    return out;
}

namespace {
thread_local std::string t_notedBody;
}

void RequestLog::noteBody(std::string body)
{
    t_notedBody = std::move(body);
}

void RequestLog::record(const httplib::Request &request, int status, const std::string &fault) noexcept
{
    try {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto &[name, value] : request.headers)
            headers[name] = isHiddenHeader(name) ? "<hidden>" : value;
        // The address's query only: the HTTP library also files the fields of a posted form as
        // parameters, and those include passwords.
        httplib::Params urlQuery;
        if (const auto mark = request.target.find('?'); mark != std::string::npos)
            httplib::detail::parse_query_text(request.target.substr(mark + 1), urlQuery);
        nlohmann::json query = nlohmann::json::object();
        for (const auto &[name, value] : urlQuery)
            query[name] = name == "mkey" ? "<hidden>" : value;

        // rawPath: the path as it crossed the wire, before percent-decoding ("%2F" stays "%2F").
        nlohmann::json line = {{"method", request.method},
                               {"path", request.path},
                               {"rawPath", request.target.substr(0, request.target.find('?'))},
                               {"query", query},
                               {"headers", headers},
                               {"status", status}};
        if (!fault.empty())
            line["fault"] = fault;
        // A JSON body as sent, byte for byte, when its handler noted it; a long one is cut (and says so).
        const std::string body = std::exchange(t_notedBody, std::string());
        if (!body.empty() && request.get_header_value("Content-Type").rfind("application/json", 0) == 0) {
            constexpr size_t kMaxLoggedBody = 4096;
            line["body"] = body.substr(0, kMaxLoggedBody);
            if (body.size() > kMaxLoggedBody)
                line["bodyCut"] = true;
        }
        // Paths, queries and headers are whatever bytes the peer sent; invalid UTF-8 becomes U+FFFD
        // so that every line stays one valid JSON document.
        const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        const std::string console = printable(request.method) + ' ' + printable(request.path) + " -> "
            + std::to_string(status) + (fault.empty() ? std::string() : " (fault: " + fault + ")") + '\n';

        std::lock_guard lock(m_mutex);
        std::cout << console << std::flush;
        if (m_file.is_open())
            m_file << text << std::endl;
    } catch (...) {
        // Out of memory or the like: losing one log line beats losing the appliance.
    }
}
