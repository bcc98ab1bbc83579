/*
 * Lays out a centred column holding a logo header, the list of discovered and saved appliances,
 * and an address field. The list follows DiscoveryService: each changed signal and each reload of
 * saved appliances runs redraw. redraw hides saved entries that were also discovered and rebuilds
 * the cards only when what is shown differs. Cards and the typed address both lead to connectTo.
 * This coroutine verifies the appliance, saves it as the last one, stops discovery and pushes the
 * web shell onto the parent Navigator. setConnecting disables every choice while a check runs.
 */
#include "ServerSelectScreen.h"

#include "Theme.h"
#include "screens/Routes.h"
#include "screens/ServerCard.h"
#include "services/EdgeVerifier.h"
#include "services/PrefsService.h"
#include "ui/GlassPanel.h"
#include "ui/Icons.h"
#include "ui/Labels.h"
#include "ui/Navigator.h"
#include "ui/ProgressRing.h"
#include "ui/Snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The logo over a soft sky-blue glow.
class LogoHeader : public QWidget {
public:
    explicit LogoHeader(QWidget *parent)
        : QWidget(parent)
        , m_logo(theme::logo())
    {
        setFixedHeight(112);
        setAccessibleName(QStringLiteral("Orvane Zavudo"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(rect()).center();
        // The glow area is 200 by 100 around the centre. It is widened by 50 each way to a height
        // of 200, and the half vertical scale below maps that back to 100. This turns the round
        // gradient of radius 100 into an ellipse 200 wide and 100 tall.
        const QRectF glowArea(centre.x() - 100, centre.y() - 50, 200, 100);
        QRadialGradient glow(centre, 100);
        QColor sky = theme::kAccent;
        sky.setAlphaF(0.2f);
        glow.setColorAt(0, sky);
        sky.setAlpha(0);
        glow.setColorAt(1, sky);
        // save/restore keeps the squash off the logo drawn afterwards.
        p.save();
        p.translate(centre);
        p.scale(1.0, 0.5);
        p.translate(-centre);
        p.fillRect(glowArea.adjusted(0, -50, 0, 50), glow);
        p.restore();
        p.drawPixmap(QRectF(centre.x() - 48, centre.y() - 48, 96, 96), m_logo, QRectF(m_logo.rect()));
    }

private:
    QPixmap m_logo;
};

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    QFont font = theme::fontPx(12, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return ui::label(text, font, theme::white(0.55), parent);
}
} // namespace

ServerSelectScreen::ServerSelectScreen(QWidget *parent)
    : AppBackground(parent)
{
    setObjectName(QStringLiteral("ServerSelectScreen"));
    setAccessibleName(QStringLiteral("Choose an appliance"));

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 24, 16, 24);
    auto *column = new QWidget(this);
    // Once the window is wider than this cap plus the margins, the stretches on either side take
    // the extra space and centre the column.
    column->setMaximumWidth(kColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(buildHeader());
    layout->addWidget(buildDiscoveredSection(), 1);
    QWidget *manualEntry = buildManualEntry();
    layout->addWidget(manualEntry);
    // Error messages float just above the address field, which stays readable.
    setProperty(snack::kBottomInsetProperty, outer->contentsMargins().bottom() + manualEntry->sizeHint().height() + 4);
    outer->addStretch();
    outer->addWidget(column, 100);
    outer->addStretch();

    // The connection is made before start(), so no changed signal from the first scan is missed.
    // loadSaved then draws the list once, whatever discovery has reported.
    connect(&m_discovery, &DiscoveryService::changed, this, &ServerSelectScreen::redraw);
    m_discovery.start();
    loadSaved();
}

ServerSelectScreen::~ServerSelectScreen()
{
    // This runs before m_discovery's own destructor, while the rest of the screen still exists.
    m_discovery.dispose();
}

QWidget *ServerSelectScreen::buildHeader()
{
    return new LogoHeader(this);
}

QWidget *ServerSelectScreen::buildDiscoveredSection()
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(4, 0, 0, 0);
    titleRow->setSpacing(8);
    titleRow->addWidget(sectionTitle(QStringLiteral("DISCOVERED SERVERS"), section));
    m_scanRing = new ProgressRing(12, theme::kAccent, section);
    m_scanRing->setAccessibleName(QStringLiteral("Scanning"));
    titleRow->addWidget(m_scanRing);
    titleRow->addStretch();
    m_rescan = icons::button(icons::Glyph::Refresh, theme::white(0.8), 20, QStringLiteral("Rescan"), section);
    m_rescan->setObjectName(QStringLiteral("rescanButton"));
    // Rescan restarts the same discovery. redraw disables this button while a scan runs.
    connect(m_rescan, &QToolButton::clicked, this, [this] { m_discovery.start(); });
    titleRow->addWidget(m_rescan);
    layout->addLayout(titleRow);

