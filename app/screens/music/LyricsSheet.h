#pragma once

#include "models/TrackItem.h"

class BottomSheet;
class QWidget;

// The lyrics of one track in a sheet that rises over the screen: its title and artist, the prompt it
// was made from (when there is one) and its lyrics. It keeps showing that track whatever plays next,
// and goes away once closed.
namespace lyricssheet {

inline constexpr double kOpenHeight = 0.6; // of the screen's height

BottomSheet *open(QWidget *screen, const TrackItem &track);

} // namespace lyricssheet
