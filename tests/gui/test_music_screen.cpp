/*
 * Exercises the music screen from outside, as a user and a screen reader meet it. FakePlayer
 * implements MusicCommands with a real MusicState and writes each command into calls as a short
 * string, in order, without touching the state. A typical test fills that state (queue, kept ids,
 * download progress, playback), opens the screen with openScreen, clears calls so the opening
 * setServer drops out, acts through mouse, keys or menus, and then compares calls and what the
 * screen shows. The helpers in the anonymous namespace build tracks, read the shown titles, click
 * rows and save screenshots. Two tests also swap in a ManualClock or start a devbox process.
 */
#include "AccessibleWalk.h"
#include "DevboxProcess.h"
#include "DialogFinders.h"
#include "screens/music/MusicScreen.h"
#include "screens/music/NowPlayingBar.h"
#include "screens/music/PlayAllHeader.h"
#include "screens/music/SearchSortBar.h"
#include "screens/music/SeekBar.h"
#include "screens/music/TrackDelegate.h"
#include "screens/music/TrackListModel.h"
#include "screens/music/TrackListView.h"
#include "screens/web/LatencyPill.h"
#include "services/AccessKey.h"
#include "services/ManualClock.h"
#include "services/music/MusicCommands.h"
#include "services/music/MusicState.h"
#include "services/web/PageFetchRoute.h"
#include "ui/BottomSheet.h"
#include "ui/ConfirmDialog.h"
#include "ui/Navigator.h"
#include "ui/ProgressRing.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The player as the screen sees it: a real state, and the commands written down in order.
class FakePlayer : public MusicCommands {
public:
    // The screen reads and observes this same object, so every setter a test calls on state()
    // reaches the screen as if the player had published it.
    MusicState &state() override { return m_state; }
    // Each command records one fixed text and finishes with co_return. Nothing is sent and the
    // state is left as it was, so tests that need a command's effect set the resulting state
    // themselves.
    QCoro::Task<> setServer(OrvaneServer server) override
    {
        // Records the server's name. opensOnTheServerAtOnce expects exactly one such entry, made
        // while the screen opens.
        calls << QStringLiteral("setServer %1").arg(server.name());
        co_return;
    }
    QCoro::Task<> loadGallery() override
    {
        calls << QStringLiteral("loadGallery");
        co_return;
    }
    QCoro::Task<> play() override
    {
        calls << QStringLiteral("play");
        co_return;
    }
    QCoro::Task<> pause() override
    {
        calls << QStringLiteral("pause");
        co_return;
    }
    QCoro::Task<> skipToNext() override
    {
        calls << QStringLiteral("next");
        co_return;
    }
    QCoro::Task<> skipToPrevious() override
    {
        calls << QStringLiteral("previous");
        co_return;
    }
    QCoro::Task<> seek(std::chrono::milliseconds position) override
    {
        // Records whole milliseconds. For example, Home on an enabled seek slider gives "seek 0".
        calls << QStringLiteral("seek %1").arg(position.count());
        co_return;
    }
    QCoro::Task<> skipToQueueItem(int index) override
    {
        calls << QStringLiteral("skipToQueueItem %1").arg(index);
        co_return;
    }
    // true is written as "shuffle all" and false as "shuffle none", the two entries transport
    // expects in turn.
    QCoro::Task<> setShuffleMode(bool all) override
    {
        calls << QStringLiteral("shuffle %1").arg(all ? "all" : "none");
        co_return;
    }
    // Records the title rather than the id, so rowsPlayAndDownload expects "download Morning Run".
    QCoro::Task<> downloadTrack(TrackItem track) override
    {
        calls << QStringLiteral("download %1").arg(track.title);
        co_return;
    }
    QCoro::Task<> downloadAll() override
    {
        calls << QStringLiteral("downloadAll");
        co_return;
    }
    // Records the id as given. For tracks built by track() that id is the track's URL, which is
    // why the expected text is built from queue[1].id.
    QCoro::Task<> deleteDownload(QString id) override
    {
        calls << QStringLiteral("delete %1").arg(id);
        co_return;
    }
    QCoro::Task<> clearDownloads() override
    {
        calls << QStringLiteral("clearDownloads");
        co_return;
    }
    // Returns a copy of url with an mkey query item holding accesskey::value() added to any query
    // already there. coversComeDirect checks that image requests carry this item.
    QUrl authUri(const QUrl &url) const override
    {
        QUrl keyed = url;
        QUrlQuery query(keyed);
        query.addQueryItem(QStringLiteral("mkey"), QString::fromLatin1(accesskey::value()));
        keyed.setQuery(query);
        return keyed;
    }

    // Public so that tests can clear it after opening (dropping setServer) and then compare exact
    // ordered lists.
    QStringList calls;

private:
    MusicState m_state;
};

// The optional texts are added to extras only when non-null. A null QString means the track has no
// prompt or lyrics, while an empty or blank string is still stored; lyricsSheet_data's blank row
// relies on that difference.
TrackItem track(const QString &title, double modified, const QString &prompt = QString(),
                const QString &lyrics = QString(), std::optional<QString> artist = std::nullopt)
{
    TrackItem item;
    // Format 'f' with 0 decimals writes the timestamp in full. For example, 1700000012 gives
    // ".../music/1700000012.wav". The default 'g' format would give "1.7e+09" for every track
    // here, and all twelve ids would collide.
    item.id = QStringLiteral("http://127.0.0.1:9/music/%1.wav").arg(QString::number(modified, 'f', 0));
    item.title = title;
    item.artist = std::move(artist);
    // "modified" is always present and is the key the newest-first order is checked against.
    ojson::Object extras{{QStringLiteral("modified"), ojson::Value(modified)}};
    if (!prompt.isNull())
        extras.append({QStringLiteral("prompt"), ojson::Value(prompt)});
    if (!lyrics.isNull())
        extras.append({QStringLiteral("lyrics"), ojson::Value(lyrics)});
    item.extras = extras;
    return item;
}

