#pragma once

#include <QString>

namespace pageinput {

// The media type the page is told for a dropped file, from the ending of its name (any letter
// case): the first of .png .jpg .jpeg .webp .gif .pdf .txt .log .md .markdown .csv .mp3 .wav .m4a
// that matches decides; "" for any other name.
QString dropMime(const QString &name);

} // namespace pageinput
