/*
 * Serves test downloads and accepts multipart uploads over cpp-httplib, each behind a sign-in
 * check the caller passes in. addRoutes sends GET /dl/... to download and POST /api/upload to
 * upload, and each route answers 401 before doing any work when signedIn refuses. download reads
 * query switches for delay, redirect, forced status, Content-Disposition shape, plain text, size,
 * a half-way cut and a stall, then streams generated bytes in blocks. upload streams each form
 * part into a file or a bounded string while hashing it, then answers with JSON. The only state
 * kept between requests is the upload counter and the optional upload folder.
 */
#include "FileExchange.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kDefaultSize = 2048;
constexpr std::uint64_t kMaxSize = 512ULL * 1024 * 1024;
constexpr int kMaxDelayMs = 60000;
constexpr size_t kFieldLimitBytes = 64 * 1024;
constexpr size_t kBlockBytes = 256 * 1024;
// How long a stalled answer holds its connection open without sending, at most; then it drops it.
constexpr auto kStallHold = std::chrono::seconds(120);

// Reads an unsigned query number capped at `most`, and gives `fallback` when the number is absent
// or unparsable: with fallback 2048 and most 512 MiB, "?size=abc" gives 2048 and
// "?size=9999999999999" gives 512 MiB.
std::uint64_t numberParam(const httplib::Request &request, const char *name, std::uint64_t fallback, std::uint64_t most)
{
    if (!request.has_param(name))
        return fallback;
    try {
        return std::min<std::uint64_t>(std::stoull(request.get_param_value(name)), most);
    } catch (...) {
        return fallback;
    }
}

// Handles ?cd=plain, ext or both; any other value, or none, gives an empty string, which download
// takes as "send no header". Only "plain" uses the caller's name, and it falls back to a fixed
// name when that is empty.
std::string contentDisposition(const std::string &kind, const std::string &name)
{
    if (kind == "plain")
        return "attachment; filename=\"" + (name.empty() ? std::string("report 1.pdf") : name) + "\"";
    if (kind == "ext")
        return "attachment; filename*=UTF-8''na%C3%AFve%20file.txt";
    if (kind == "both")
        return "attachment; filename=\"plain name.txt\"; filename*=UTF-8''extended%20name.txt";
    return {};
}

// Only letters, digits, dot, dash and underscore of a name a client sent, for a file of ours.
std::string storedName(const std::string &name)
{
    // Drops every other character and keeps at most 80. It adds "file" in front when nothing is
    // left or the result starts with a dot, so "../x" becomes "..x" and then "file..x", and ""
    // becomes "file".
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
            out += c;
    out = out.substr(0, 80);
    return out.empty() || out.front() == '.' ? "file" + out : out;
}

// One form part as it is read: a file part streams into `out` at `path`, a plain field collects
// into `value`, and size and checksum count every byte either way.
struct Part {
    std::string field;
    std::string fileName;
    std::string type;
    bool isFile = false;
    std::string value; // fields only, bounded
    std::uint64_t size = 0;
    std::uint64_t checksum = 14695981039346656037ULL; // FNV-1a 64
    std::string path;
    std::unique_ptr<std::ofstream> out;
};

} // namespace

FileExchange::FileExchange(std::optional<std::string> uploadDir)
    : m_uploadDir(std::move(uploadDir))
{
}

void FileExchange::addRoutes(httplib::Server &server, SignedIn signedIn)
{
    // Any path under /dl/ reaches download, including the /dl/moved-here/ target of its own
    // redirect.
    server.Get(R"(/dl/.*)", [this, signedIn](const httplib::Request &request, httplib::Response &response) {
        if (!signedIn(request)) {
            response.status = 401;
            response.set_content("sign in first", "text/plain");
            return;
        }
        download(request, response);
    });
    // The ContentReader form lets upload read the body itself, part by part; a refused request
    // returns before reading any of it.
    server.Post("/api/upload",
                [this, signedIn](const httplib::Request &request, httplib::Response &response,
                                 const httplib::ContentReader &reader) {
                    if (!signedIn(request)) {
                        response.status = 401;
                        response.set_content(R"({"error":"sign in first"})", "application/json");
                        return;
                    }
                    upload(request, response, reader);
                });
}

