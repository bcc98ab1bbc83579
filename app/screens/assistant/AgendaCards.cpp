/*
 * Builds the widgets of the assistant's agenda cards and the text of their detail lines. AgendaRow
 * is the shared body: a leading widget beside a headline and a one-line detail, each set only when
 * it changes. Each AgendaCard subclass picks the leading widget (an EventMarker bar, a TaskCheck
 * box or a bell icon) and fills the row from its record. It then copies the row's texts into the
 * card's accessible name and description, so setRow must run before nameFromRow. CompactEventCard
 * builds the same row on a plain panel that has no kind or record.
 */
#include "AgendaCards.h"

#include "AgendaLook.h"
#include "Theme.h"
#include "services/assistant/AgendaDates.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Joins the parts of a detail line; the reminder card appends its push state with the same text.
const QString kSeparator = QStringLiteral(" · ");
constexpr int kIconSize = 22;

// Gives a card its single horizontal layout; a widget takes only one layout, so each card calls
// this once, when its row is added.
QHBoxLayout *cardLayout(QWidget *card)
{
    auto *layout = new QHBoxLayout(card);
    // Inside the panel's own margins, which leave room for its shadow.
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(0);
    return layout;
}

} // namespace

namespace agendacards {

// The start, as formatted for today by agendadates::display, is always the first part; location
// and the sharer's name follow only when their text is non-empty, in that order.
QStringList eventDetail(const agenda::Record &event, QDate today)
{
    QStringList parts{agendadates::display(agenda::text(event, u"start"), today)};
    if (const QString location = agenda::text(event, u"location"); !location.isEmpty())
        parts << location;
    if (const QString sharer = agenda::text(event, u"shared_from"); !sharer.isEmpty())
        parts << QStringLiteral("shared by %1").arg(sharer);
    return parts;
}

// The remind time always comes first; a non-empty repeat text is added after it.
QStringList reminderDetail(const agenda::Record &reminder, QDate today)
{
    QStringList parts{agendadates::display(agenda::text(reminder, u"remind_at"), today)};
    if (const QString repeat = agenda::text(reminder, u"repeat"); !repeat.isEmpty())
        parts << repeat;
    return parts;
}

// Unlike events and reminders, the due date is shown as stored, not through agendadates::display.
// A task with no due date and normal priority gives an empty list, which hides the detail line. A
// due date with priority "high" gives two parts, "due <date>" and "high"; priority "normal" adds
// nothing.
QStringList taskDetail(const agenda::Record &task)
{
    QStringList parts;
    if (const QString due = agenda::text(task, u"due_date"); !due.isEmpty())
        parts << QStringLiteral("due %1").arg(due);
    if (const QString priority = agenda::priority(task); priority != u"normal")
        parts << priority;
    return parts;
}

} // namespace agendacards

