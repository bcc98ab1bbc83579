/*
 * The collapsible bar above the web shell. Every height change goes through animateTo, which runs
 * m_height; each animation step resizes the widget, and resizeEvent then lays out the content and
 * reports heightChanged. expand and collapse flip m_expanded, show or hide the content widget, and
 * restart or stop the single-shot collapse timer. The menu is built once from kEntries, each item
 * carrying its MenuAction as data, and choosing one collapses the bar before emitting
 * actionChosen. The recording indicator sits outside the content, so it stays visible when
 * collapsed, and it makes the collapsed height larger while active.
 */
#include "TopBar.h"

#include "LatencyPill.h"
#include "RecordingIndicator.h"
#include "TopBarAccessible.h"

#include "Theme.h"
#include "services/Clock.h"
#include "ui/Icons.h"
#include "ui/Labels.h"
#include "ui/PopupAccessibility.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QWidgetAction>

namespace {
const QColor kBarColour{0x08, 0x0A, 0x10, 0xD1}; // 0xD1080A10
const QColor kBorder{255, 255, 255, 0x13};

struct Entry {
    const char *header; // a header before the item, or null
    const char *title;
    icons::Glyph glyph;
    TopBar::MenuAction action;
    // When set, a separator goes before this entry's header (or before its item if it has none).
    bool dividerBefore;
};

// The array order is the menu order; a header and a separator always come just before the entry
// they belong to.
const Entry kEntries[] = {
    {"GALLERY", "Music", icons::Glyph::MusicNote, TopBar::MenuAction::Music, false},
    {nullptr, "Photos", icons::Glyph::Photos, TopBar::MenuAction::Photos, false},
    {nullptr, "Videos", icons::Glyph::Movie, TopBar::MenuAction::Videos, false},
    {"AGENDA", "Assistant", icons::Glyph::EventNote, TopBar::MenuAction::Assistant, true},
    {"SETTINGS", "Box status", icons::Glyph::Pulse, TopBar::MenuAction::Status, true},
    {nullptr, "App Lock", icons::Glyph::Lock, TopBar::MenuAction::Security, false},
    {nullptr, "Forget microphone permission", icons::Glyph::Microphone, TopBar::MenuAction::Microphone, false},
    {nullptr, "Reload", icons::Glyph::Refresh, TopBar::MenuAction::Reload, false},
    {nullptr, "Switch server", icons::Glyph::Swap, TopBar::MenuAction::SwitchServer, false},
    {nullptr, "Forget this server", icons::Glyph::Unlink, TopBar::MenuAction::Forget, false},
};
} // namespace

TopBar::TopBar(const QString &name, const QString &host, QWidget *parent)
    : QWidget(parent)
    , m_collapseTimer(appclock::clock().newTimer(this))
{
    topbar::installAccessible();
    popupaccessibility::install(); // the open menu, a popup, is reached from the application
    setObjectName(QStringLiteral("topBar"));
    setAccessibleName(QStringLiteral("Top bar"));
    setCursor(Qt::PointingHandCursor);
    // Starts at the collapsed height with no animation.
    resize(width(), kCollapsedHeight);

    m_collapseTimer->setSingleShot(true);
    connect(m_collapseTimer, &ClockTimer::timeout, this, &TopBar::collapse);

    m_height.setDuration(int(kHeightAnimation.count()));
    m_height.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_height, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { resize(width(), value.toInt()); });

    m_content = new QWidget(this);
    m_content->hide();
    m_pill = new LatencyPill(m_content);
    m_name = ui::label(name, theme::font(14, QFont::DemiBold), theme::kText, m_content);
    m_name->setObjectName(QStringLiteral("topBarName"));
    m_name->setAlignment(Qt::AlignCenter);
    m_host = ui::label(host, theme::font(11), theme::white(0.7), m_content);
    m_host->setObjectName(QStringLiteral("topBarHost"));
    m_host->setAlignment(Qt::AlignCenter);
    for (QLabel *label : {m_name, m_host})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_menuButton = icons::button(icons::Glyph::Menu, theme::kText, 20, QStringLiteral("Menu"), m_content);
    connect(m_menuButton, &QToolButton::clicked, this, &TopBar::openMenu);
    // Outside the expanded content: it shows in both states, and the collapsed bar grows to hold it.
    m_recording = new RecordingIndicator(this);
    // When recording starts or stops while collapsed, the strip grows to 30 or shrinks to 14. When
    // expanded it stays at 52 and only the layout changes.
    connect(m_recording, &RecordingIndicator::activeChanged, this, [this] {
        if (!m_expanded)
            animateTo(collapsedHeight());
        layoutContent();
    });
    buildMenu();

    // A window shortcut: it is looked up before the key reaches the focused widget, so it works with
    // the focus in the page, and only while the bar is shown (not under the lock's cover nor under a
    // screen pushed over the web shell).
    new QShortcut(QKeySequence(kMenuKey), this, this, &TopBar::openMenuFromKeyboard, Qt::WindowShortcut);
}