void FileExchange::download(const httplib::Request &request, httplib::Response &response)
{
    response.set_header("Cache-Control", "no-store");
    // Waits first, for at most 60 s, so every switch below also answers late.
    const auto delay = numberParam(request, "delay_ms", 0, kMaxDelayMs);
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (request.get_param_value("moved") == "1") {
        // The file lives elsewhere now: the same size under /dl/moved-here/.
        const std::uint64_t size = numberParam(request, "size", kDefaultSize, kMaxSize);
        // The redirect carries only size; no other switch reaches the new location.
        response.set_redirect("/dl/moved-here/arrived.gguf?size=" + std::to_string(size));
        return;
    }
    // A forced status ends the request here: ?status=404 answers 404, the value is capped at 599,
    // and an unparsable one gives 500.
    if (request.has_param("status")) {
        response.status = int(numberParam(request, "status", 500, 599));
        response.set_content("no file here", "text/plain");
        return;
    }
    const std::string name = request.has_param("name") ? storedName(request.get_param_value("name")) : std::string();
    if (const std::string disposition = contentDisposition(request.get_param_value("cd"), name); !disposition.empty())
        response.set_header("Content-Disposition", disposition);
    if (request.get_param_value("text") == "1") {
        response.set_content("A page of plain text, opened in place.\n", "text/plain; charset=utf-8");
        return;
    }
    const std::uint64_t size = numberParam(request, "size", kDefaultSize, kMaxSize);
    const bool cut = request.get_param_value("cut") == "1";
    const bool stalls = request.has_param("stall_after");
    // Capped at size, so a stall point past the end holds only after the last byte.
    const std::uint64_t stallAfter = numberParam(request, "stall_after", 0, size);
    const char *type = "application/octet-stream";
    // The provider may be called many times; each call writes at most kBlockBytes from its offset,
    // and returning false ends the response early.
    response.set_content_provider(
        size, type, [size, cut, stalls, stallAfter](size_t offset, size_t length, httplib::DataSink &sink) {
            // This is checked at the start of each call, so the drop comes at the first call whose
            // offset reaches size / 2.
            if (cut && offset >= size / 2)
                return false; // the connection drops half-way
            if (stalls && offset >= stallAfter) {
                // Sends nothing more; the connection stays open until the hold is over.
                std::this_thread::sleep_for(kStallHold);
                return false;
            }
            // Clips this call so the bytes stop exactly at stallAfter: with size 2048 and
            // stall_after=1000, 1000 bytes go out and the next call, at offset 1000, holds.
            if (stalls)
                length = std::min<size_t>(length, stallAfter - offset);
            std::vector<char> block(std::min(length, kBlockBytes));
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = byteAt(offset + i);
            return sink.write(block.data(), block.size());
        });
}

void FileExchange::upload(const httplib::Request &request, httplib::Response &response,
                          const httplib::ContentReader &reader)
{
    if (!request.is_multipart_form_data()) {
        response.status = 400;
        response.set_content(R"({"error":"a multipart form is expected"})", "application/json");
        return;
    }
    std::vector<Part> parts;
    std::string failure;
    // Taken before reading, so all files of one request share a number and the part index keeps
    // them apart: "upload-7-0-a.txt", "upload-7-1-b.txt".
    const std::uint64_t number = m_nextUpload++;
    const auto startPart = [&](const httplib::MultipartFormData &form) {
        Part part;
        part.field = form.name;
        part.fileName = form.filename;
        part.type = form.content_type;
        part.isFile = !form.filename.empty();
        if (part.isFile) {
            const std::filesystem::path folder =
                m_uploadDir ? std::filesystem::path(*m_uploadDir) : std::filesystem::temp_directory_path();
            part.path = (folder
                         / ("upload-" + std::to_string(number) + "-" + std::to_string(parts.size()) + "-"
                            + storedName(form.filename)))
                            .string();
            part.out = std::make_unique<std::ofstream>(part.path, std::ios::binary | std::ios::trunc);
            // A file that cannot be opened stops the read; that part is not kept, so the answer
            // lists only the parts before it.
            if (!*part.out) {
                failure = "cannot write the upload";
                return false;
            }
        }
        parts.push_back(std::move(part));
        return true;
    };
    const auto addContent = [&](const char *data, size_t length) {
        // Data that comes before any part header has nowhere to go, so it stops the read.
        if (parts.empty())
            return false;
        Part &part = parts.back();
        part.size += length;
        // FNV-1a, one byte at a time: xor the byte in, then multiply by the 64-bit prime.
        for (size_t i = 0; i < length; ++i) {
            part.checksum ^= static_cast<unsigned char>(data[i]);
            part.checksum *= 1099511628211ULL;
        }
        if (part.isFile) {
            part.out->write(data, std::streamsize(length));
            return bool(*part.out);
        }
        // Appends only what still fits under 64 KiB; the inner min stops the subtraction from
        // wrapping once value is full. Size and checksum still count the dropped bytes.
        part.value.append(data, std::min(length, kFieldLimitBytes - std::min(kFieldLimitBytes, part.value.size())));
        return true;
    };
    // The reader calls startPart at each part header and addContent for each chunk of that part's
    // data; if either returns false, the reader returns false.
    const bool read = reader(startPart, addContent);

    nlohmann::json fields = nlohmann::json::object();
    nlohmann::json files = nlohmann::json::array();
    for (Part &part : parts) {
        if (!part.isFile) {
            // When a field name repeats, the last value wins.
            fields[part.field] = part.value;
            continue;
        }
        // Closed before reporting, so a kept file holds every byte written to it.
        part.out->close();
        char checksum[17];
        std::snprintf(checksum, sizeof checksum, "%016llx", static_cast<unsigned long long>(part.checksum));
        nlohmann::json file{{"field", part.field},
                            {"name", part.fileName},
                            {"type", part.type},
                            {"size", part.size},
                            {"fnv1a64", checksum}};
        // With an upload folder the file stays and its path is reported; without one, the file
        // existed only to be hashed and is deleted.
        if (m_uploadDir)
            file["stored"] = part.path;
        else
            std::filesystem::remove(part.path);
        files.push_back(file);
    }
    // A successful read may choose its status with ?status, capped at 599; a failed read always
    // gets 400.
    response.status = read ? int(numberParam(request, "status", 200, 599)) : 400;
    const nlohmann::json answer{{"ok", read}, {"error", failure}, {"fields", fields}, {"files", files}};
    response.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}
