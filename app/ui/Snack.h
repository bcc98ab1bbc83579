#pragma once

#include <QString>

class QWidget;

// Short floating messages at the bottom of a screen. A message belongs to its screen: it goes
// when the screen goes, and asking a screen that is gone shows nothing. While the app lock's cover
// is up a message waits, unseen, for the unlock and is shown then, for its whole time, if its screen
// still exists (the latest one per screen, as a newer message replaces an older one).
namespace snack {

// How long a message stays before it leaves by itself.
inline constexpr int kDisplayMs = 4000;

// A screen sets this int property to keep messages that far above its bottom edge.
inline constexpr char kBottomInsetProperty[] = "snackBottomInset";

void show(QWidget *screen, const QString &text, int displayMs = kDisplayMs);

} // namespace snack