// Twelve tracks, newest first as the player publishes them; three match "lo-fi": two by their title in
// other cases, one by its prompt alone.
QList<TrackItem> twelveTracks()
{
    // The modified times fall by one from 1700000012 down to 1700000001. Queue order is therefore
    // newest first, and every id differs.
    return {
        track(QStringLiteral("Morning Run"), 1700000012),
        track(QStringLiteral("LO-FI Nights"), 1700000011),
        track(QStringLiteral("Rain Study"), 1700000010, QStringLiteral("slow lo-fi beat with rain")),
        track(QStringLiteral("Sunset Drive"), 1700000009, QStringLiteral("synthwave")),
        track(QStringLiteral("apple orchard"), 1700000008),
        track(QStringLiteral("\u00C9cho Valley"), 1700000007),
        track(QStringLiteral("Zed's Theme"), 1700000006),
        track(QStringLiteral("Deep Focus lo-fi"), 1700000005),
        track(QStringLiteral("Brass Parade"), 1700000004),
        track(QStringLiteral("Cold Harbour"), 1700000003),
        track(QStringLiteral("Night Market"), 1700000002),
        track(QStringLiteral("Quiet Hours"), 1700000001),
    };
}

// Port 9 matches the host and port inside the track ids. The screen's subtitle falls back to this
// name when no model is given.
OrvaneServer server()
{
    return OrvaneServer(QStringLiteral("Edge Kitchen"), QStringLiteral("127.0.0.1"), 9);
}

// Reads the list model behind the view, after search and sort, rather than the player's queue.
QStringList shownTitles(MusicScreen *screen)
{
    QStringList titles;
    for (const TrackItem &item : screen->tracks()->tracks())
        titles << item.title;
    return titles;
}

// Sets the field's text directly. Callers compare rows straight afterwards with no wait, so the
// filter has to apply at once.
void search(MusicScreen *screen, const QString &text)
{
    screen->searchBar()->field()->setText(text);
}

// onDownload hits the centre of the delegate's download area. Otherwise the click lands 120 px in
// from the row's left edge at its vertical middle, a point on the row body away from the download
// control.
void clickRow(MusicScreen *screen, int row, bool onDownload)
{
    TrackListView *list = screen->trackList();
    // visualRect is in viewport coordinates, which is why the click goes to the viewport and not
    // to the view.
    const QRect rect = list->visualRect(screen->tracks()->index(row));
    const QPoint at =
        onDownload ? TrackDelegate::downloadRect(rect).center() : QPoint(rect.left() + 120, rect.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

// isVisibleTo(root) keeps labels that would show with root, whatever root's own state is; empty
// labels are skipped. Used on the confirmation dialog to find its title and question.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

// mkpath first, so saving does not fail on a fresh build tree. ORVANE_GRAB_DIR must expand to a
// string literal, because it is joined to the file pattern at compile time.
void grab(QWidget *screen, const QString &name)
{
    QDir().mkpath(QStringLiteral(ORVANE_GRAB_DIR));
    screen->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/music-%1.png").arg(name));
}

} // namespace

// Each slot builds its own FakePlayer and screen, so no state carries from one test to the next.
class TestMusicScreen : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheServerAtOnce();
    void subtitleIsModelOrName_data();
    void subtitleIsModelOrName();
    void latencyPill_data();
    void latencyPill();
    void searchFilters_data();
    void searchFilters();
    void playAllCountsTheWholeQueue();
    void sortAZLeavesTheQueue();
    void rowsPlayAndDownload();
    void downloadAllStates_data();
    void downloadAllStates();
    void progressIsDrawnOncePerFrame();
    void removeAllDownloads_data();
    void removeAllDownloads();
    void emptyLibrary_data();
    void emptyLibrary();
    void seekBarTimes_data();
    void seekBarTimes();
    void transport();
    void lyricsSheet_data();
    void lyricsSheet();
    void lyricsSheetKeepsItsTrack();
    void readableAndReachable();
    void coversComeDirect();

private:
    // Returns null when the window is never exposed; every caller stops on QVERIFY(screen) before
    // using it.
    std::unique_ptr<MusicScreen> openScreen(FakePlayer &player, const QString &model = QStringLiteral("Edge X1"));
};

std::unique_ptr<MusicScreen> TestMusicScreen::openScreen(FakePlayer &player, const QString &model)
{
    auto screen = std::make_unique<MusicScreen>(player, server(), model);
    // 480 by 820 is tall enough for the header, the twelve-row list and the now-playing bar
    // together.
    screen->resize(480, 820);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen.get()))
        return nullptr;
    return screen;
}

// The queue is set before opening, so the first rows come from what the state already holds, with
// no command answered.
void TestMusicScreen::opensOnTheServerAtOnce()
{
    FakePlayer player;
    player.state().setQueue(twelveTracks());
    auto screen = openScreen(player);
    QVERIFY(screen);
    QCOMPARE(player.calls, QStringList{QStringLiteral("setServer Edge Kitchen")});
    // Drawn from what the player holds, before it answers anything.
    QCOMPARE(screen->tracks()->rowCount(), 12);
    // No current track has been set, so the now-playing bar stays hidden.
    QVERIFY(!screen->nowPlaying()->isVisible());
}

void TestMusicScreen::subtitleIsModelOrName_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("model") << QStringLiteral("Edge X1") << QStringLiteral("Edge X1");
    // A null model makes the subtitle fall back to the server's name.
    QTest::newRow("no model: the appliance's name") << QString() << QStringLiteral("Edge Kitchen");
}

void TestMusicScreen::subtitleIsModelOrName()
{
    QFETCH(QString, model);
    QFETCH(QString, subtitle);
    FakePlayer player;
    auto screen = openScreen(player, model);
    QVERIFY(screen);
    QCOMPARE(screen->title(), QStringLiteral("Music"));
    QCOMPARE(screen->subtitle(), subtitle);
}