AgendaRow::AgendaRow(QWidget *leading, QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // The leading widget is optional; with null the text column starts at the left edge.
    if (leading)
        layout->addWidget(leading, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    m_headline = new ElidedLabel(QString(), this);
    m_headline->setObjectName(QStringLiteral("headline"));
    m_headline->setFont(theme::fontPx(15, QFont::DemiBold));
    ui::setTextColour(m_headline, theme::kText);
    column->addWidget(m_headline);
    // One line, cut with an ellipsis when narrow: a wrapping label would make the scrolling column
    // reserve the height of its narrowest layout. The card's accessible description holds it whole.
    m_detail = new ElidedLabel(QString(), this);
    m_detail->setFont(theme::fontPx(13));
    m_detail->setObjectName(QStringLiteral("detail"));
    // Hidden until setDetail receives non-empty text.
    m_detail->hide();
    column->addWidget(m_detail);
    // Stretch 1 gives all spare width to the text column, so the leading widget keeps its own
    // size.
    layout->addLayout(column, 1);
}

void AgendaRow::setHeadline(const QString &text, bool struckOut)
{
    // Only what changed: a new text or font lays the whole column out again.
    if (m_headline->fullText() != text)
        m_headline->setFullText(text);
    // The strike state is read back from the label's font, so the colour switches to dim white
    // only when a task flips between open and done, and back again.
    if (m_headline->font().strikeOut() != struckOut) {
        QFont font = m_headline->font();
        font.setStrikeOut(struckOut);
        m_headline->setFont(font);
        ui::setTextColour(m_headline, struckOut ? theme::white(0.4) : theme::kText);
    }
}

void AgendaRow::setDetail(const QStringList &parts, const QColor &colour)
{
    const QString text = parts.join(kSeparator);
    if (m_detail->fullText() != text) {
        m_detail->setFullText(text);
        // Visibility tracks the text, which also makes detail() return an empty string when
        // nothing is shown.
        m_detail->setVisible(!text.isEmpty());
    }
    // Compared with the colour that detailColour reads from the label's palette, so repeated
    // refreshes with the same colour set nothing.
    if (detailColour() != colour)
        ui::setTextColour(m_detail, colour);
}

QString AgendaRow::headline() const
{
    return m_headline->fullText();
}

QString AgendaRow::detail() const
{
    // isVisibleTo ignores whether the row itself is on screen, so the result depends only on
    // setDetail having hidden the label.
    return m_detail->isVisibleTo(this) ? m_detail->fullText() : QString();
}

QColor AgendaRow::detailColour() const
{
    return m_detail->palette().color(QPalette::WindowText);
}

EventMarker::EventMarker(const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setFixedWidth(4);
    setMinimumHeight(36);
}

void EventMarker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_colour);
    // A radius of 2 is half the fixed 4-pixel width, so both ends of the bar are fully rounded.
    p.drawRoundedRect(rect(), 2, 2);
}

TaskCheck::TaskCheck(QWidget *parent)
    : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize TaskCheck::sizeHint() const
{
    // Fixed at 26 by 26, which minimumSizeHint also returns; the 3-pixel inset in paintEvent
    // leaves a 20 by 20 box.
    return {26, 26};
}

bool TaskCheck::hitButton(const QPoint &pos) const
{
    // The whole widget rect counts as the button, including the 3-pixel margin around the drawn
    // box, since no style indicator is painted.
    return rect().contains(pos);
}

