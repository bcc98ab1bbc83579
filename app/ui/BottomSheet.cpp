#include "BottomSheet.h"

#include "Theme.h"
#include "ui/Labels.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoroSignal>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kRadiusPx = 20;
constexpr int kTopGapPx = 24; // the screen shows above the tallest sheet
const QColor kScrim(0, 0, 0, 140);

// The panel: rounded at the top, square where it meets the bottom edge, with a grip to drag it by.
class SheetPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, kRadiusPx), kRadiusPx, kRadiusPx);
        p.fillPath(path, theme::kPanel);
        p.setPen(QPen(theme::white(0.12), 1));
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::white(0.3));
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, 8, 36, 4), 2, 2);
    }
};

constexpr char16_t kPanelName[] = u"sheetPanel";

// Assistive tools see the panel as a dialog named by its heading. Every object the accessibility layer
// meets passes through here, the web engine's own among them, built without type information (a
// dynamic_cast on one crashes): the panel is told by its class name, a plain QWidget's, and its name.
QAccessibleInterface *panelAccessible(const QString &className, QObject *object)
{
    if (className == u"QWidget" && object && object->isWidgetType() && object->objectName() == kPanelName)
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
    return nullptr;
}

} // namespace

BottomSheet::BottomSheet(QWidget *host, QWidget *content, const QString &heading)
    : QWidget(host)
    , m_host(host)
    , m_panel(new SheetPanel(this))
    , m_content(content)
{
    static const bool factoryInstalled = (QAccessible::installFactory(panelAccessible), true);
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("bottomSheet"));
    hide();
    m_panel->setObjectName(QString::fromUtf16(kPanelName));
    m_panel->setAccessibleName(heading);
    m_panel->installEventFilter(this);

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(20, 22, 20, 20);
    column->setSpacing(14);
    if (!heading.isEmpty()) {
        auto *title = ui::label(heading, theme::fontPx(18, QFont::DemiBold), theme::kText, m_panel);
        title->setObjectName(QStringLiteral("sheetHeading"));
        column->addWidget(title);
    }
    content->setParent(m_panel);
    column->addWidget(content);

    host->installEventFilter(this);
    m_focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusInside(now); });
}

BottomSheet::~BottomSheet()
{
    // The controls going away below move the focus; this part of the sheet is gone by then.
    disconnect(m_focusWatch);
    m_open = false;
}

QWidget *BottomSheet::panel() const
{
    return m_panel;
}

void BottomSheet::open()
{
    if (m_open || !m_host)
        return;
    m_returnFocus = QApplication::focusWidget();
    m_open = true;
    m_dragging = false;
    m_dragOffset = 0;
    relayout();
    show();
    raise();
    focusFirst();
}

void BottomSheet::finish(bool accepted)
{
    if (!m_open)
        return;
    m_open = false;
    m_dragging = false;
    // Hand the keyboard back only when it is still ours: something over the whole window (the lock's
    // cover) keeps what it took.
    QWidget *focus = QApplication::focusWidget();
    const bool ownsFocus = !focus || isAncestorOf(focus);
    hide();
    if (ownsFocus && m_returnFocus && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    emit closed(accepted);
}

QCoro::Task<bool> BottomSheet::run(BottomSheet *sheet)
{
    sheet->open();
    const bool accepted = co_await qCoro(sheet, &BottomSheet::closed);
    co_return accepted;
}

void BottomSheet::relayout()
{
    if (!m_host)
        return;
    setGeometry(m_host->rect());
    const int panelWidth = std::min(width(), kMaxWidthPx);
    int panelHeight = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(panelWidth) : m_panel->sizeHint().height();
    panelHeight = std::max(panelHeight, m_panel->minimumSizeHint().height());
    panelHeight = std::max(0, std::min(panelHeight, height() - kTopGapPx));
    m_panel->setGeometry((width() - panelWidth) / 2, height() - panelHeight + m_dragOffset, panelWidth, panelHeight);
}

bool BottomSheet::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest: // the content changed its size (a page of it shown or hidden)
        relayout();
        break;
    case QEvent::Wheel: // nothing under the scrim scrolls
        event->accept();
        return true;
    default: break;
    }
    return QWidget::event(event);
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_open)
        relayout();
    else if (watched == m_panel)
        return panelMouse(event);
    return false;
}

bool BottomSheet::panelMouse(QEvent *event)
{
    // Presses that reach the panel itself (not taken by a control on it) start a drag; they never fall
    // through to the scrim.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            m_dragStartY = mouse->globalPosition().y();
            m_dragOffset = 0;
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: return true;
    case QEvent::MouseMove:
        if (m_dragging) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_dragOffset = std::max(0, int(mouse->globalPosition().y() - m_dragStartY));
            relayout();
        }
        return true;
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            if (m_dragOffset >= kDragClosePx) {
                finish(false);
            } else {
                m_dragOffset = 0;
                relayout();
            }
        }
        return true;
    default: return false;
    }
}

void BottomSheet::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()))
        finish(false);
}

void BottomSheet::keyPressEvent(QKeyEvent *event)
{
    // Keys the controls leave end here rather than reaching the screen below (its Escape goes back).
    event->accept();
    if (event->key() == Qt::Key_Escape)
        finish(false);
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kScrim);
}

QList<QWidget *> BottomSheet::focusChain() const
{
    QList<QWidget *> chain;
    QWidget *w = m_panel;
    do {
        w = w->nextInFocusChain();
        if (m_panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy()
            && w->isVisibleTo(m_panel) && w->isEnabled())
            chain << w;
    } while (w != m_panel);
    return chain;
}

void BottomSheet::focusFirst()
{
    const QList<QWidget *> chain = focusChain();
    if (!chain.isEmpty())
        chain.first()->setFocus(Qt::OtherFocusReason);
}

bool BottomSheet::focusNextPrevChild(bool next)
{
    if (!m_open)
        return QWidget::focusNextPrevChild(next);
    const QList<QWidget *> chain = focusChain();
    if (chain.isEmpty())
        return true;
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = chain.indexOf(focus);
    for (qsizetype i = 0; at < 0 && i < chain.size(); ++i) {
        if (chain[i]->isAncestorOf(focus))
            at = i;
    }
    const qsizetype count = chain.size();
    const qsizetype target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void BottomSheet::keepFocusInside(QWidget *now)
{
    // Whatever in the screen below would take the keyboard while the sheet is open (a click cannot reach
    // it, but a timer or the screen's own focus rule can) gives it back to the panel.
    if (!m_open || !now || !m_host || m_panel->isAncestorOf(now))
        return;
    if (now == this || m_host == now || m_host->isAncestorOf(now))
        focusFirst();
}