void TestMusicScreen::latencyPill_data()
{
    // Thresholds traced by the rows: below 50 ms green, 50 to 149 yellow, 150 and above red. -1
    // becomes no value, shown as a dash with the red dot.
    QTest::addColumn<int>("ms"); // -1: no connection
    QTest::addColumn<QColor>("dot");
    QTest::addColumn<QString>("text");
    QTest::newRow("49 ms green") << 49 << QColor(0x22, 0xC5, 0x5E) << QStringLiteral("49 ms");
    QTest::newRow("50 ms yellow") << 50 << QColor(0xFA, 0xCC, 0x15) << QStringLiteral("50 ms");
    QTest::newRow("149 ms yellow") << 149 << QColor(0xFA, 0xCC, 0x15) << QStringLiteral("149 ms");
    QTest::newRow("150 ms red") << 150 << QColor(0xF4, 0x3F, 0x5E) << QStringLiteral("150 ms");
    QTest::newRow("unreachable") << -1 << QColor(0xF4, 0x3F, 0x5E) << QStringLiteral("\u2014");
}

void TestMusicScreen::latencyPill()
{
    QFETCH(int, ms);
    QFETCH(QColor, dot);
    QFETCH(QString, text);
    FakePlayer player;
    // Starting at 3 ms means each row checks a change from an already shown value, not only the
    // first paint.
    player.state().setLatencyMs(3);
    auto screen = openScreen(player);
    QVERIFY(screen);
    QCOMPARE(screen->latencyPill()->look().text, QStringLiteral("3 ms"));
    player.state().setLatencyMs(ms < 0 ? std::nullopt : std::optional(ms));
    QCOMPARE(screen->latencyPill()->look().dot, dot);
    QCOMPARE(screen->latencyPill()->look().text, text);
    // The pill's accessible description carries the same text, so the painted value is also read
    // aloud.
    QCOMPARE(screen->latencyPill()->accessibleDescription(), text);
}

void TestMusicScreen::searchFilters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("noMatch");
    // The query is trimmed and compared in any case against title and prompt. "  Lo-Fi  " becomes
    // "lo-fi", which matches two titles and the prompt of "Rain Study"; results keep queue order.
    QTest::newRow("trimmed, any case, titles and prompts")
        << QStringLiteral("  Lo-Fi  ")
        << QStringList{QStringLiteral("LO-FI Nights"), QStringLiteral("Rain Study"), QStringLiteral("Deep Focus lo-fi")}
        << QString();
    QTest::newRow("a prompt alone") << QStringLiteral("SYNTH") << QStringList{QStringLiteral("Sunset Drive")}
                                    << QString();
    // Empty titles together with an empty noMatch mean no filter applies, so the test counts all
    // 12 rows instead of comparing titles.
    QTest::newRow("spaces only: everything") << QStringLiteral("   ") << QStringList() << QString();
    // The message quotes the trimmed, lower-cased query: "  Polka " is shown as polka.
    QTest::newRow("nothing matches") << QStringLiteral("  Polka ") << QStringList()
                                     << QStringLiteral("No tracks match \u201Cpolka\u201D.");
}

void TestMusicScreen::searchFilters()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, titles);
    QFETCH(QString, noMatch);
    FakePlayer player;
    player.state().setQueue(twelveTracks());
    auto screen = openScreen(player);
    QVERIFY(screen);
    search(screen.get(), typed);
    if (titles.isEmpty() && noMatch.isEmpty())
        QCOMPARE(screen->tracks()->rowCount(), 12);
    else
        QCOMPARE(shownTitles(screen.get()), titles);
    QCOMPARE(screen->noMatchMessage(), noMatch);
    // The header stays over a search that finds nothing.
    QVERIFY(screen->header()->isVisible());
    // The Play All count is the whole queue, so it stays at 12 whatever the search shows.
    QCOMPARE(screen->header()->playAllButton()->text(), QStringLiteral("Play All \u00B7 12"));
    // The clear button shows only for a query that is not blank; clicking it empties the field and
    // brings back all 12 rows.
    QCOMPARE(screen->searchBar()->clearButton()->isVisible(), !typed.trimmed().isEmpty());
    if (!typed.trimmed().isEmpty()) {
        QTest::mouseClick(screen->searchBar()->clearButton(), Qt::LeftButton);
        QCOMPARE(screen->searchBar()->field()->text(), QString());
        QCOMPARE(screen->tracks()->rowCount(), 12);
    }
}

// With the search narrowing the list to three rows, Play All still starts the whole queue at index
// 0.
void TestMusicScreen::playAllCountsTheWholeQueue()
{
    FakePlayer player;
    player.state().setQueue(twelveTracks());
    auto screen = openScreen(player);
    QVERIFY(screen);
    // Drops the setServer entry from opening, so only the click's command remains.
    player.calls.clear();
    search(screen.get(), QStringLiteral("lo-fi"));
    QCOMPARE(screen->tracks()->rowCount(), 3);
    QPushButton *playAll = screen->header()->playAllButton();
    QCOMPARE(playAll->text(), QStringLiteral("Play All \u00B7 12"));
    QCOMPARE(playAll->accessibleName(), QStringLiteral("Play All \u00B7 12"));
    QTest::mouseClick(playAll, Qt::LeftButton);
    // The newest of all twelve, not the first shown.
    QCOMPARE(player.calls, QStringList{QStringLiteral("skipToQueueItem 0")});
}

