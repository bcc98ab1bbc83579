#pragma once

#include "GeneratedPictures.h"

#include <string>
#include <vector>

// An uncompressed AVI file (RIFF "AVI ", one video stream of 24-bit RGB frames, with an index):
// a real video format any player opens, made without a codec. All frames have the first one's size.
namespace avifile {

std::string uncompressed(const std::vector<pictures::Rgb> &frames, unsigned framesPerSecond);

} // namespace avifile
