#pragma once

#include "AudioPlayer.h"
#include "PlayOrder.h"

#include <array>

class QAudioOutput;
class QMediaPlayer;
class QTimer;

namespace platform {

// A playlist player on Qt Multimedia (GStreamer and PulseAudio on Linux). QMediaPlayer plays one source
// at a time and has no queue, so the play order is kept here, and two QMediaPlayers take turns: shortly
// before the current item ends, the other one opens the next item of the play order and starts it with
// its volume at 0, so its pipeline and audio stream are already running. Just before the current item's
// end it is rewound to the start and turned up, while the current one plays out its last samples: the
// rewind and the audio output's own delay take about as long as those samples. (Waiting for the end of
// media instead left about 170 ms of silence, as much as switching the source of one player; a second
// player left prerolled and paused, then started, was slower still: Qt 6.4's GStreamer pipeline started
// late and dropped the first part of the item.)
class QtAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    // How long before the current item's end the next one is opened and started silently: long enough
    // for a local file or a near stream to be playing by then, short enough to waste little.
    static constexpr std::chrono::milliseconds kPrepareAhead{500};
    // How long before the current item's end the next one is rewound and turned up, so that its first
    // sample is heard as the current item's last one is (measured on PulseAudio: 60 ms left 110 ms of
    // silence, 150 ms let the items overlap by about 20 ms).
    static constexpr std::chrono::milliseconds kJoinAhead{120};

    explicit QtAudioPlayer(QObject *parent = nullptr);
    ~QtAudioPlayer() override;

    void setPlaylist(QList<QUrl> sources, int startIndex, std::chrono::milliseconds startPosition) override;
    void play() override;
    void pause() override;
    void seek(std::chrono::milliseconds position, std::optional<int> index = std::nullopt) override;
    void next() override;
    void previous() override;
    void setShuffle(bool on) override;

    ProcessingState processingState() const override;
    bool playing() const override { return m_playing; }
    std::chrono::milliseconds position() const override;
    std::chrono::milliseconds bufferedPosition() const override;
    double speed() const override;
    std::optional<int> currentIndex() const override { return m_order.current(); }
    std::optional<std::chrono::milliseconds> duration() const override;

    // The play order, for tests: playlist indices in the order they play.
    QList<int> playOrder() const { return m_order.items(); }
    // Whether the item after the current one is open in the second player (tests).
    bool nextIsPrepared() const;

private:
    // One QMediaPlayer with its own audio output, and the playlist item its source is (none: no source).
    struct Deck {
        QMediaPlayer *player = nullptr;
        QAudioOutput *output = nullptr;
        std::optional<int> item;
        // The first error since the source was set (Qt may tell one several times).
        std::optional<QString> error;
        // No longer current: it plays out the end of its item, and lets its source go at the end.
        bool tail = false;
    };

    Deck &active() { return m_decks[m_active]; }
    const Deck &active() const { return m_decks[m_active]; }
    Deck &standby() { return m_decks[1 - m_active]; }
    const Deck &standby() const { return m_decks[1 - m_active]; }
    // The active player holds the current item.
    bool holdsCurrent() const;
    bool isLoaded(const Deck &deck) const;

    void connectDeck(int deckIndex);
    void onStatus(int deckIndex);
    void onError(int deckIndex, const QString &text);
    void onProgress(int deckIndex);

    // Makes `item` current at `position`; opens it when playing, else only remembers it.
    void enterItem(int item, std::chrono::milliseconds position);
    // Sets the item's source on a deck (re-opening it when it is the same source).
    void open(Deck &deck, int item);
    // Starts `item` (now current) in the waiting player when it holds it, else opens it in the active one.
    void openAndStart(int item);
    void release(Deck &deck);
    // Starts the active player, first making a seek that waited for the source to load.
    void startWhenLoaded();
    // A source that loaded without becoming seekable plays from its start.
    void dropSeekIfUnseekable();
    void swapToStandby();
    void endOfMedia();
    void prepareNextIfDue();
    // Arms the join of the next item for kJoinAhead before the current one's end, from where the
    // current one is now.
    void scheduleJoin();
    void joinNext();

    QList<QUrl> m_sources;
    PlayOrder m_order;
    std::array<Deck, 2> m_decks;
    int m_active = 0;
    bool m_playing = false;
    bool m_shuffle = false;
    // Where the current item is (or is to start) while its player does not say.
    std::chrono::milliseconds m_position{0};
    // A seek asked for before the current item's source loaded.
    std::optional<std::chrono::milliseconds> m_pendingSeek;
    QTimer *m_joinTimer = nullptr;
};

} // namespace platform