    // Page 0 is the scrolling card list and page 1 the empty state. redraw chooses between them by
    // index, so the order of addWidget matters.
    m_body = new QStackedWidget(section);

    auto *scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    m_listPage = new QWidget;
    m_listPage->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_listPage);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0); // cards bring their own shadow room, which spaces them 12 apart
    // This trailing stretch stays the last item: cards are inserted before it, and rebuildLists
    // removes everything except it.
    m_list->addStretch();
    scroll->setWidget(m_listPage);
    m_body->addWidget(scroll);

    auto *empty = new QWidget(m_body);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyIcon);
    m_emptyTitle = ui::label(QString(), theme::fontPx(14), theme::white(0.55), empty);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyTitle);
    auto *hint = ui::label(QStringLiteral("You can also enter an address below."), theme::fontPx(12),
                           theme::white(0.35), empty);
    hint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch();
    m_body->addWidget(empty);

    layout->addWidget(m_body, 1);
    return section;
}

QWidget *ServerSelectScreen::buildManualEntry()
{
    auto *panel = new GlassPanel(this);
    auto *row = new QHBoxLayout(panel);
    // As with the cards, the panel's margins (its shadow room) move onto the row, with padding
    // added.
    row->setContentsMargins(panel->contentsMargins() + QMargins(16, 10, 10, 10));
    panel->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto *globe = new QLabel(panel);
    globe->setPixmap(icons::pixmap(icons::Glyph::Globe, theme::white(0.6), 20));
    row->addWidget(globe);

    m_address = new QLineEdit(panel);
    m_address->setObjectName(QStringLiteral("addressField"));
    m_address->setPlaceholderText(QStringLiteral("Enter server address"));
    m_address->setAccessibleName(QStringLiteral("Enter server address"));
    m_address->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    m_address->setMinimumHeight(36);
    // Return and the Connect button both go through connectTyped, which ignores them while a
    // connection runs.
    connect(m_address, &QLineEdit::returnPressed, this, &ServerSelectScreen::connectTyped);
    row->addWidget(m_address, 1);

    m_connect = new QPushButton(QStringLiteral("Connect"), panel);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    m_connect->setAccessibleName(QStringLiteral("Connect"));
    m_connect->setCursor(Qt::PointingHandCursor);
    m_connect->setFont(theme::fontPx(14, QFont::DemiBold));
    m_connect->setMinimumHeight(36);
    m_connect->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 14px; padding: 0 18px; }"
                       "QPushButton:hover { background: %2; } QPushButton:pressed { background: %3; }")
            .arg(theme::kAccent.name(), theme::kAccent.lighter(112).name(), theme::kAccent.darker(112).name()));
    connect(m_connect, &QPushButton::clicked, this, &ServerSelectScreen::connectTyped);
    row->addWidget(m_connect);

    // The ring takes the button's place while connecting; setConnecting swaps the two.
    m_connectRing = new ProgressRing(20, theme::kAccent, panel);
    m_connectRing->setAccessibleName(QStringLiteral("Connecting"));
    m_connectRing->hide();
    row->addWidget(m_connectRing);
    return panel;
}

