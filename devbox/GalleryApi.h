#pragma once

#include "CompanionAccess.h"
#include "DevboxOptions.h"
#include "GallerySeeds.h"

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The gallery of generated images, behind CompanionAccess (a key-only request acts as the first
// configured user); everyone else gets the sign-in page (200, HTML). JSON, Cache-Control: no-store:
//   GET  /api/gallery?limit=L&offset=O   {"images": [...], "total": N}: the user's images from O on, at
//        most L (default 60, at most 200); "total" counts them all (--gallery-total absent leaves it
//        out, null sends null). Each image {"name", "path", "url", "download", "width", "height",
//        "meta": {"favorite", "prompt", ...}}, some without a member or with a null (GallerySeeds).
//        A limit or offset that is not a decimal number: 400.
//   POST /api/gallery/favorite {"path"}  flips the user's mark: 200 {"ok": true, "favorite": new state}
//   POST /api/gallery/delete   {"path"}  200 {"ok": true}; the image leaves the user's list and files
//        An unknown (or deleted) path: 404; a body that is not an object with a text "path": 400; a
//        body past 64 KiB: 413.
//   GET  /outputs/images/...   the image whose path that is (its url): a PNG of its width and height,
//        made on request, the same bytes each time; "?download=1" adds an attachment header.
// --gallery-images N (0 to 10000, default 300) sets how many there are. Favourites and deletes are
// kept per user, for the devbox's run: two flags per image and user, so it stays bounded.
class GalleryApi {
public:
    using UserOf = std::function<std::string(const httplib::Request &)>;

    explicit GalleryApi(const DevboxOptions &options);

    void addRoutes(httplib::Server &server, const CompanionAccess &access, UserOf userOf);

    static constexpr int kDefaultImages = 300;
    static constexpr int kMaxImages = 10000;
    static constexpr int kDefaultLimit = 60;
    static constexpr int kMaxLimit = 200;
    static constexpr size_t kMaxBodyBytes = 64 * 1024;

private:
    // One user's changes to the seeded gallery.
    struct Shelf {
        std::vector<bool> deleted;
        std::vector<std::int8_t> favourite; // -1: as seeded, else 0 or 1
    };

    Shelf &shelfOf(const std::string &user); // m_mutex held
    nlohmann::ordered_json recordOf(size_t index, const Shelf &shelf) const;
    bool favouriteOf(size_t index, const Shelf &shelf) const;
    // The index of a path the user still has; m_mutex held.
    std::optional<size_t> find(const std::string &path, const Shelf &shelf) const;

    void list(const std::string &user, const httplib::Request &request, httplib::Response &response);
    void favourite(const std::string &user, const std::string &body, httplib::Response &response);
    void remove(const std::string &user, const std::string &body, httplib::Response &response);
    void file(const std::string &user, const httplib::Request &request, httplib::Response &response);

    const DevboxOptions &m_options;
    const std::vector<galleryseeds::Image> m_images;
    std::map<std::string, size_t> m_byPath;
    std::mutex m_mutex; // guards m_shelves
    std::map<std::string, Shelf> m_shelves;
};
