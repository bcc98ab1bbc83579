#include "QtAudioPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QMediaTimeRange>
#include <QTimer>

#include <algorithm>

namespace platform {
namespace {

using std::chrono::milliseconds;

bool ready(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia: return true;
    default: return false;
    }
}

} // namespace

QtAudioPlayer::QtAudioPlayer(QObject *parent)
    : AudioPlayer(parent)
{
    for (int i = 0; i < int(m_decks.size()); ++i) {
        Deck &deck = m_decks[i];
        deck.player = new QMediaPlayer(this);
        // A child of its player: it outlives the player's own teardown.
        deck.output = new QAudioOutput(deck.player);
        deck.player->setAudioOutput(deck.output);
        connectDeck(i);
    }
    // Media time is the sound card's, not the program's clock: a plain timer.
    m_joinTimer = new QTimer(this);
    m_joinTimer->setSingleShot(true);
    m_joinTimer->setTimerType(Qt::PreciseTimer);
    connect(m_joinTimer, &QTimer::timeout, this, &QtAudioPlayer::joinNext);
}

QtAudioPlayer::~QtAudioPlayer()
{
    for (Deck &deck : m_decks) {
        deck.player->disconnect(this);
        deck.player->stop();
    }
}

void QtAudioPlayer::connectDeck(int deckIndex)
{
    QMediaPlayer *player = m_decks[deckIndex].player;
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, deckIndex] { onStatus(deckIndex); });
    // Qt says a source is seekable just after it has loaded: a waiting seek is made then.
    connect(player, &QMediaPlayer::seekableChanged, this, [this, deckIndex] { onStatus(deckIndex); });
    connect(player, &QMediaPlayer::errorOccurred, this,
            [this, deckIndex](QMediaPlayer::Error, const QString &text) { onError(deckIndex, text); });
    connect(player, &QMediaPlayer::positionChanged, this, [this, deckIndex] { onProgress(deckIndex); });
    connect(player, &QMediaPlayer::durationChanged, this, [this, deckIndex] { onProgress(deckIndex); });
    connect(player, &QMediaPlayer::bufferProgressChanged, this, [this, deckIndex] { onProgress(deckIndex); });
    connect(player, &QMediaPlayer::playbackStateChanged, this, [this, deckIndex] { onProgress(deckIndex); });
}

void QtAudioPlayer::setPlaylist(QList<QUrl> sources, int startIndex, milliseconds startPosition)
{
    m_playing = false;
    for (Deck &deck : m_decks)
        release(deck);
    m_sources = std::move(sources);
    m_order.reset(int(m_sources.size()), startIndex, m_shuffle);
    m_position = std::max(startPosition, milliseconds(0));
    m_pendingSeek = m_position > milliseconds(0) ? std::optional(m_position) : std::nullopt;
    emit changed();
}

void QtAudioPlayer::play()
{
    m_playing = true;
    const std::optional<int> item = m_order.current();
    if (item) {
        Deck &deck = active();
        const QMediaPlayer::MediaStatus status = deck.player->mediaStatus();
        if (deck.item != item || deck.error || status == QMediaPlayer::NoMedia || status == QMediaPlayer::InvalidMedia
            || status == QMediaPlayer::EndOfMedia)
            openAndStart(*item);
        else
            startWhenLoaded();
    }
    emit changed();
}

void QtAudioPlayer::pause()
{
    m_playing = false;
    // The next item is opened again when playing resumes near the end.
    release(standby());
    if (holdsCurrent())
        active().player->pause();
    emit changed();
}

void QtAudioPlayer::seek(milliseconds position, std::optional<int> index)
{
    position = std::max(position, milliseconds(0));
    const std::optional<int> current = m_order.current();
    if (!current)
        return;
    if (index && *index != *current) {
        if (!m_order.jumpTo(*index))
            return;
        enterItem(*index, position);
        return;
    }
    Deck &deck = active();
    // The next item, started silently near the end, starts again when the end is near again.
    release(standby());
    if (holdsCurrent() && !m_pendingSeek && isLoaded(deck)) {
        deck.player->setPosition(position.count());
        m_position = position;
    } else {
        // Not open, still loading, or at its end (where Qt's player restarts from 0 when started): the
        // seek is made once the source has loaded again.
        m_position = position;
        m_pendingSeek = position;
        if (holdsCurrent() && deck.player->mediaStatus() == QMediaPlayer::EndOfMedia) {
            if (m_playing) {
                open(deck, *current);
                startWhenLoaded();
            } else {
                release(deck);
            }
        }
    }
    emit changed();
}

void QtAudioPlayer::next()
{
    const std::optional<int> item = m_order.next();
    if (!item)
        return;
    m_order.stepForward();
    enterItem(*item, milliseconds(0));
}

void QtAudioPlayer::previous()
{
    const std::optional<int> item = m_order.previous();
    if (!item)
        return;
    m_order.stepBack();
    enterItem(*item, milliseconds(0));
}

