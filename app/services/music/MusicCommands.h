#pragma once

#include "models/OrvaneServer.h"
#include "models/TrackItem.h"

#include <QUrl>

#include <QCoroTask>

#include <chrono>

class MusicState;

// What the Music screen and the desktop's media controls ask of the music player. The player itself
// implements it; a screen's tests give their own.
class MusicCommands {
public:
    virtual ~MusicCommands() = default;

    virtual MusicState &state() = 0;

    // The library of this appliance (loaded once per appliance; the latency measurement restarts).
    virtual QCoro::Task<> setServer(OrvaneServer server) = 0;
    virtual QCoro::Task<> loadGallery() = 0;

    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> skipToNext() = 0;
    virtual QCoro::Task<> skipToPrevious() = 0;
    virtual QCoro::Task<> seek(std::chrono::milliseconds position) = 0;
    // Item index of the queue from its start, then plays; nothing for an index outside it.
    virtual QCoro::Task<> skipToQueueItem(int index) = 0;
    virtual QCoro::Task<> setShuffleMode(bool all) = 0;

    virtual QCoro::Task<> downloadTrack(TrackItem track) = 0;
    virtual QCoro::Task<> downloadAll() = 0;
    virtual QCoro::Task<> deleteDownload(QString id) = 0;
    virtual QCoro::Task<> clearDownloads() = 0;

    // url as it may leave the app for the current appliance (a cover): with the access key where the
    // appliance takes it; unchanged with no appliance.
    virtual QUrl authUri(const QUrl &url) const = 0;
};