void TopBar::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("topBarMenu"));
    m_menu->setAccessibleName(QStringLiteral("Menu"));
    m_menu->setStyleSheet(QStringLiteral(
        "QMenu { background: rgba(14,17,26,235); border: 1px solid rgba(255,255,255,0.08); border-radius: 12px;"
        " padding: 6px 0; color: #F8FAFC; }"
        "QMenu::item { min-height: 48px; padding: 0 28px 0 14px; }"
        "QMenu::item:selected { background: rgba(255,255,255,0.08); }"
        "QMenu::item:disabled { color: rgba(248,250,252,0.35); }"
        "QMenu::separator { height: 1px; background: rgba(255,255,255,0.08); margin: 4px 0; }"));
    for (const Entry &entry : kEntries) {
        if (entry.dividerBefore)
            m_menu->addSeparator();
        if (entry.header) {
            auto *header = new QWidgetAction(m_menu);
            auto *label =
                ui::label(QString::fromLatin1(entry.header), theme::font(11, QFont::Bold), theme::white(0.45), nullptr);
            QFont font = label->font();
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
            label->setFont(font);
            label->setFixedHeight(30);
            label->setContentsMargins(16, 0, 16, 0);
            header->setDefaultWidget(label);
            // The label is the visible widget; the text gives the action a name for assistive
            // tools.
            header->setText(label->text()); // its name for assistive tools
            // Disabled so it cannot be chosen. It carries no MenuAction data, so the triggered
            // handler, setActionEnabled and the keyboard opener all skip it.
            header->setEnabled(false);
            m_menu->addAction(header);
        }
        QAction *item = m_menu->addAction(icons::icon(entry.glyph, theme::kText, 20), QString::fromLatin1(entry.title));
        // The data lets entries be found by their action rather than by their position, since
        // headers and separators shift positions.
        item->setData(QVariant::fromValue(entry.action));
    }
    // Open, the bar stays expanded; an entry collapses it before its action runs; a dismissal
    // collapses it too.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { m_collapseTimer->stop(); });
    connect(m_menu, &QMenu::triggered, this, [this](QAction *action) {
        // Actions without a MenuAction are ignored.
        if (!action->data().canConvert<MenuAction>())
            return;
        // The aboutToHide handler runs during this hide, and the flag makes it skip its dismissal
        // steps. Focus is therefore not sent back before the chosen action runs.
        m_choosing = true;
        m_menu->hide();
        m_choosing = false;
        collapse();
        emit actionChosen(action->data().value<MenuAction>());
    });
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        // Escape or a click outside the menu ends up here: the bar collapses and the earlier focus
        // comes back.
        if (m_choosing)
            return;
        collapse();
        returnFocus();
    });
}

void TopBar::setActionEnabled(MenuAction action, bool enabled)
{
    for (QAction *item : m_menu->actions()) {
        // Every item carrying that action is updated; headers and separators have no MenuAction
        // data and are skipped.
        if (item->data().canConvert<MenuAction>() && item->data().value<MenuAction>() == action)
            item->setEnabled(enabled);
    }
}

void TopBar::openMenu()
{
    m_collapseTimer->stop();
    QWidget *focus = window()->focusWidget();
    // Focus is remembered only when it lies outside the bar. Otherwise the widget remembered
    // earlier is kept, so focus does not return to the menu button.
    if (focus && !isAncestorOf(focus))
        m_focusBefore = focus;
    // Aligns the menu's right edge with the button's right edge, 4 px below it. For example, with
    // a button 40 wide and a menu 220 wide, x = 40 - 220 = -180 relative to the button.
    m_menu->popup(m_menuButton->mapToGlobal(
        QPoint(m_menuButton->width() - m_menu->sizeHint().width(), m_menuButton->height() + 4)));
}

