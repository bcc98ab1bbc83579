#pragma once

#include "services/json/OrderedJson.h"

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// One track of the music library: what the queue, the offline index and the screen show of it.
// Immutable in use: a change (a duration learnt from the player) makes a new record.
struct TrackItem {
    // The stream URL resolved against the appliance, never with the access key: it names the track in
    // the queue, the offline index and the offline file's name.
    QString id;
    QString title;
    std::optional<QString> album;
    std::optional<QString> artist;
    std::optional<QUrl> artUrl; // the cover, never with the access key
    std::optional<std::chrono::milliseconds> duration; // from the player, once it knows
    // "download", "lyrics", "prompt" (texts), "modified" (a real), "server" (text) for tracks from the
    // appliance; whatever the offline index held for a track read back from it.
    std::optional<ojson::Object> extras;

    // A text member of extras; the empty text when absent or not a text.
    QString extraText(QStringView name) const
    {
        if (!extras)
            return {};
        const ojson::Value holder(*extras);
        return holder.text(name).value_or(QString());
    }
    // "modified" of extras (newer is larger); 0 when absent or not a number.
    double modified() const
    {
        if (!extras)
            return 0.0;
        const ojson::Value holder(*extras);
        return holder.number(u"modified").value_or(0.0);
    }

    friend bool operator==(const TrackItem &, const TrackItem &) = default;
};

Q_DECLARE_METATYPE(TrackItem)