// The sort button switches between newest first and A–Z, and its tooltip and accessible name
// follow. Only the view is reordered; the player's queue and its indices stay as they were.
void TestMusicScreen::sortAZLeavesTheQueue()
{
    FakePlayer player;
    const QList<TrackItem> queue = twelveTracks();
    player.state().setQueue(queue);
    auto screen = openScreen(player);
    QVERIFY(screen);
    QToolButton *sort = screen->searchBar()->sortButton();
    QCOMPARE(sort->toolTip(), QStringLiteral("Newest first"));
    QCOMPARE(shownTitles(screen.get()).first(), QStringLiteral("Morning Run"));
    QTest::mouseClick(sort, Qt::LeftButton);
    QCOMPARE(sort->toolTip(), QStringLiteral("A\u2013Z"));
    QCOMPARE(sort->accessibleName(), QStringLiteral("A\u2013Z"));
    // Lower-cased titles by their UTF-16 code units: "é" (U+00E9) comes after every ASCII letter.
    const QStringList expected{
        QStringLiteral("apple orchard"),    QStringLiteral("Brass Parade"), QStringLiteral("Cold Harbour"),
        QStringLiteral("Deep Focus lo-fi"), QStringLiteral("LO-FI Nights"), QStringLiteral("Morning Run"),
        QStringLiteral("Night Market"),     QStringLiteral("Quiet Hours"),  QStringLiteral("Rain Study"),
        QStringLiteral("Sunset Drive"),     QStringLiteral("Zed's Theme"),  QStringLiteral("\u00C9cho Valley")};
    QCOMPARE(shownTitles(screen.get()), expected);
    // The queue list compares equal to the one set at the start, so sorting sent nothing to the
    // player and changed nothing in its state.
    QCOMPARE(player.state().queue(), queue);
    player.calls.clear();
    // After sorting, Play All still asks for queue index 0, not the first row shown.
    QTest::mouseClick(screen->header()->playAllButton(), Qt::LeftButton);
    // A row plays its own place in the queue: "apple orchard" is fifth there.
    clickRow(screen.get(), 0, false);
    QCOMPARE(player.calls, (QStringList{QStringLiteral("skipToQueueItem 0"), QStringLiteral("skipToQueueItem 4")}));
    // A second click returns to newest first, with "Morning Run" on top again.
    QTest::mouseClick(sort, Qt::LeftButton);
    QCOMPARE(sort->toolTip(), QStringLiteral("Newest first"));
    QCOMPARE(shownTitles(screen.get()).first(), QStringLiteral("Morning Run"));
}