void TopBar::openMenuFromKeyboard()
{
    // Pressing the key again while the menu is open does nothing, so the current entry is not
    // reset.
    if (m_menu->isVisible())
        return;
    expand();
    openMenu();
    // The first entry that can be chosen is current, so Enter takes it and a screen reader says it.
    for (QAction *item : m_menu->actions()) {
        // Skips headers, which are disabled and have no data, and any entry turned off by
        // setActionEnabled.
        if (item->isEnabled() && item->data().canConvert<MenuAction>()) {
            m_menu->setActiveAction(item);
            break;
        }
    }
}

void TopBar::returnFocus()
{
    // The remembered widget may have been deleted (the QPointer is then null) or hidden under
    // another screen; in either case focus is left alone.
    if (m_focusBefore && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::PopupFocusReason);
}

void TopBar::expand()
{
    m_expanded = true;
    // Each expand restarts the 5 s countdown, even when the bar is already expanded.
    m_collapseTimer->start(kCollapseAfter);
    m_content->show();
    animateTo(kExpandedHeight);
    update();
}

void TopBar::collapse()
{
    m_collapseTimer->stop();
    // The timer is stopped even when the bar is already collapsed, so a pending timeout cannot
    // fire later.
    if (!m_expanded)
        return;
    m_expanded = false;
    m_content->hide();
    animateTo(collapsedHeight());
    update();
}

void TopBar::setLatency(std::optional<int> latencyMs)
{
    m_pill->setLatency(latencyMs);
    layoutContent();
}

void TopBar::setCentre(const QString &name, const QString &host)
{
    m_name->setText(name);
    m_host->setText(host);
}

void TopBar::animateTo(int target)
{
    // Starting from the current height lets a reversal in mid-animation continue from where the
    // bar is.
    m_height.stop();
    m_height.setStartValue(height());
    m_height.setEndValue(target);
    m_height.start();
}

void TopBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_expanded)
        collapse();
    else
        expand();
}

void TopBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
    // Only height changes are reported; a width change during a window resize lays out the content
    // but emits nothing.
    if (event->size().height() != event->oldSize().height())
        emit heightChanged(height());
}

void TopBar::layoutContent()
{
    // The content always has the expanded height; it is hidden when collapsed, and the bar clips
    // it while animating.
    m_content->setGeometry(0, 0, width(), kExpandedHeight);
    const QSize pill = m_pill->sizeHint();
    m_pill->setGeometry(10, (kExpandedHeight - pill.height()) / 2, pill.width(), pill.height());
    const int button = m_menuButton->sizeHint().height();
    m_menuButton->setGeometry(width() - 6 - button, (kExpandedHeight - button) / 2, button, button);
    const QSize recording = m_recording->sizeHint();
    const int recordingRoom = m_recording->isActive() ? recording.width() + 8 : 0;
    // Both sides reserve the same width so the centred text stays centred. Example: pill 60 → 80;
    // button 32 + 16 + indicator 100 + 8 → 156; side = 156, so the text gets width − 312, never
    // less than 0.
    const int side = std::max(pill.width() + 20, button + 16 + recordingRoom);
    m_name->setGeometry(side, 7, std::max(0, width() - 2 * side), 22);
    m_host->setGeometry(side, 28, std::max(0, width() - 2 * side), 16);
    // When expanded, the indicator sits 8 px to the left of the menu button; when collapsed, it
    // sits 8 px from the right edge.
    const int recordingRight = m_expanded ? width() - 6 - button - 8 : width() - 8;
    // The indicator is centred vertically in whichever height the bar is heading to, not the
    // current animated height.
    const int recordingArea = m_expanded ? kExpandedHeight : collapsedHeight();
    m_recording->setGeometry(recordingRight - recording.width(), (recordingArea - recording.height()) / 2,
                             recording.width(), recording.height());
}

int TopBar::collapsedHeight() const
{
    return m_recording->isActive() ? kRecordingHeight : kCollapsedHeight;
}

void TopBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = kBarColour;
    if (!m_expanded)
        fill.setAlphaF(0.85); // collapsed, the strip is a little more solid
    p.fillRect(rect(), fill);
    p.fillRect(QRect(0, height() - 1, width(), 1), kBorder);
    if (!m_expanded) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::white(0.35));
        // A 44 × 4 handle centred in the strip, drawn only when collapsed.
        p.drawRoundedRect(QRectF((width() - 44) / 2.0, (height() - 4) / 2.0, 44, 4), 2, 2);
    }
}
