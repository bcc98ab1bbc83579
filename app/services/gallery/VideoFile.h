#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whether bytes fetched as a video are one, by what they are rather than what they are called: the
// desktop opens a saved file with whatever its type says, and on some systems that includes programs.
namespace videofile {

// The suffix to save the bytes under (".avi", ".mp4", …) when their content is a video type; nothing
// for anything else (a page, a text, a program).
std::optional<QString> suffixFor(const QByteArray &bytes);
// The name to save a video under: `name` (a safe file name) when its suffix is one of its content's type,
// else `name` with that type's suffix added; nothing when the bytes are not a video.
std::optional<QString> savedName(const QString &name, const QByteArray &bytes);

inline const QString kNotAVideo = QStringLiteral("not a video file");

} // namespace videofile