void TestMusicScreen::rowsPlayAndDownload()
{
    FakePlayer player;
    QList<TrackItem> queue = twelveTracks();
    player.state().setQueue(queue);
    // Row 0 has no download, row 1 is kept offline and row 2 is downloading at 0.4. Each is a
    // different state of the download control clicked below.
    player.state().setCachedIds({queue[1].id});
    player.state().setDownloadProgress({{queue[2].id, 0.4}});
    auto screen = openScreen(player);
    QVERIFY(screen);
    player.calls.clear();
    clickRow(screen.get(), 0, true); // available: downloads
    clickRow(screen.get(), 1, true); // offline: removed at once
    clickRow(screen.get(), 2, true); // downloading: nothing
    clickRow(screen.get(), 3, false); // the row: plays
    // The click on downloading row 2 adds nothing, so four clicks give three entries.
    QCOMPARE(player.calls,
             (QStringList{QStringLiteral("download Morning Run"), QStringLiteral("delete %1").arg(queue[1].id),
                          QStringLiteral("skipToQueueItem 3")}));

    // The marks as a screen reader hears them, with the current track's.
    player.state().setCurrentTrack(queue[1]);
    const QModelIndex second = screen->tracks()->index(1);
    QCOMPARE(second.data(Qt::AccessibleTextRole).toString(), QStringLiteral("LO-FI Nights"));
    // The description joins the source label, "Now playing" for the current track, and the
    // download state, separated by ". ".
    QCOMPARE(second.data(Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("Orvane Music. Now playing. Downloaded"));
    QCOMPARE(screen->tracks()->index(2).data(Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("Orvane Music. Downloading, 40 %"));
    QVERIFY(second.data(TrackListModel::CurrentRole).toBool());
    QVERIFY(!screen->tracks()->index(0).data(TrackListModel::CurrentRole).toBool());

    // From the keyboard: Enter plays the current row.
    player.calls.clear();
    // The view needs focus before Return reaches it. The current index, not the selection, names
    // the row Return plays.
    screen->trackList()->setFocus();
    screen->trackList()->setCurrentIndex(screen->tracks()->index(5));
    QTest::keyClick(screen->trackList(), Qt::Key_Return);
    QCOMPARE(player.calls, QStringList{QStringLiteral("skipToQueueItem 5")});

    // The menu key holds the row's download control: its words follow the row's state.
    const auto menuOf = [&](int row, int choose) {
        screen->trackList()->setCurrentIndex(screen->tracks()->index(row));
        QStringList entries;
        QTimer::singleShot(0, screen.get(), [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                entries << action->text();
            if (choose >= 0)
                menu->actions().value(choose)->trigger();
            menu->close();
        });
        QContextMenuEvent press(QContextMenuEvent::Keyboard, QPoint());
        QApplication::sendEvent(screen->trackList(), &press);
        return entries;
    };
    player.calls.clear();
    // Entry 1 follows the row's state: "Download for offline" on a row without a download, the
    // remove entry on a kept row, and nothing past Play while a download runs.
    QCOMPARE(menuOf(0, 1), (QStringList{QStringLiteral("Play"), QStringLiteral("Download for offline")}));
    QCOMPARE(menuOf(1, 1), (QStringList{QStringLiteral("Play"), QStringLiteral("Downloaded \u2014 tap to remove")}));
    QCOMPARE(menuOf(2, -1), QStringList{QStringLiteral("Play")});
    // Only the two menu choices are recorded, with the same texts the direct clicks gave above.
    QCOMPARE(player.calls,
             (QStringList{QStringLiteral("download Morning Run"), QStringLiteral("delete %1").arg(queue[1].id)}));
    grab(screen.get(), QStringLiteral("list"));
}

void TestMusicScreen::downloadAllStates_data()
{
    QTest::addColumn<int>("offline"); // how many queued tracks are kept offline
    QTest::addColumn<bool>("downloading"); // one download running
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("spinner");
    QTest::addColumn<QString>("name");
    // The button is disabled only when all 12 are kept or a download is running. Its name changes
    // only in the all-kept case; the busy row keeps the download name but shows the spinner.
    QTest::newRow("none offline") << 0 << false << true << false << QStringLiteral("Download all for offline");
    QTest::newRow("some offline") << 5 << false << true << false << QStringLiteral("Download all for offline");
    QTest::newRow("all offline") << 12 << false << false << false << QStringLiteral("All downloaded");
    QTest::newRow("busy") << 5 << true << false << true << QStringLiteral("Download all for offline");
}

void TestMusicScreen::downloadAllStates()
{
    QFETCH(int, offline);
    QFETCH(bool, downloading);
    QFETCH(bool, enabled);
    QFETCH(bool, spinner);
    QFETCH(QString, name);
    FakePlayer player;
    const QList<TrackItem> queue = twelveTracks();
    player.state().setQueue(queue);
    auto screen = openScreen(player);
    QVERIFY(screen);
    // The kept ids are the first `offline` tracks. They are set after opening, so the header must
    // react to a change and not only read the state at start.
    QSet<QString> ids;
    for (int i = 0; i < offline; ++i)
        ids.insert(queue[i].id);
    player.state().setCachedIds(ids);
    if (downloading)
        player.state().setDownloadProgress({{queue.last().id, 0.0}});
    PlayAllHeader *header = screen->header();
    QCOMPARE(header->downloadAllButton()->isEnabled(), enabled);
    QCOMPARE(header->downloadAllButton()->accessibleName(), name);
    QCOMPARE(header->downloadAllButton()->toolTip(), name);
    QCOMPARE(header->downloadAllSpinner()->isVisible(), spinner);
    // The picture says which: nothing under the spinner, green when all are kept.
    const QImage picture = header->downloadAllButton()->icon().pixmap(22).toImage();
    bool green = false;
    for (int y = 0; y < picture.height() && !green; ++y)
        for (int x = 0; x < picture.width() && !green; ++x)
            green = picture.pixelColor(x, y).alpha() == 255 && picture.pixelColor(x, y).green() > 150
                && picture.pixelColor(x, y).red() < 80;
    QCOMPARE(green, offline == 12);
    // While the spinner shows, the button has no icon at all.
    QCOMPARE(header->downloadAllButton()->icon().isNull(), spinner);
    player.calls.clear();
    QTest::mouseClick(header->downloadAllButton(), Qt::LeftButton);
    // A disabled button ignores the click, so nothing is recorded in the all-kept and busy rows.
    QCOMPARE(player.calls, enabled ? QStringList{QStringLiteral("downloadAll")} : QStringList());
    // The downloads menu is there only while something is kept.
    QCOMPARE(header->downloadsButton()->isVisible(), offline > 0);
    if (spinner)
        grab(screen.get(), QStringLiteral("downloading"));
}

void TestMusicScreen::progressIsDrawnOncePerFrame()
{
    // Progress is published after every block received: a fast download must not redraw the list for
    // each of them. The first change shows at once, the rest at the end of its frame.
    ManualClock clock;
    // From here on, frames pass only when clock.advance is called. The scope guard removes the
    // clock again even when a QCOMPARE returns early.
    appclock::install(&clock);
    const auto restore = qScopeGuard([] { appclock::install(nullptr); });
    FakePlayer player;
    const QList<TrackItem> queue = twelveTracks();
    player.state().setQueue(queue);
    auto screen = openScreen(player);
    QVERIFY(screen);
    // Each dataChanged from the list model counts as one redraw.
    QSignalSpy redrawn(screen->tracks(), &QAbstractItemModel::dataChanged);
    const QString id = queue[2].id;
    const auto said = [&] { return screen->tracks()->index(2).data(Qt::AccessibleDescriptionRole).toString(); };

    // The first change is published at once: one redraw.
    player.state().setDownloadProgress({{id, 0.01}});
    QCOMPARE(redrawn.size(), 1);
    // Forty-nine more updates, 0.02 up to 0.50, fall inside the same frame and add no redraw.
    for (int block = 2; block <= 50; ++block)
        player.state().setDownloadProgress({{id, block / 100.0}});
    QCOMPARE(redrawn.size(), 1);
    // One 16 ms frame passes and the last value, 0.50, is drawn: "50 %".
    clock.advance(std::chrono::milliseconds(16));
    QCOMPARE(redrawn.size(), 2);
    QCOMPARE(said(), QStringLiteral("Orvane Music. Downloading, 50 %"));
    // Nothing came meanwhile: the next frame draws nothing, and the next change shows at once.
    clock.advance(std::chrono::milliseconds(16));
    QCOMPARE(redrawn.size(), 2);
    // An empty progress map means the download is over. With nothing pending from the previous
    // frame it shows at once, and the description drops back to the source label alone.
    player.state().setDownloadProgress({});
    QCOMPARE(redrawn.size(), 3);
    QCOMPARE(said(), QStringLiteral("Orvane Music"));
}

void TestMusicScreen::removeAllDownloads_data()
{
    QTest::addColumn<int>("offline");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("question");
    // One kept track is worded in the singular, three in the plural; the count is also in the menu
    // entry.
    QTest::newRow("one") << 1 << QStringLiteral("Remove all downloads (1)")
                         << QStringLiteral("This deletes 1 downloaded track from this device. They stay streamable "
                                           "when you\u2019re connected to the appliance.");
    QTest::newRow("three") << 3 << QStringLiteral("Remove all downloads (3)")
                           << QStringLiteral("This deletes 3 downloaded tracks from this device. They stay streamable "
                                             "when you\u2019re connected to the appliance.");
}

void TestMusicScreen::removeAllDownloads()
{
    QFETCH(int, offline);
    QFETCH(QString, entry);
    QFETCH(QString, question);
    FakePlayer player;
    const QList<TrackItem> queue = twelveTracks();
    player.state().setQueue(queue);
    QSet<QString> ids;
    for (int i = 0; i < offline; ++i)
        ids.insert(queue[i].id);
    player.state().setCachedIds(ids);
    auto screen = openScreen(player);
    QVERIFY(screen);
    player.calls.clear();
    QAction *remove = screen->header()->removeAllAction();
    QCOMPARE(remove->text(), entry);
    QCOMPARE(screen->header()->downloadsButton()->accessibleName(), QStringLiteral("Downloads"));

    // Cancel leaves everything.
    remove->trigger();
    // The dialog is looked up only after trigger(); QVERIFY stops the test if no confirmation
    // opened.
    ConfirmDialog *dialog = openConfirmation(screen.get());
    QVERIFY(dialog);
    const QStringList texts = labelTexts(dialog);
    QVERIFY2(texts.contains(QStringLiteral("Remove all downloads?")), qPrintable(texts.join('|')));
    QVERIFY2(texts.contains(question), qPrintable(texts.join('|')));
    if (offline == 1)
        grab(dialog, QStringLiteral("remove-all"));
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    // QTRY because the dialog may take further event-loop turns to go away after Cancel.
    QTRY_VERIFY(!screen->findChild<ConfirmDialog *>());
    QCOMPARE(player.calls, QStringList());

    remove->trigger();
    dialog = openConfirmation(screen.get());
    QVERIFY(dialog);
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Remove all")), Qt::LeftButton);
    // QTRY because clearDownloads is recorded only once the dialog's answer has been handled.
    QTRY_COMPARE(player.calls, QStringList{QStringLiteral("clearDownloads")});
}

void TestMusicScreen::emptyLibrary_data()
{
    QTest::addColumn<QString>("error"); // null: none
    QTest::addColumn<QString>("message");
    // A null error gives the "nothing generated" text. Any error appears on a second line after a
    // fixed first line, exactly as given.
    QTest::newRow("nothing generated")
        << QString() << QStringLiteral("No generated music yet.\nCreate some on the appliance and pull to refresh.");
    QTest::newRow("an error") << QStringLiteral("HttpException: HTTP 500")
                              << QStringLiteral("Couldn\u2019t load the music library.\nHttpException: HTTP 500");
    QTest::newRow("markup stays text") << QStringLiteral("<b>bold</b>")
                                       << QStringLiteral("Couldn\u2019t load the music library.\n<b>bold</b>");
}

void TestMusicScreen::emptyLibrary()
{
    QFETCH(QString, error);
    QFETCH(QString, message);
    FakePlayer player;
    if (!error.isNull())
        player.state().setError(error);
    auto screen = openScreen(player);
    QVERIFY(screen);
    QCOMPARE(screen->emptyMessage(), message);
    QLabel *shown = screen->findChild<QLabel *>(QStringLiteral("emptyMessage"));
    // Plain text, so an error such as "<b>bold</b>" shows its tags instead of being drawn as rich
    // text.
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    // With no tracks there is nothing to search, so the search bar stays hidden.
    QVERIFY(!screen->searchBar()->isVisible());
    player.calls.clear();
    QTest::mouseClick(screen->reloadButton(), Qt::LeftButton);
    QTRY_COMPARE(player.calls, QStringList{QStringLiteral("loadGallery")});
    // The screenshot is saved once, for the plain error row only.
    if (!error.isNull() && !error.contains('<'))
        grab(screen.get(), QStringLiteral("error"));

    // The library arrives: the list replaces the message, and an error with tracks is not shown.
    player.state().setQueue(twelveTracks());
    // An empty message means the list has replaced it, even though the state still holds an error.
    QCOMPARE(screen->emptyMessage(), QString());
    QVERIFY(screen->searchBar()->isVisible());
    QVERIFY(screen->trackList()->isVisible());
}

void TestMusicScreen::seekBarTimes_data()
{
    QTest::addColumn<qint64>("durationMs"); // -1: not known
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("enabled");
    // Times are m:ss with the minutes not carried into hours: 3907000 ms is 65 min 7 s, giving
    // "65:07". A position of 3907999 also shows "65:07", so part seconds are dropped.
    QTest::newRow("1 h 5 min 7 s") << qint64(3907000) << qint64(3907999) << QStringLiteral("65:07")
                                   << QStringLiteral("65:07") << true;
    QTest::newRow("9 s") << qint64(9400) << qint64(9000) << QStringLiteral("0:09") << QStringLiteral("0:09") << true;
    QTest::newRow("past the end shows the end")
        << qint64(9000) << qint64(20000) << QStringLiteral("0:09") << QStringLiteral("0:09") << true;
    // An unknown or zero length disables the slider, and both sides read "0:00" whatever the
    // position.
    QTest::newRow("length not known") << qint64(-1) << qint64(4000) << QStringLiteral("0:00") << QStringLiteral("0:00")
                                      << false;
    QTest::newRow("length zero") << qint64(0) << qint64(4000) << QStringLiteral("0:00") << QStringLiteral("0:00")
                                 << false;
}

void TestMusicScreen::seekBarTimes()
{
    QFETCH(qint64, durationMs);
    QFETCH(qint64, positionMs);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, enabled);
    FakePlayer player;
    const QList<TrackItem> queue = twelveTracks();
    player.state().setQueue(queue);
    player.state().setCurrentTrack(queue[0]);
    auto screen = openScreen(player);
    QVERIFY(screen);
    // -1 in the data stands for an unknown duration.
    player.state().setDuration(durationMs < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(durationMs)));
    player.state().setPosition(std::chrono::milliseconds(positionMs));
    SeekBar *seek = screen->nowPlaying()->seekBar();
    QCOMPARE(seek->positionText(), left);
    QCOMPARE(seek->durationText(), right);
    QCOMPARE(seek->slider()->isEnabled(), enabled);
    // The slider's value is the position in ms, capped by the duration. For example, min(9000,
    // 20000) = 9000; when disabled it stays at 0.
    QCOMPARE(seek->slider()->value(), enabled ? int(std::min(durationMs, positionMs)) : 0);
    player.calls.clear();
    seek->slider()->setFocus();
    // Home moves an enabled slider to 0, which sends "seek 0". A disabled slider takes no key, so
    // nothing is recorded.
    QTest::keyClick(seek->slider(), Qt::Key_Home);
    QCOMPARE(player.calls, enabled ? QStringList{QStringLiteral("seek 0")} : QStringList());
}