void TaskCheck::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (hasFocus()) {
        p.setPen(QPen(theme::kAccent, 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen width so the focus ring's stroke stays inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
    }
    QColor fill = theme::kAccent;
    // Alpha 0 leaves an open box unfilled while one brush serves both states.
    fill.setAlphaF(isChecked() ? 0.18 : 0.0);
    p.setBrush(fill);
    p.setPen(QPen(isChecked() ? theme::kAccent : theme::white(0.55), 1.6));
    p.drawRoundedRect(box, 5, 5);
    if (isChecked()) {
        p.setPen(QPen(theme::kAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double x = box.left();
        const double y = box.top();
        const double s = box.width();
        // The tick's three points are fractions of the box side; with the 20-pixel box at (3, 3)
        // they land at (7.4, 13.4), (11.4, 17.4) and (18.6, 9).
        p.drawPolyline(
            QPolygonF({{x + s * 0.22, y + s * 0.52}, {x + s * 0.42, y + s * 0.72}, {x + s * 0.78, y + s * 0.3}}));
    }
}

AgendaCard::AgendaCard(agenda::Kind kind, agenda::Record record, QWidget *parent)
    : GlassCard(parent)
    , m_kind(kind)
    , m_record(std::move(record))
{
    // The tooltip names the action a tap leads to, built from the kind's name given by
    // agenda::kindName.
    setToolTip(QStringLiteral("Delete %1").arg(agenda::kindName(kind)));
}

void AgendaCard::setRow(AgendaRow *row)
{
    m_row = row;
    // Called once per card, before nameFromRow, which reads m_row without a null check.
    cardLayout(this)->addWidget(row);
}

void AgendaCard::nameFromRow()
{
    // A screen reader reads the card as its headline, then the detail line; pressing it asks to delete.
    setAccessibleName(m_row->headline());
    // These are copies taken now; a later change to the row reaches them only when nameFromRow
    // runs again, as showRecord does.
    setAccessibleDescription(m_row->detail());
}

EventCard::EventCard(agenda::Record record, QDate today, QWidget *parent)
    : AgendaCard(agenda::Kind::Event, std::move(record), parent)
{
    m_marker = new EventMarker(agendalook::eventColour(agenda::text(m_record, u"color")), this);
    setRow(new AgendaRow(m_marker, this));
    m_row->setHeadline(agenda::text(m_record, u"title"));
    m_row->setDetail(agendacards::eventDetail(m_record, today), theme::white(0.55));
    nameFromRow();
}

TaskCard::TaskCard(agenda::Record record, QWidget *parent)
    : AgendaCard(agenda::Kind::Task, std::move(record), parent)
{
    m_check = new TaskCheck(this);
    m_check->setObjectName(QStringLiteral("done"));
    setRow(new AgendaRow(m_check, this));
    // clicked fires only on user interaction, so the setChecked call in showRecord does not send
    // toggled back to the screen.
    connect(m_check, &QAbstractButton::clicked, this, &TaskCard::toggled);
    showRecord();
}

void TaskCard::setRecord(agenda::Record record)
{
    m_record = std::move(record);
    showRecord();
}

void TaskCard::showRecord()
{
    const bool done = agenda::isDone(m_record);
    const QString title = agenda::text(m_record, u"title");
    m_check->setChecked(done);
    // The check box carries its own name, so assistive technology announces which task it marks.
    m_check->setAccessibleName(QStringLiteral("Done: %1").arg(title));
    // A done task's headline is struck out and dimmed.
    m_row->setHeadline(title, done);
    // Urgent tasks colour their detail line with agendalook::kUrgent; every other priority uses
    // dim white.
    const bool urgent = agenda::priority(m_record) == u"urgent";
    m_row->setDetail(agendacards::taskDetail(m_record), urgent ? agendalook::kUrgent : theme::white(0.55));
    nameFromRow();
}

ReminderCard::ReminderCard(agenda::Record record, QDate today, QWidget *parent)
    : AgendaCard(agenda::Kind::Reminder, std::move(record), parent)
{
    const bool push = agenda::pushOn(m_record);
    auto *bell = new QLabel(this);
    bell->setObjectName(QStringLiteral("bell"));
    bell->setPixmap(push ? icons::pixmap(icons::Glyph::BellRinging, theme::kAccent, kIconSize, devicePixelRatioF())
                         : icons::pixmap(icons::Glyph::BellOff, theme::white(0.4), kIconSize, devicePixelRatioF()));
    bell->setFixedSize(kIconSize, kIconSize);
    bell->setAccessibleName(push ? QStringLiteral("Push notification on") : QStringLiteral("Push notification off"));
    setRow(new AgendaRow(bell, this));
    m_row->setHeadline(agenda::text(m_record, u"title"));
    m_row->setDetail(agendacards::reminderDetail(m_record, today), theme::white(0.55));
    nameFromRow();
    // Appended after nameFromRow, so the description reads the detail line first and then the push
    // state.
    setAccessibleDescription(accessibleDescription() + QStringLiteral(" · ") + bell->accessibleName());
}

CompactEventCard::CompactEventCard(const agenda::Record &record, QDate today, QWidget *parent)
    : GlassPanel(parent)
{
    m_marker = new EventMarker(agendalook::eventColour(agenda::text(record, u"color")), this);
    m_row = new AgendaRow(m_marker, this);
    cardLayout(this)->addWidget(m_row);
    m_row->setHeadline(agenda::text(record, u"title"));
    m_row->setDetail(agendacards::eventDetail(record, today), theme::white(0.55));
    // Named directly, as there is no AgendaCard base here that could call nameFromRow.
    setAccessibleName(m_row->headline());
    setAccessibleDescription(m_row->detail());
}