void QtAudioPlayer::setShuffle(bool on)
{
    if (on == m_shuffle)
        return;
    m_shuffle = on;
    m_order.setShuffled(on);
    // The waiting player may hold what is no longer next.
    prepareNextIfDue();
    emit changed();
}

ProcessingState QtAudioPlayer::processingState() const
{
    if (!holdsCurrent())
        return ProcessingState::Idle;
    switch (active().player->mediaStatus()) {
    case QMediaPlayer::LoadingMedia: return ProcessingState::Loading;
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::BufferingMedia: return ProcessingState::Buffering;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        // A seek that waits for the source still has to be made before it plays.
        return m_pendingSeek ? ProcessingState::Loading : ProcessingState::Ready;
    case QMediaPlayer::EndOfMedia: return ProcessingState::Completed;
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::InvalidMedia: break;
    }
    return ProcessingState::Idle;
}

milliseconds QtAudioPlayer::position() const
{
    if (holdsCurrent() && !m_pendingSeek && isLoaded(active()))
        return milliseconds(active().player->position());
    return m_position;
}

milliseconds QtAudioPlayer::bufferedPosition() const
{
    if (!holdsCurrent() || !isLoaded(active()))
        return milliseconds(0);
    const QMediaPlayer *player = active().player;
    // A local file is all there; a stream says how far it has been read when the backend knows.
    if (player->source().isLocalFile())
        return milliseconds(player->duration());
    const QMediaTimeRange range = player->bufferedTimeRange();
    if (!range.isEmpty())
        return milliseconds(range.latestTime());
    return position();
}

double QtAudioPlayer::speed() const
{
    return active().player->playbackRate();
}

std::optional<milliseconds> QtAudioPlayer::duration() const
{
    if (!holdsCurrent())
        return std::nullopt;
    const qint64 length = active().player->duration();
    if (length <= 0)
        return std::nullopt;
    return milliseconds(length);
}

bool QtAudioPlayer::nextIsPrepared() const
{
    const Deck &deck = standby();
    return deck.item && deck.item == m_order.next() && !deck.error;
}

bool QtAudioPlayer::holdsCurrent() const
{
    const Deck &deck = active();
    return deck.item && deck.item == m_order.current();
}

bool QtAudioPlayer::isLoaded(const Deck &deck) const
{
    return !deck.error && ready(deck.player->mediaStatus());
}

void QtAudioPlayer::onStatus(int deckIndex)
{
    Deck &deck = m_decks[deckIndex];
    if (deck.tail && deckIndex != m_active) {
        const QMediaPlayer::MediaStatus status = deck.player->mediaStatus();
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::NoMedia
            || status == QMediaPlayer::InvalidMedia) {
            release(deck);
            prepareNextIfDue();
        }
        return;
    }
    if (deckIndex != m_active || !holdsCurrent())
        return;
    const QMediaPlayer::MediaStatus status = active().player->mediaStatus();
    if (status == QMediaPlayer::EndOfMedia) {
        endOfMedia();
        return;
    }
    if (ready(status))
        startWhenLoaded();
    emit changed();
}

void QtAudioPlayer::onError(int deckIndex, const QString &text)
{
    Deck &deck = m_decks[deckIndex];
    if (deck.error)
        return;
    deck.error = text;
    // The waiting player's error is told if its item becomes current: it is opened again then.
    if (deckIndex != m_active || !holdsCurrent())
        return;
    m_playing = false;
    m_pendingSeek.reset();
    emit changed();
    emit failed(text);
}

void QtAudioPlayer::onProgress(int deckIndex)
{
    if (deckIndex != m_active || !holdsCurrent())
        return;
    if (!m_pendingSeek && isLoaded(active()))
        m_position = milliseconds(active().player->position());
    prepareNextIfDue();
    scheduleJoin();
    emit changed();
}

void QtAudioPlayer::enterItem(int item, milliseconds position)
{
    m_position = position;
    m_pendingSeek = position > milliseconds(0) ? std::optional(position) : std::nullopt;
    if (!m_playing) {
        // Nothing stays open for an item that is not playing.
        release(active());
        emit changed();
        return;
    }
    openAndStart(item);
    emit changed();
}

void QtAudioPlayer::openAndStart(int item)
{
    const Deck &waiting = standby();
    const QMediaPlayer::MediaStatus status = waiting.player->mediaStatus();
    if (waiting.item == item && waiting.error) {
        // It failed while it waited: that is the item's error, told now that it is current.
        const QString error = *waiting.error;
        swapToStandby();
        m_playing = false;
        m_pendingSeek.reset();
        emit changed();
        emit failed(error);
        return;
    }
    if (!m_pendingSeek && waiting.item == item && status != QMediaPlayer::NoMedia
        && status != QMediaPlayer::InvalidMedia && status != QMediaPlayer::EndOfMedia) {
        swapToStandby();
        return;
    }
    open(active(), item);
    startWhenLoaded();
}