void TestMusicScreen::transport()
{
    FakePlayer player;
    const QList<TrackItem> queue = twelveTracks();
    player.state().setQueue(queue);
    auto screen = openScreen(player);
    QVERIFY(screen);
    NowPlayingBar *bar = screen->nowPlaying();
    // The bar appears only once the state has a current track.
    QVERIFY(!bar->isVisible());
    player.state().setCurrentTrack(queue[2]);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->titleText(), QStringLiteral("Rain Study"));

    PlaybackState playback;
    playback.processing = PlaybackState::Processing::Loading;
    player.state().setPlayback(playback);
    // While loading, the spinner takes the play/pause button's place.
    QVERIFY(bar->spinner()->isVisible());
    QVERIFY(!bar->playPauseButton()->isVisible());

    playback.processing = PlaybackState::Processing::Ready;
    playback.playing = true;
    player.state().setPlayback(playback);
    QVERIFY(!bar->spinner()->isVisible());
    QCOMPARE(bar->playPauseButton()->accessibleName(), QStringLiteral("Pause"));
    player.calls.clear();
    QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
    // FakePlayer's pause changes no state, so the test publishes "not playing" itself before the
    // second click, which must then ask to play.
    playback.playing = false;
    player.state().setPlayback(playback);
    QCOMPARE(bar->playPauseButton()->accessibleName(), QStringLiteral("Play"));
    QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
    QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("previous")), Qt::LeftButton);
    QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("next")), Qt::LeftButton);
    QCOMPARE(player.calls,
             (QStringList{QStringLiteral("pause"), QStringLiteral("play"), QStringLiteral("previous"),
                          QStringLiteral("next")}));

    // Shuffle follows the player's mode and asks for the other one.
    QToolButton *shuffle = screen->header()->shuffleButton();
    player.calls.clear();
    QTest::mouseClick(shuffle, Qt::LeftButton);
    playback.shuffleAll = true;
    player.state().setPlayback(playback);
    QCOMPARE(shuffle->accessibleDescription(), QStringLiteral("On"));
    QTest::mouseClick(shuffle, Qt::LeftButton);
    QCOMPARE(player.calls, (QStringList{QStringLiteral("shuffle all"), QStringLiteral("shuffle none")}));
}

