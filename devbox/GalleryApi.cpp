/*
 * Answers the gallery routes: listing images, toggling favourites, deleting, and serving each
 * seeded image as a PNG. The seeded list is built once and never changes. Each user's changes live
 * in a Shelf created on first use, and all reads and writes of the shelves happen under m_mutex.
 * m_byPath maps a path to its list index, and find adds the user's delete flags, so favourite,
 * delete and file all treat a deleted image as unknown.
 */
#include "GalleryApi.h"

#include "GeneratedPictures.h"
#include "OutputFiles.h"
#include "RequestBody.h"
#include "SampleApi.h"

#include <algorithm>
#include <charconv>

namespace {
using nlohmann::ordered_json;
constexpr const char *kJson = "application/json";
constexpr const char *kImagesPrefix = "outputs/images/";

void answer(httplib::Response &response, int status, const ordered_json &value)
{
    response.status = status;
    // The replace handler stops invalid UTF-8 from throwing during dump.
    response.set_content(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace), kJson);
}

void fail(httplib::Response &response, int status, const std::string &error)
{
    answer(response, status, {{"error", error}});
}

// A query number: absent gives `fallback`; anything but 1 to 9 decimal digits gives nothing.
std::optional<long> number(const httplib::Request &request, const char *name, long fallback)
{
    if (!request.has_param(name))
        return fallback;
    const std::string text = request.get_param_value(name);
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Up to 9 digits always fits in a long, and signs, empty text and trailing text are refused:
    // "60" gives 60, while "", "-1" and "10x" give nothing.
    if (text.empty() || text.size() > 9 || text[0] == '-' || text[0] == '+' || error != std::errc()
        || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The "path" of a favourite or delete body, or nothing (with the reason in *error).
std::optional<std::string> pathIn(const std::string &body, std::string *error)
{
    // Parsing without exceptions gives a discarded value for malformed JSON, which then fails the
    // object check.
    const ordered_json request = ordered_json::parse(body, nullptr, false);
    if (!request.is_object()) {
        *error = "the body must be a JSON object";
        return std::nullopt;
    }
    const auto path = request.find("path");
    if (path == request.end() || !path->is_string()) {
        *error = "want {\"path\": text}";
        return std::nullopt;
    }
    return path->get<std::string>();
}
} // namespace

GalleryApi::GalleryApi(const DevboxOptions &options)
    : m_options(options)
    , m_images(galleryseeds::images(size_t(std::clamp(options.galleryImages, 0, kMaxImages))))
{
    for (size_t i = 0; i < m_images.size(); ++i)
        m_byPath.emplace(m_images[i].path, i);
}

GalleryApi::Shelf &GalleryApi::shelfOf(const std::string &user)
{
    // Called on every request, reads included, so every user seen gets a Shelf with one flag per
    // image.
    auto found = m_shelves.find(user);
    if (found == m_shelves.end()) {
        Shelf shelf;
        shelf.deleted.assign(m_images.size(), false);
        shelf.favourite.assign(m_images.size(), -1);
        found = m_shelves.emplace(user, std::move(shelf)).first;
    }
    return found->second;
}

bool GalleryApi::favouriteOf(size_t index, const Shelf &shelf) const
{
    // -1 means the seeded value applies; 0 and 1 are the user's own choice.
    return shelf.favourite[index] < 0 ? m_images[index].favourite : shelf.favourite[index] == 1;
}

ordered_json GalleryApi::recordOf(size_t index, const Shelf &shelf) const
{
    // Works on a copy, so the seeded record stays as listed for every other user.
    ordered_json record = m_images[index].record;
    if (shelf.favourite[index] >= 0) {
        // Once flipped, the mark is the JSON true or false, whatever shape it was seeded in.
        if (!record.contains("meta") || !record["meta"].is_object())
            record["meta"] = ordered_json::object();
        record["meta"]["favorite"] = shelf.favourite[index] == 1;
    }
    return record;
}

std::optional<size_t> GalleryApi::find(const std::string &path, const Shelf &shelf) const
{
    const auto found = m_byPath.find(path);
    if (found == m_byPath.end() || shelf.deleted[found->second])
        return std::nullopt;
    return found->second;
}

void GalleryApi::list(const std::string &user, const httplib::Request &request, httplib::Response &response)
{
    const auto limit = number(request, "limit", kDefaultLimit);
    const auto offset = number(request, "offset", 0);
    if (!limit || !offset)
        return fail(response, 400, "limit and offset must be whole numbers from 0");
    ordered_json images = ordered_json::array();
    long total = 0;
    {
        std::lock_guard lock(m_mutex);
        const Shelf &shelf = shelfOf(user);
        // Images are picked by their place among the user's remaining ones, so deletes shift later
        // pages. With offset 60 and limit 500, wanted is 200, records 60 to 259 are sent, and
        // total still counts every remaining image.
        const long wanted = std::min<long>(*limit, kMaxLimit);
        for (size_t i = 0; i < m_images.size(); ++i) {
            if (shelf.deleted[i])
                continue;
            if (total >= *offset && total < *offset + wanted)
                images.push_back(recordOf(i, shelf));
            ++total;
        }
    }
    ordered_json reply = {{"images", images}};
    // Any other option value leaves "total" out.
    if (m_options.galleryTotal == "count")
        reply["total"] = total;
    else if (m_options.galleryTotal == "null")
        reply["total"] = nullptr;
    answer(response, 200, reply);
}

void GalleryApi::favourite(const std::string &user, const std::string &body, httplib::Response &response)
{
    std::string error;
    const auto path = pathIn(body, &error);
    if (!path)
        return fail(response, 400, error);
    std::lock_guard lock(m_mutex);
    Shelf &shelf = shelfOf(user);
    const auto index = find(*path, shelf);
    if (!index)
        return fail(response, 404, "no such image");
    // Flips the effective state: a seed whose favorite is the text "true" reads as not a
    // favourite, so the first flip makes it true.
    const bool now = !favouriteOf(*index, shelf);
    shelf.favourite[*index] = now ? 1 : 0;
    answer(response, 200, {{"ok", true}, {"favorite", now}});
}

void GalleryApi::remove(const std::string &user, const std::string &body, httplib::Response &response)
{
    std::string error;
    const auto path = pathIn(body, &error);
    if (!path)
        return fail(response, 400, error);
    std::lock_guard lock(m_mutex);
    Shelf &shelf = shelfOf(user);
    const auto index = find(*path, shelf);
    if (!index)
        return fail(response, 404, "no such image");
    // Only the flag is set; the image stays in m_images and m_byPath, but find now refuses it.
    shelf.deleted[*index] = true;
    answer(response, 200, {{"ok", true}});
}

void GalleryApi::file(const std::string &user, const httplib::Request &request, httplib::Response &response)
{
    std::optional<size_t> index;
    {
        std::lock_guard lock(m_mutex);
        // The lock covers only the lookup; the image list is const, so drawing runs without the
        // lock.
        index = find(kImagesPrefix + std::string(request.matches[1]), shelfOf(user));
    }
    if (!index)
        return outputfiles::notFound(response);
    const galleryseeds::Image &image = m_images[*index];
    // The picture is drawn and encoded again on every request.
    const pictures::Rgb picture = image.cat ? pictures::cat(image.width, image.height)
                                            : pictures::numbered(image.number, image.width, image.height);
    outputfiles::serve(request, response, sampleapi::rgbPng(picture.width, picture.height, picture.pixels), "image/png",
                       image.path);
}

void GalleryApi::addRoutes(httplib::Server &server, const CompanionAccess &access, UserOf userOf)
{
    using httplib::ContentReader;
    using httplib::Request;
    using httplib::Response;

    server.Get("/api/gallery", access.guard([this, userOf](const Request &request, Response &response) {
        list(userOf(request), request, response);
    }));
    server.Get(R"(/outputs/images/(.+))", access.guard([this, userOf](const Request &request, Response &response) {
        file(userOf(request), request, response);
    }));
    // Writes read their (bounded) body first, whoever sends it, so a refused one leaves nothing unread.
    server.Post(R"(/api/gallery/(favorite|delete))",
                [this, access, userOf](const Request &request, Response &response, const ContentReader &reader) {
                    // The body is read up to kMaxBodyBytes before the guard runs, so the 413 for
                    // an oversized body reaches only a caller the guard lets through.
                    const devbox::RequestBody body = devbox::readLoggedBody(request, reader, response, kMaxBodyBytes);
                    access.guard([&](const Request &, Response &) {
                        if (body.tooLarge)
                            return fail(response, 413, "the body is larger than 64 KiB");
                        // matches[1] can only be "favorite" or "delete", because the route pattern
                        // admits nothing else.
                        if (request.matches[1] == "favorite")
                            favourite(userOf(request), body.text, response);
                        else
                            remove(userOf(request), body.text, response);
                    })(request, response);
                });
}
