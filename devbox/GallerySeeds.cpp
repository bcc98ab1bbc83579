/*
 * Builds the seeded gallery: a fixed list of hand-made images with awkward names and meta shapes,
 * followed by generated ones up to the requested count. make turns each entry into an Image whose
 * record is the JSON a client lists. It leaves a member out when given a discarded value and works
 * out the seeded favourite flag. images numbers the final list from 1, and the numbered picture
 * draws that number.
 */
#include "GallerySeeds.h"

#include "OutputFiles.h"

#include <array>
#include <cstdio>

namespace galleryseeds {
namespace {
using nlohmann::ordered_json;

constexpr std::array<const char *, 8> kPrompts{
    "A lighthouse in the fog at night",           "Watercolour of a mountain lake at dawn",
    "A red fox in fresh snow, close-up",          "Neon street market in the rain",
    "An old library with ladders and warm light", "Macro photo of dew on a spider web",
    "A sailing boat on a calm turquoise sea",     "Isometric pixel-art village at sunset",
};

ordered_json absent()
{
    // A discarded value marks "leave this member out"; make never stores it.
    return ordered_json(ordered_json::value_t::discarded);
}

// name, download and meta: a discarded value leaves the member out.
Image make(std::string path, ordered_json name, ordered_json download, ordered_json meta, std::uint32_t width = 512,
           std::uint32_t height = 512)
{
    Image image;
    image.path = std::move(path);
    image.width = width;
    image.height = height;
    const std::string url = outputfiles::urlFor(image.path);
    ordered_json record = ordered_json::object();
    if (!name.is_discarded())
        record["name"] = name;
    record["path"] = image.path;
    record["url"] = url;
    // An empty text download means "the url with ?download=1"; null stays null, and any other
    // value is kept as given.
    if (download.is_string() && download.get<std::string>().empty())
        download = url + "?download=1";
    if (!download.is_discarded())
        record["download"] = download;
    record["width"] = width;
    record["height"] = height;
    if (!meta.is_discarded())
        record["meta"] = meta;
    // True only for a JSON boolean true; "true" as text or the number 1 leave it false.
    image.favourite =
        meta.is_object() && meta.contains("favorite") && meta["favorite"].is_boolean() && meta["favorite"].get<bool>();
    image.record = std::move(record);
    return image;
}

std::vector<Image> handMadeImages()
{
    const ordered_json withDownload = ""; // the url with "?download=1"
    std::vector<Image> list;
    Image cat = make("outputs/images/cat.png", "cat.png", withDownload,
                     {{"favorite", true}, {"prompt", "A ginger cat asleep on a sunny windowsill"}});
    cat.cat = true;
    list.push_back(cat);
    list.push_back(make("outputs/images/markup.png", "<b>Bold</b> & <i>italic</i> <script>alert(1)</script>",
                        withDownload,
                        {{"favorite", false}, {"prompt", "<img src=x onerror=alert(1)> & \"quotes\" <br> too"}}));
    // Shared as "harbourdawn.png": what follows the last backslash, without the colon.
    list.push_back(make("outputs/images/C:\\renders\\harbour:dawn.png", "harbour:dawn.png", withDownload,
                        {{"favorite", false}, {"prompt", "A harbour at dawn"}}));
    // Shared as "download", from its url (no "download").
    list.push_back(make("outputs/images/album/", "Album cover", absent(), {{"prompt", "An album cover, no title"}}));
    list.push_back(make("outputs/images/no-name.png", absent(), withDownload, absent()));
    list.push_back(make("outputs/images/nulls.png", nullptr, nullptr, nullptr));
    list.push_back(make("outputs/images/favourite-text.png", "favourite as text", withDownload,
                        {{"favorite", "true"}, {"prompt", nullptr}}));
    list.push_back(make("outputs/images/favourite-number.png", "favourite as a number", withDownload,
                        {{"favorite", 1}, {"prompt", ""}}));
    std::string longName = "A very long name that goes on";
    // Starts at 29 characters and grows by 7 until it reaches at least 200, ending at 204.
    while (longName.size() < 200)
        longName += " and on";
    std::string longPrompt;
    // Twelve prompts, cycling through the eight, with every third ending in ".\n" and the others
    // in ", ".
    for (int i = 0; i < 12; ++i)
        longPrompt += std::string(kPrompts[size_t(i) % kPrompts.size()]) + (i % 3 == 2 ? ".\n" : ", ");
    list.push_back(make("outputs/images/long.png", longName, withDownload,
                        {{"favorite", true}, {"prompt", longPrompt}, {"seed", 424242}, {"steps", 30}}));
    list.push_back(make("outputs/images/landscape.png", "landscape.png", withDownload,
                        {{"favorite", false}, {"prompt", "A wide valley, 3:2"}}, 768, 512));
    list.push_back(make("outputs/images/portrait.png", "portrait.png", withDownload,
                        {{"favorite", false}, {"prompt", "A tall tower, 2:3"}}, 512, 768));
    list.push_back(make("outputs/images/empty-meta.png", "empty meta", withDownload, ordered_json::object()));
    return list;
}

Image generated(std::size_t index)
{
    char file[32];
    // The file number is index + 1, matching the image's place in the list: index 12, the first
    // after the 12 hand-made images, gives "gen-00013.png".
    std::snprintf(file, sizeof file, "gen-%05zu.png", index + 1);
    const std::string prompt = kPrompts[index % kPrompts.size()];
    const bool favourite = index % 5 == 0;
    ordered_json meta;
    // For index 15: 15 % 6 is 3 and 15 % 5 is 0, so meta is {"favorite": true, "prompt": null}; 15
    // % 10 is 5, so the image is 512 by 512; 15 % 4 is 3, so there is no download member.
    switch (index % 6) {
    case 0: meta = {{"favorite", favourite}, {"prompt", prompt}}; break;
    case 1: meta = {{"prompt", prompt}}; break;
    case 2: meta = absent(); break;
    case 3: meta = {{"favorite", favourite}, {"prompt", nullptr}}; break;
    case 4: meta = nullptr; break;
    default: meta = {{"favorite", favourite}, {"prompt", prompt}, {"seed", 1000 + index}, {"model", "sd-turbo"}}; break;
    }
    const std::uint32_t width = index % 10 == 3 ? 768 : 512;
    const std::uint32_t height = index % 10 == 7 ? 768 : 512;
    const ordered_json download = index % 4 == 3 ? absent() : ordered_json("");
    return make(std::string("outputs/images/") + file, file, download, meta, width, height);
}
} // namespace

std::size_t handMade()
{
    // Built once on the first call and cached after that.
    static const std::size_t count = handMadeImages().size();
    return count;
}

std::vector<Image> images(std::size_t count)
{
    std::vector<Image> list = handMadeImages();
    // A count below the hand-made total cuts that list short; generated images continue from the
    // next index.
    list.resize(std::min(list.size(), count));
    for (std::size_t i = list.size(); i < count; ++i)
        list.push_back(generated(i));
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].number = std::uint32_t(i + 1);
    return list;
}

} // namespace galleryseeds