void TestMusicScreen::lyricsSheet_data()
{
    QTest::addColumn<QString>("prompt"); // null: none
    QTest::addColumn<QString>("lyrics");
    QTest::addColumn<QStringList>("texts"); // after the title, in order
    // The prompt and lyrics are shown trimmed. Blank lyrics count as none and show the fixed "No
    // lyrics" text. The Prompt section appears only for a prompt that is not blank.
    QTest::newRow("prompt and lyrics") << QStringLiteral("  warm lo-fi with rain  ")
                                       << QStringLiteral("\nRain on the window\nslow and low\n")
                                       << QStringList{QStringLiteral("Orvane Music"), QStringLiteral("Prompt"),
                                                      QStringLiteral("warm lo-fi with rain"), QStringLiteral("Lyrics"),
                                                      QStringLiteral("Rain on the window\nslow and low")};
    QTest::newRow("neither") << QString() << QString()
                             << QStringList{QStringLiteral("Orvane Music"), QStringLiteral("Lyrics"),
                                            QStringLiteral("No lyrics for this track.")};
    QTest::newRow("blank prompt, blank lyrics") << QStringLiteral("   ") << QStringLiteral(" \n ")
                                                << QStringList{QStringLiteral("Orvane Music"), QStringLiteral("Lyrics"),
                                                               QStringLiteral("No lyrics for this track.")};
    QTest::newRow("markup stays text") << QString() << QStringLiteral("<i>la</i> la")
                                       << QStringList{QStringLiteral("Orvane Music"), QStringLiteral("Lyrics"),
                                                      QStringLiteral("<i>la</i> la")};
}

void TestMusicScreen::lyricsSheet()
{
    QFETCH(QString, prompt);
    QFETCH(QString, lyrics);
    QFETCH(QStringList, texts);
    FakePlayer player;
    QList<TrackItem> queue = twelveTracks();
    // Same modified time as the track it replaces, so the id, and with it the current track's
    // identity, stays the same.
    queue[0] = track(QStringLiteral("Window Rain"), 1700000012, prompt, lyrics);
    player.state().setQueue(queue);
    player.state().setCurrentTrack(queue[0]);
    player.state().setDuration(183000ms);
    player.state().setPosition(64000ms);
    PlaybackState playback;
    playback.processing = PlaybackState::Processing::Ready;
    playback.playing = true;
    playback.queueIndex = 0;
    player.state().setPlayback(playback);
    auto screen = openScreen(player);
    QVERIFY(screen);
    QTest::mouseClick(screen->nowPlaying()->lyricsButton(), Qt::LeftButton);
    BottomSheet *sheet = screen->lyricsSheet();
    QVERIFY(sheet && sheet->isOpen());
    QCOMPARE(sheet->panel()->accessibleName(), QStringLiteral("Window Rain"));
    QStringList shown;
    for (QLabel *label : sheet->content()->findChildren<QLabel *>())
        if (label->isVisibleTo(sheet) && label->textFormat() == Qt::PlainText)
            shown << label->text();
    QCOMPARE(shown, texts);
    if (QTest::currentDataTag() == QByteArray("prompt and lyrics"))
        grab(screen.get(), QStringLiteral("playing-lyrics"));
    // Escape on the content closes the sheet. lyricsSheet() returns null once it is gone, which
    // may take event-loop turns.
    QTest::keyClick(sheet->content(), Qt::Key_Escape);
    QTRY_VERIFY(!screen->lyricsSheet());
}

// The sheet keeps the track it was opened for: after the current track changes, the bar shows the
// new title while the sheet's name and lyrics stay with the first.
void TestMusicScreen::lyricsSheetKeepsItsTrack()
{
    FakePlayer player;
    QList<TrackItem> queue = twelveTracks();
    queue[1] = track(QStringLiteral("First Song"), 1700000011, QString(), QStringLiteral("first words"));
    queue[2] = track(QStringLiteral("Second Song"), 1700000010, QString(), QStringLiteral("second words"));
    player.state().setQueue(queue);
    player.state().setCurrentTrack(queue[1]);
    auto screen = openScreen(player);
    QVERIFY(screen);
    QTest::mouseClick(screen->nowPlaying()->lyricsButton(), Qt::LeftButton);
    QVERIFY(screen->lyricsSheet());
    player.state().setCurrentTrack(queue[2]);
    QCOMPARE(screen->nowPlaying()->titleText(), QStringLiteral("Second Song"));
    QCOMPARE(screen->lyricsSheet()->panel()->accessibleName(), QStringLiteral("First Song"));
    QLabel *words = screen->lyricsSheet()->content()->findChild<QLabel *>(QStringLiteral("lyricsText"));
    QCOMPARE(words->text(), QStringLiteral("first words"));
}