QList<ServerCard *> ServerSelectScreen::cards() const
{
    // From the layout, not the children: replaced cards linger until their deferred deletion.
    QList<ServerCard *> list;
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto *card = qobject_cast<ServerCard *>(m_list->itemAt(i)->widget()))
            list.append(card);
    }
    return list;
}

void ServerSelectScreen::loadSaved()
{
    QList<OrvaneServer> saved = PrefsService::loadKnownServers();
    // The stored order is shown back to front.
    std::reverse(saved.begin(), saved.end());
    m_saved = saved;
    redraw();
}

void ServerSelectScreen::redraw()
{
    const QList<OrvaneServer> discovered = m_discovery.servers();
    QList<OrvaneServer> saved;
    // A saved appliance that discovery also found is shown once, as a discovered card; contains()
    // matches by OrvaneServer equality.
    for (const OrvaneServer &s : std::as_const(m_saved)) {
        if (!discovered.contains(s))
            saved.append(s);
    }

    const bool scanning = m_discovery.scanning();
    m_scanRing->setVisible(scanning);
    m_rescan->setEnabled(!scanning);

    // The empty page appears only when both lists are empty. Its icon and text tell a running scan
    // from a finished one that found nothing.
    if (discovered.isEmpty() && saved.isEmpty()) {
        m_emptyIcon->setPixmap(icons::pixmap(scanning ? icons::Glyph::NetworkSearch : icons::Glyph::SearchOff,
                                             theme::white(0.35), 40));
        m_emptyTitle->setText(scanning ? QStringLiteral("Scanning your network…") : QStringLiteral("No appliances found"));
        m_body->setCurrentIndex(1);
    } else {
        m_body->setCurrentIndex(0);
    }
    // This is called on the empty page too, so stale cards are cleared from the hidden list.
    rebuildLists(discovered, saved);
}

void ServerSelectScreen::rebuildLists(const QList<OrvaneServer> &discovered, const QList<OrvaneServer> &saved)
{
    // Rebuild only when what is shown changes, so a card under the pointer survives other events.
    QStringList shown;
    // Each entry encodes its kind, id and name; for example, a discovered appliance with id a1
    // named Den gives "Da1|Den". Entries are joined by newlines, so a reorder, a rename or a move
    // between lists changes the signature.
    for (const auto &s : discovered)
        shown << u'D' + s.id() + u'|' + s.name();
    for (const auto &s : saved)
        shown << u'S' + s.id() + u'|' + s.name();
    const QString signature = shown.join(u'\n');
    if (signature == m_shownLists)
        return;
    m_shownLists = signature;

    // Items are taken from the front until only the trailing stretch remains, so index 0 is always
    // the next item to remove.
    while (m_list->count() > 1) {
        QLayoutItem *item = m_list->takeAt(0);
        if (QWidget *w = item->widget()) {
            // The card may be the one whose button is being handled right now.
            w->hide();
            w->deleteLater();
        }
        // Only the layout item is freed now; the widget waits for deleteLater.
        delete item;
    }
    int at = 0;
    // at counts the inserted widgets, so each one lands before the stretch, in order: discovered
    // cards, the SAVED heading, then saved cards.
    auto addCard = [&](const OrvaneServer &server, ServerCard::Kind kind) {
        auto *card = new ServerCard(server, kind, m_listPage);
        // A card made during a connection starts disabled, matching setConnecting.
        card->setEnabled(!m_connecting);
        // The returned tasks are dropped; each coroutine keeps running on its own and guards
        // itself.
        connect(card, &ServerCard::connectRequested, this, [this](const OrvaneServer &s) { connectTo(s); });
        connect(card, &ServerCard::forgetRequested, this, [this](const OrvaneServer &s) { forget(s); });
        m_list->insertWidget(at++, card);
    };
    for (const auto &s : discovered)
        addCard(s, ServerCard::Kind::Discovered);
    if (!saved.isEmpty()) {
        auto *heading = sectionTitle(QStringLiteral("SAVED"), m_listPage);
        heading->setContentsMargins(4, 12, 0, 4);
        m_list->insertWidget(at++, heading);
        for (const auto &s : saved)
            addCard(s, ServerCard::Kind::Saved);
    }
}

