/*
 * Owns the program-wide MusicPlayerHandler. initMusicPlayer builds it once around the platform's
 * audio player, and uses SilentAudioPlayer when platform::createAudioPlayer returns none.
 * musicHandler builds it on first use for callers that run before start-up does. SilentAudioPlayer
 * keeps only a track count and a current index, so choosing queue items still reaches the handler
 * through changed(), while play() reports the reason through failed().
 */
#include "MusicPlayer.h"

#include "Platform.h"

#include <algorithm>

namespace {

// Where the platform has no audio output: the queue and the offline tracks work, playing says why not.
class SilentAudioPlayer final : public platform::AudioPlayer {
public:
    void setPlaylist(QList<QUrl> sources, int startIndex, std::chrono::milliseconds) override
    {
        m_count = int(sources.size());
        // Clamped so the index always names an item. With 3 sources, a startIndex of 7 becomes 2
        // and -1 becomes 0. An empty list leaves no current item.
        m_index = m_count > 0 ? std::optional(std::clamp(startIndex, 0, m_count - 1)) : std::nullopt;
        emit changed();
    }
    void play() override { emit failed(QStringLiteral("No audio output on this system")); }
    void pause() override { }
    void seek(std::chrono::milliseconds, std::optional<int> index) override
    {
        // A seek without an index, or with one outside the playlist, changes nothing and emits
        // nothing, so the index stays in [0, count).
        if (index && *index >= 0 && *index < m_count) {
            m_index = *index;
            emit changed();
        }
    }
    void next() override { }
    void previous() override { }
    void setShuffle(bool) override { }
    platform::ProcessingState processingState() const override { return platform::ProcessingState::Idle; }
    bool playing() const override { return false; }
    std::chrono::milliseconds position() const override { return std::chrono::milliseconds(0); }
    std::chrono::milliseconds bufferedPosition() const override { return std::chrono::milliseconds(0); }
    double speed() const override { return 1.0; }
    std::optional<int> currentIndex() const override { return m_index; }
    std::optional<std::chrono::milliseconds> duration() const override { return std::nullopt; }

private:
    int m_count = 0;
    std::optional<int> m_index;
};

MusicPlayerHandler *g_handler = nullptr;

} // namespace

void initMusicPlayer()
{
    // Repeated calls keep the first handler, so its player and signal connections are made only
    // once.
    if (g_handler)
        return;
    std::unique_ptr<platform::AudioPlayer> player = platform::createAudioPlayer();
    if (!player)
        player = std::make_unique<SilentAudioPlayer>();
    // Never destroyed: playback lasts as long as the program.
    g_handler = new MusicPlayerHandler(std::move(player));
}

MusicPlayerHandler &musicHandler()
{
    initMusicPlayer();
    return *g_handler;
}

QCoro::Task<> maybeAutoplay()
{
    co_await musicHandler().maybeAutoplay();
}