void TestMusicScreen::readableAndReachable()
{
    Navigator navigator;
    navigator.resize(480, 820);
    auto *base = new QWidget;
    // A base screen under the music screen gives Back somewhere to go; the final Escape must
    // return to it.
    navigator.push(base);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    FakePlayer player;
    const QList<TrackItem> queue = twelveTracks();
    player.state().setQueue(queue);
    player.state().setCachedIds({queue[0].id});
    player.state().setCurrentTrack(queue[0]);
    player.state().setDuration(9000ms);
    player.state().setLatencyMs(42);
    auto *screen = new MusicScreen(player, server(), QStringLiteral("Edge X1"));
    navigator.push(screen);
    QTRY_COMPARE(navigator.top(), screen);
    navigator.activateWindow();
    // Focus must land inside the music screen once it is on top and the window is active.
    QTRY_VERIFY(screen->isAncestorOf(QApplication::focusWidget()));

    // Tab reaches every control, each named.
    QStringList reached;
    // Forty Tab presses, enough here for focus to come round to controls already met. Each focused
    // widget must have an accessible name, and each new name is kept once.
    for (int i = 0; i < 40; ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(!focus->accessibleName().isEmpty(), focus->metaObject()->className());
        if (!reached.contains(focus->accessibleName()))
            reached << focus->accessibleName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    for (const QString &name :
         {QStringLiteral("Back"), QStringLiteral("Refresh"), QStringLiteral("Search music"),
          QStringLiteral("Newest first"), QStringLiteral("Play All \u00B7 12"), QStringLiteral("Shuffle"),
          QStringLiteral("Download all for offline"), QStringLiteral("Downloads"), QStringLiteral("Tracks"),
          QStringLiteral("Seek"), QStringLiteral("Lyrics"), QStringLiteral("Previous"), QStringLiteral("Play"),
          QStringLiteral("Next")})
        QVERIFY2(reached.contains(name), qPrintable(name + QStringLiteral(" not in ") + reached.join('|')));

    // What is painted is read too: the pill, the rows and their marks, the times.
    QStringList spoken;
    // Collects the name and description of every node, including painted items such as rows and
    // times.
    walkAccessible(screen, [&](QAccessibleInterface *node) {
        spoken << node->text(QAccessible::Name) << node->text(QAccessible::Description);
    });
    // "0:00 of 0:09" is position 0 against the 9000 ms duration.
    for (const QString &text : {QStringLiteral("Music"), QStringLiteral("Edge X1"), QStringLiteral("42 ms"),
                                QStringLiteral("Morning Run"), QStringLiteral("Orvane Music. Now playing. Downloaded"),
                                QStringLiteral("Quiet Hours"), QStringLiteral("0:00 of 0:09")})
        QVERIFY2(spoken.contains(text), qPrintable(text));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(navigator.top(), base);
}

void TestMusicScreen::coversComeDirect()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    // A page is open: other images would go through it, covers never do.
    int routed = 0;
    // The installed route refuses every request with 500 and counts it. Covers must come straight
    // from the devbox, so the count has to stay 0.
    const PageFetchRoute::Handle route = PageFetchRoute::install(
        [&routed](QString, QUrl, std::optional<QByteArray>, qint64) -> QCoro::Task<RouteResponse> {
            ++routed;
            RouteResponse refused;
            refused.status = 500;
            co_return refused;
        });
    // Both covers point at the devbox's image path: one a red picture, one a corrupt file.
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/images/").arg(devbox.port());
    FakePlayer player;
    QList<TrackItem> queue = twelveTracks();
    queue[0].artUrl = QUrl(base + QStringLiteral("red.png"));
    queue[1].artUrl = QUrl(base + QStringLiteral("corrupt.png"));
    player.state().setQueue(queue);
    player.state().setCurrentTrack(queue[0]);
    auto screen = std::make_unique<MusicScreen>(
        player, OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), devbox.port()), QString());
    screen->resize(480, 820);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));

    // Samples the middle of a row's cover, 12 px below the row's top and 12 px plus half the cover
    // side in from the left. The point is scaled by devicePixelRatio because the grab is in device
    // pixels.
    const auto coverPixel = [&](int row) {
        const QRect rect = screen->trackList()->visualRect(screen->tracks()->index(row));
        const QImage shot = screen->trackList()->viewport()->grab().toImage();
        return shot.pixelColor(QPoint(12 + TrackDelegate::kCoverSide / 2, rect.top() + 12) * shot.devicePixelRatio());
    };
    // Up to 15 s for the red cover to be fetched and drawn into row 0.
    QTRY_VERIFY_WITH_TIMEOUT(coverPixel(0).red() > 200 && coverPixel(0).green() < 60, 15000);
    QTRY_VERIFY(!devbox.requestsFor(QStringLiteral("/api/images/corrupt.png")).isEmpty());
    const QList<QJsonObject> asked = devbox.requestsFor(QStringLiteral("/api/images/red.png"));
    // red.png is asked for once, although the row and the bar at the foot both show that cover.
    QCOMPARE(asked.size(), 1);
    // The devbox's record of the mkey query item that authUri adds has to equal this literal.
    QCOMPARE(asked[0].value(QStringLiteral("query")).toObject().value(QStringLiteral("mkey")).toString(),
             QStringLiteral("<hidden>"));
    QCOMPARE(routed, 0);
    // The broken one keeps the music note on the dark panel.
    QTRY_VERIFY(coverPixel(1).red() < 60);
    // The bar at the foot shows the same cover.
    auto *barCover = screen->nowPlaying()->findChild<QLabel *>(QStringLiteral("nowPlayingCover"));
    const QImage bar = barCover->pixmap().toImage();
    // The bar's own cover pixmap turns red at its centre once the shared image arrives.
    QTRY_VERIFY(barCover->pixmap().toImage().pixelColor(bar.width() / 2, bar.height() / 2).red() > 200);
}

QTEST_MAIN(TestMusicScreen)
#include "test_music_screen.moc"