void ServerSelectScreen::setConnecting(bool connecting)
{
    m_connecting = connecting;
    // cards() reads the layout, so cards waiting for deletion are skipped.
    for (ServerCard *card : cards())
        card->setEnabled(!connecting);
    m_address->setEnabled(!connecting);
    m_connect->setVisible(!connecting);
    m_connectRing->setVisible(connecting);
}

void ServerSelectScreen::showError(const QString &message)
{
    snack::show(this, message);
    emit errorShown(message);
}

void ServerSelectScreen::connectTyped()
{
    if (m_connecting)
        return;
    // When parse rejects the address, an error is shown and the field keeps the typed text for
    // correction.
    const auto server = OrvaneServer::parse(m_address->text());
    if (!server) {
        showError(QStringLiteral("Enter a valid address, e.g. 192.168.1.50"));
        return;
    }
    m_address->clearFocus();
    connectTo(*server);
}

QCoro::Task<> ServerSelectScreen::connectTo(OrvaneServer server)
{
    // This guard runs before any await, so a second call during a check returns at once without
    // touching the state.
    if (m_connecting)
        co_return;
    // The pointer becomes null if the screen is deleted while an await is pending. Every await
    // below is followed by a check, because members must not be touched after that.
    QPointer<ServerSelectScreen> self(this);
    setConnecting(true);

    // chosen starts as the requested server and is replaced only by a verified port-80 copy.
    OrvaneServer chosen = server;
    EdgeCheck check = co_await EdgeVerifier::identify(server);
    if (!self)
        co_return;
    // Only an appliance that does not answer on the gateway port is tried on the plain port.
    if (!check.reachable && server.port() == 1337) {
        const OrvaneServer plain = server.copyWith(80);
        const EdgeCheck plainCheck = co_await EdgeVerifier::identify(plain);
        if (!self)
            co_return;
        if (plainCheck.verified()) {
            chosen = plain;
            check = plainCheck;
        }
    }

    // An unreachable appliance and a reachable but unverified one get different messages. Both
    // paths leave the connecting state before showing the message.
    if (!check.reachable) {
        setConnecting(false);
        showError(QStringLiteral("Could not reach %1:%2").arg(chosen.host()).arg(chosen.port()));
        co_return;
    }
    if (!check.verified()) {
        setConnecting(false);
        showError(QStringLiteral("%1 is not an Orvane Edge appliance").arg(chosen.host()));
        co_return;
    }

    // The server is saved only after verification. Discovery is then stopped and awaited before
    // the screen leaves.
    PrefsService::saveLastServer(chosen);
    co_await m_discovery.stop();
    if (!self)
        co_return;
    setConnecting(false);
    emit connected(chosen, *check.model);
    // The push happens only when the parent is a Navigator; otherwise only the connected signal
    // reports success.
    if (auto *navigator = qobject_cast<Navigator *>(parentWidget()))
        navigator->push(routes::webShell(chosen, *check.model));
}

QCoro::Task<> ServerSelectScreen::forget(OrvaneServer server)
{
    // Forgetting is refused while a connection runs, matching the disabled cards.
    if (m_connecting)
        co_return;
    // The saved entry is removed by host alone, not by the whole server.
    PrefsService::removeKnownServer(server.host());
    // The list redraws at once; the secret store may take a moment (or ask to be unlocked).
    loadSaved();
    // Nothing after this await touches the screen, so no QPointer check follows it.
    co_await PrefsService::clearSessionId(server.host());
}