void QtAudioPlayer::open(Deck &deck, int item)
{
    const QUrl source = m_sources.value(item);
    // Cleared first: Qt ignores a source equal to the one it has, and keeps saying "seekable" from the
    // last source until the new one has loaded, when a seek would be dropped.
    if (!deck.player->source().isEmpty())
        deck.player->setSource(QUrl());
    deck.item = item;
    deck.error.reset();
    deck.output->setVolume(1);
    deck.player->setSource(source);
}

void QtAudioPlayer::release(Deck &deck)
{
    deck.tail = false;
    deck.item.reset();
    deck.error.reset();
    if (!deck.player->source().isEmpty())
        deck.player->setSource(QUrl());
}

void QtAudioPlayer::startWhenLoaded()
{
    if (!holdsCurrent())
        return;
    Deck &deck = active();
    if (m_pendingSeek) {
        // The seek goes to a loaded source; the player starts after it, so the item's beginning is
        // never heard first.
        if (!isLoaded(deck))
            return;
        if (!deck.player->isSeekable()) {
            // Qt tells seekable on the same turn as loaded, after it: give it that turn.
            QMetaObject::invokeMethod(this, &QtAudioPlayer::dropSeekIfUnseekable, Qt::QueuedConnection);
            return;
        }
        deck.player->setPosition(m_pendingSeek->count());
        m_position = *m_pendingSeek;
        m_pendingSeek.reset();
    }
    if (m_playing && deck.player->playbackState() != QMediaPlayer::PlayingState)
        deck.player->play();
    else if (!m_playing && deck.player->playbackState() == QMediaPlayer::PlayingState)
        deck.player->pause();
}

void QtAudioPlayer::dropSeekIfUnseekable()
{
    if (!m_pendingSeek || !holdsCurrent() || !isLoaded(active()) || active().player->isSeekable())
        return;
    m_pendingSeek.reset();
    m_position = std::chrono::milliseconds(0);
    startWhenLoaded();
    emit changed();
}

void QtAudioPlayer::swapToStandby()
{
    const int old = m_active;
    m_active = 1 - m_active;
    // First: the gap between the items is the time this takes. It has been playing silently: back to
    // its start, then up.
    Deck &deck = active();
    if (!deck.error) {
        if (deck.player->position() > 0)
            deck.player->setPosition(0);
        deck.output->setVolume(1);
        if (deck.player->playbackState() != QMediaPlayer::PlayingState)
            deck.player->play();
    }
    m_decks[old].item.reset();
    // The finished player lets its source go on the next turn, not inside its own notification.
    QMetaObject::invokeMethod(
        this,
        [this, old] {
            if (old != m_active && !m_decks[old].item && !m_decks[old].tail)
                release(m_decks[old]);
            prepareNextIfDue();
        },
        Qt::QueuedConnection);
}

void QtAudioPlayer::endOfMedia()
{
    const std::optional<int> item = m_order.next();
    if (!item) {
        // The end of the play order: Completed, at the end of the last item (Qt's last position notice
        // may come after the end of media, or not at all for a short item).
        m_position = std::max(milliseconds(active().player->position()), milliseconds(active().player->duration()));
        emit changed();
        return;
    }
    m_order.stepForward();
    m_position = milliseconds(0);
    m_pendingSeek.reset();
    openAndStart(*item);
    emit changed();
}

void QtAudioPlayer::prepareNextIfDue()
{
    Deck &waiting = standby();
    // Still playing out the end of the item before: it is free at its end.
    if (waiting.tail)
        return;
    const std::optional<int> item = m_order.next();
    if (waiting.item && waiting.item != item)
        release(waiting);
    if (!item || !m_playing || !holdsCurrent() || waiting.item == item)
        return;
    const QMediaPlayer *player = active().player;
    if (!isLoaded(active()) || player->duration() <= 0
        || player->duration() - player->position() > kPrepareAhead.count())
        return;
    open(waiting, *item);
    waiting.output->setVolume(0);
    waiting.player->play();
}

void QtAudioPlayer::scheduleJoin()
{
    const Deck &waiting = standby();
    const QMediaPlayer *player = active().player;
    if (!m_playing || !holdsCurrent() || !nextIsPrepared() || !isLoaded(active()) || player->duration() <= 0
        || waiting.player->playbackState() != QMediaPlayer::PlayingState) {
        m_joinTimer->stop();
        return;
    }
    const qint64 left = player->duration() - player->position() - kJoinAhead.count();
    m_joinTimer->start(int(std::max<qint64>(left, 0)));
}

void QtAudioPlayer::joinNext()
{
    const std::optional<int> item = m_order.next();
    if (!item || !m_playing || !holdsCurrent() || !nextIsPrepared()
        || standby().player->playbackState() != QMediaPlayer::PlayingState)
        return;
    // The current player plays out its end and lets its source go then.
    active().tail = true;
    m_order.stepForward();
    m_position = milliseconds(0);
    m_pendingSeek.reset();
    swapToStandby();
    emit changed();
}

} // namespace platform
