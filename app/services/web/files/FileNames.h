#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Names for files that come from the appliance or from the user's disk: what a download is called,
// and a name a file system reads as one plain file name, whoever chose it.
namespace filenames {

// Longest name most file systems take, in bytes of UTF-8.
constexpr int kMaxNameBytes = 255;

// The last non-empty segment of the URL's path with its escapes decoded; "download" when the path
// has none. A segment whose escapes do not decode to UTF-8 is used as it stands.
QString fileNameForUri(const QUrl &url);

// The file name a Content-Disposition header gives: the extended parameter (filename*=, an optional
// UTF-8'' marker, percent-escapes) wins over the plain one wherever they stand. Nothing when the header
// is absent or names no file.
std::optional<QString> fileNameFromDisposition(const std::optional<QString> &header);

// One plain file name, whatever it is given: only what follows the last slash or backslash; no control
// characters, none of : * ? " < > | and no half surrogate pairs; no blanks at the ends and no dot at
// the end; never a device name Windows would open (CON, NUL, COM1, … however padded before the first
// dot get a leading "_"); at most 255 bytes of UTF-8, the cut keeping a short extension and whole
// characters; "download" when nothing is left. A safe name is its own safe name.
QString safeFileName(const QString &name);

// The name of a file on this disk: its own name (the last part of its path), made safe.
QString safeLocalFileName(const QString &path);

} // namespace filenames
