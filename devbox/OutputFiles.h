#pragma once

#include <httplib.h>

#include <string>

// What the gallery and the reels share about the generated files under /outputs/.
namespace outputfiles {

// "/" + path with each segment percent-encoded (all but A-Z a-z 0-9 - . _ ~), so a backslash,
// a colon or a quotation mark in a name stays in its segment.
std::string urlFor(const std::string &path);

// Answers a file: its bytes as `type`; with "?download=1" also as an attachment named by the path's
// last segment (characters other than letters, digits, "-", "." and "_" written as "_").
void serve(const httplib::Request &request, httplib::Response &response, std::string bytes, const char *type,
           const std::string &path);

void notFound(httplib::Response &response);

} // namespace outputfiles
