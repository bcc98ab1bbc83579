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

inline const QString kNotAVideo = QStringLiteral("not a video file");

} // namespace videofile
