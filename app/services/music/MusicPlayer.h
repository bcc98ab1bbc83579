#pragma once

#include "services/music/MusicPlayerHandler.h"

#include <QCoroTask>

// The program's one music player, made at start-up and reachable from everywhere.

// Makes the player with the platform's audio player (one that plays nothing, and says so, where the
// platform has none). Start-up calls it once; later calls change nothing.
void initMusicPlayer();
// The player; made on first use if start-up has not made it yet.
MusicPlayerHandler &musicHandler();
// Start-up's one-shot autoplay check, not waited for.
QCoro::Task<> maybeAutoplay();
