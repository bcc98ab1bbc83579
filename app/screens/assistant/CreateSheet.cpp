/*
 * Builds the add form for an event, task or reminder and the two pages that pick its date and
 * time, all stacked in one widget of which showPage keeps exactly one visible. The constructor
 * builds the form and both pickers, hides the pickers and labels the buttons. The date and time
 * buttons open their page. closePicker, reached from OK and Cancel, the calendar's activation or
 * the keys, stores the choice in m_date or m_time and returns to the form. ask puts a new form in
 * a BottomSheet, finishes the sheet when added fires and reads result once the sheet is accepted.
 */
#include "CreateSheet.h"

#include "Theme.h"
#include "services/Clock.h"
#include "ui/BottomSheet.h"
#include "ui/Icons.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The picker's range: from the day a day ago to the day 1,095 days (three years) ahead.
constexpr qint64 kEarliestBackSecs = 86'400;
// 94,608,000 is 1,095 × 86,400 seconds. Both offsets are applied to the clock's local now and then
// cut to a date, so the range ends always fall on whole days.
constexpr qint64 kLatestAheadSecs = 94'608'000;

// %1 is the selector, so the same outlined look serves both QPushButton and QComboBox; the focus
// border takes the theme accent so keyboard focus shows.
QString outlinedStyle(const QString &type)
{
    return QStringLiteral("%1 { background: rgba(255,255,255,0.06); color: #F8FAFC;"
                          " border: 1px solid rgba(255,255,255,0.16); border-radius: 14px; padding: 6px 12px; }"
                          " %1:hover { background: rgba(255,255,255,0.1); }"
                          " %1:focus { border-color: %2; }")
        .arg(type, theme::kAccent.name());
}

// The accent fill is 12% lighter on hover and 12% darker when pressed; the white focus border
// marks the primary button under keyboard focus.
QString filledStyle()
{
    return QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 14px;"
                          " padding: 0 18px; font-weight: 600; }"
                          " QPushButton:hover { background: %2; } QPushButton:pressed { background: %3; }"
                          " QPushButton:focus { border: 2px solid #F8FAFC; }")
        .arg(theme::kAccent.name(), theme::kAccent.lighter(112).name(), theme::kAccent.darker(112).name());
}

// A transparent look for secondary actions such as Cancel, with only a thin accent border on
// focus.
QString quietStyle()
{
    return QStringLiteral("QPushButton { background: transparent; color: rgba(248,250,252,0.8); border: none;"
                          " border-radius: 14px; padding: 0 14px; }"
                          " QPushButton:hover { background: rgba(255,255,255,0.08); }"
                          " QPushButton:focus { border: 1px solid %1; }")
        .arg(theme::kAccent.name());
}

// Every button made here takes keyboard focus and uses its own text as its accessible name; parent
// places it in the widget tree.
QPushButton *pushButton(const QString &text, const QString &style, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumHeight(36);
    button->setStyleSheet(style);
    return button;
}

// Each entry is a shown text and a stored value, which result reads back through currentData. The
// object name is the lowercased name, e.g. "Priority" becomes "priority", and initial is the index
// selected at the start.
QComboBox *dropDown(const QString &name, const QList<std::pair<QString, QString>> &entries, int initial,
                    QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name.toLower());
    combo->setAccessibleName(name);
    combo->setCursor(Qt::PointingHandCursor);
    combo->setMinimumHeight(36);
    for (const auto &[text, value] : entries)
        combo->addItem(text, value);
    combo->setCurrentIndex(initial);
    combo->setStyleSheet(outlinedStyle(QStringLiteral("QComboBox"))
                         + QStringLiteral(" QComboBox QAbstractItemView { background: #0E111A; color: #F8FAFC;"
                                          " selection-background-color: %1; selection-color: black; }")
                               .arg(theme::kAccent.name()));
    return combo;
}

// Cancel and OK at the end of a picker.
QHBoxLayout *pickerButtons(QWidget *page, QPushButton **cancel, QPushButton **ok)
{
    auto *row = new QHBoxLayout;
    // The stretch comes first so that Cancel and OK sit at the right end of the row.
    row->addStretch();
    *cancel = pushButton(QStringLiteral("Cancel"), quietStyle(), page);
    row->addWidget(*cancel);
    *ok = pushButton(QStringLiteral("OK"), filledStyle(), page);
    row->addWidget(*ok);
    return row;
}

} // namespace

// All three pages sit in one column. The pickers start hidden while m_page starts at Form, so the
// two agree before any picker opens. updateLabels runs last, once the buttons exist, to give them
// their empty-state texts.
CreateSheet::CreateSheet(const SheetRequest &request, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("createSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_form = buildForm(request);
    column->addWidget(m_form);
    m_datePage = buildDatePicker();
    column->addWidget(m_datePage);
    m_timePage = buildTimePicker();
    column->addWidget(m_timePage);
    m_datePage->hide();
    m_timePage->hide();
    updateLabels();
}

// Makes one line edit per hint in request order, which is also the order in which result reports
// their texts. The time button and the two drop-downs exist only when the request asks for them;
// otherwise their members stay null and result and updateLabels skip them.
QWidget *CreateSheet::buildForm(const SheetRequest &request)
{
    auto *form = new QWidget(this);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (const QString &hint : request.hints) {
        auto *input = new QLineEdit(form);
        input->setObjectName(QStringLiteral("sheetInput"));
        input->setPlaceholderText(hint);
        input->setAccessibleName(hint);
        input->setMinimumHeight(40);
        input->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,0.06);"
                                            " border: 1px solid rgba(255,255,255,0.14); border-radius: 12px;"
                                            " padding: 0 12px; color: #F8FAFC; }"
                                            " QLineEdit:focus { border-color: %1; }")
                                 .arg(theme::kAccent.name()));
        // Enter in any input tries to add, the same as the Add button, but add itself checks only
        // the first input.
        connect(input, &QLineEdit::returnPressed, this, &CreateSheet::add);
        column->addWidget(input);
        m_inputs << input;
    }

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_dateButton = pushButton(QStringLiteral("Date"), outlinedStyle(QStringLiteral("QPushButton")), form);
    m_dateButton->setObjectName(QStringLiteral("dateButton"));
    m_dateButton->setIcon(icons::icon(icons::Glyph::Calendar, theme::kText, 18));
    connect(m_dateButton, &QPushButton::clicked, this, &CreateSheet::openDatePicker);
    row->addWidget(m_dateButton);
    if (request.pickTime) {
        m_timeButton = pushButton(QStringLiteral("Time"), outlinedStyle(QStringLiteral("QPushButton")), form);
        m_timeButton->setObjectName(QStringLiteral("timeButton"));
        m_timeButton->setIcon(icons::icon(icons::Glyph::Clock, theme::kText, 18));
        connect(m_timeButton, &QPushButton::clicked, this, &CreateSheet::openTimePicker);
        row->addWidget(m_timeButton);
    }
    if (request.priorities) {
        // Index 1 starts the drop-down on Normal; the stored values are the lowercase words, which
        // result passes on.
        m_priority = dropDown(QStringLiteral("Priority"),
                              {{QStringLiteral("Low"), QStringLiteral("low")},
                               {QStringLiteral("Normal"), QStringLiteral("normal")},
                               {QStringLiteral("High"), QStringLiteral("high")},
                               {QStringLiteral("Urgent"), QStringLiteral("urgent")}},
                              1, form);
        row->addWidget(m_priority);
    }
    if (request.repeats) {
        // "Once" stores a null string, so result's repeat is empty when the user keeps the
        // default.
        m_repeat = dropDown(QStringLiteral("Repeat"),
                            {{QStringLiteral("Once"), QString()},
                             {QStringLiteral("Daily"), QStringLiteral("daily")},
                             {QStringLiteral("Weekly"), QStringLiteral("weekly")},
                             {QStringLiteral("Monthly"), QStringLiteral("monthly")}},
                            0, form);
        row->addWidget(m_repeat);
    }
    row->addStretch();
    column->addLayout(row);

    auto *add = pushButton(QStringLiteral("Add"), filledStyle(), form);
    add->setObjectName(QStringLiteral("addButton"));
    add->setMinimumHeight(42);
    add->setFont(theme::fontPx(15, QFont::DemiBold));
    connect(add, &QPushButton::clicked, this, &CreateSheet::add);
    column->addWidget(add);
    return form;
}

// Builds the calendar page: the calendar in the system locale, styled for the dark panel, and its
// internal navigation widgets found by object name so they can be named and given themed arrows,
// then Cancel and OK. Each lookup is guarded, so an internal child that is not found is left as it
// is.
QWidget *CreateSheet::buildDatePicker()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("datePicker"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_calendar = new QCalendarWidget(page);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setLocale(QLocale::system());
    m_calendar->setAccessibleName(QStringLiteral("Pick a date"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    // Days on the panel's own colour (those out of range too: they are faded instead, see openDatePicker).
    QPalette days = m_calendar->palette();
    // All three colour groups get the panel colour, so the calendar looks the same whether
    // focused, unfocused or disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        days.setColor(group, QPalette::Base, QColor(0x0E, 0x11, 0x1A));
        days.setColor(group, QPalette::Window, QColor(0x0E, 0x11, 0x1A));
        days.setColor(group, QPalette::AlternateBase, theme::white(0.04));
    }
    m_calendar->setPalette(days);
    m_calendar->setStyleSheet(
        QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: transparent; }"
                       " QCalendarWidget QToolButton { color: #F8FAFC; background: transparent; border: none;"
                       " border-radius: 8px; padding: 4px 8px; font-weight: 600; }"
                       " QCalendarWidget QToolButton:hover { background: rgba(255,255,255,0.08); }"
                       " QCalendarWidget QToolButton::menu-indicator { image: none; }"));
    // Weekends in the theme's text colour: the default red reads as an error on the dark panel.
    QTextCharFormat weekend;
    weekend.setForeground(theme::white(0.7));
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    // The day grid is an internal item view; naming it lets screen readers announce it.
    if (auto *view = m_calendar->findChild<QAbstractItemView *>())
        view->setAccessibleName(QStringLiteral("Pick a date"));
    // Object names of the calendar's internal navigation children, each paired with the accessible
    // name to give it; both year widgets, the button and its edit field, are named Year.
    const std::pair<const char *, const char *> navigation[] = {{"qt_calendar_prevmonth", "Previous month"},
                                                                {"qt_calendar_nextmonth", "Next month"},
                                                                {"qt_calendar_monthbutton", "Month"},
                                                                {"qt_calendar_yearbutton", "Year"},
                                                                {"qt_calendar_yearedit", "Year"}};
    for (const auto &[object, name] : navigation) {
        if (auto *child = m_calendar->findChild<QWidget *>(QLatin1String(object)))
            child->setAccessibleName(QLatin1String(name));
    }
    if (auto *previous = m_calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
        previous->setIcon(icons::icon(icons::Glyph::ArrowBack, theme::kText, 18));
    if (auto *next = m_calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(icons::icon(icons::Glyph::ArrowForward, theme::kText, 18));
    // The calendar's activated signal, sent on Enter or on a double click on a day, accepts the
    // date directly, without OK.
    connect(m_calendar, &QCalendarWidget::activated, this, [this] { closePicker(true); });
    column->addWidget(m_calendar);
    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
    column->addLayout(pickerButtons(page, &cancel, &ok));
    connect(cancel, &QPushButton::clicked, this, [this] { closePicker(false); });
    connect(ok, &QPushButton::clicked, this, [this] { closePicker(true); });
    return page;
}

// Builds the time page: a large, centred time editor above Cancel and OK. Enter on this page is
// handled in keyPressEvent.
QWidget *CreateSheet::buildTimePicker()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("timePicker"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_timeEdit = new QTimeEdit(page);
    m_timeEdit->setObjectName(QStringLiteral("timeEdit"));
    m_timeEdit->setAccessibleName(QStringLiteral("Pick a time"));
    // The user's own format, hours and minutes alone: the default locale is not the user's.
    m_timeEdit->setLocale(QLocale::system());
    m_timeEdit->setDisplayFormat(QLocale::system().timeFormat(QLocale::ShortFormat));
    m_timeEdit->setFont(theme::fontPx(28, QFont::DemiBold));
    m_timeEdit->setAlignment(Qt::AlignCenter);
    m_timeEdit->setMinimumHeight(56);
    column->addWidget(m_timeEdit, 0, Qt::AlignHCenter);
    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
    column->addLayout(pickerButtons(page, &cancel, &ok));
    connect(cancel, &QPushButton::clicked, this, [this] { closePicker(false); });
    connect(ok, &QPushButton::clicked, this, [this] { closePicker(true); });
    return page;
}

// The form and the sheet are held through QPointer because either may be destroyed while the
// coroutine waits. The result is read only when the sheet was accepted and the form still exists,
// and the sheet is released with deleteLater once run has returned.
QCoro::Task<std::optional<SheetResult>> CreateSheet::ask(QWidget *screen, SheetRequest request)
{
    QPointer<CreateSheet> form(new CreateSheet(request));
    QPointer<BottomSheet> sheet(new BottomSheet(screen, form.data(), request.heading));
    // added is emitted only when the first input holds text, and it finishes the sheet with true.
    connect(form.data(), &CreateSheet::added, sheet.data(), [sheet] { sheet->finish(true); });
    const bool accepted = co_await BottomSheet::run(sheet.data());
    std::optional<SheetResult> answer;
    if (accepted && form)
        answer = form->result();
    if (sheet)
        sheet->deleteLater();
    co_return answer;
}

// Input texts are trimmed and listed in hint order. Date and time stay empty until picked with OK,
// and priority and repeat keep their defaults when their drop-downs were not requested.
SheetResult CreateSheet::result() const
{
    SheetResult result;
    for (const QLineEdit *input : m_inputs)
        result.values << input->text().trimmed();
    result.date = m_date;
    result.time = m_time;
    if (m_priority)
        result.priority = m_priority->currentData().toString();
    if (m_repeat)
        result.repeat = m_repeat->currentData().toString();
    return result;
}

// Refuses when there are no inputs or when the first one is blank after trimming, e.g. "   ".
// Otherwise it emits added and leaves closing to whoever listens.
void CreateSheet::add()
{
    if (m_inputs.isEmpty() || m_inputs.first()->text().trimmed().isEmpty())
        return;
    emit added();
}

// The range is recomputed at each opening from the clock's now, so a sheet left open across
// midnight still gets a current range.
void CreateSheet::openDatePicker()
{
    const QDateTime now = appclock::clock().localNow();
    // Example: at 14:00 on 10 March the earliest date is 9 March, and the latest is the date 1,095
    // days after 10 March.
    const QDate earliest = now.addSecs(-kEarliestBackSecs).date();
    const QDate latest = now.addSecs(kLatestAheadSecs).date();
    m_calendar->setDateRange(earliest, latest);
    // The calendar marks days out of range by their background alone; fade their numbers as well (a month
    // page shows at most six weeks).
    QTextCharFormat outOfRange;
    outOfRange.setForeground(theme::white(0.25));
    // A null date clears every date format, so fading left from an earlier opening, whose range
    // may have differed, does not linger.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    for (int day = 1; day <= 42; ++day) {
        m_calendar->setDateTextFormat(earliest.addDays(-day), outOfRange);
        m_calendar->setDateTextFormat(latest.addDays(day), outOfRange);
    }
    // Opens on the date picked before, or on today when none is picked yet; setCurrentPage turns
    // the calendar to that month.
    const QDate shown = m_date.value_or(now.date());
    m_calendar->setSelectedDate(shown);
    m_calendar->setCurrentPage(shown.year(), shown.month());
    showPage(Page::Date, m_calendar);
}

// Starts on the picked time, or on the current hour and minute with seconds dropped, e.g. 09:41:27
// shows as 09:41.
void CreateSheet::openTimePicker()
{
    const QTime now = appclock::clock().localNow().time();
    m_timeEdit->setTime(m_time.value_or(QTime(now.hour(), now.minute())));
    showPage(Page::Time, m_timeEdit);
}

// Does nothing when no picker is open. Otherwise keep stores the picker's value, while cancelling
// leaves the earlier choice; then the labels update and focus returns to the button that opened
// the picker.
void CreateSheet::closePicker(bool keep)
{
    if (m_page == Page::Form)
        return;
    const Page from = m_page;
    if (keep && from == Page::Date)
        m_date = m_calendar->selectedDate();
    if (keep && from == Page::Time)
        m_time = QTime(m_timeEdit->time().hour(), m_timeEdit->time().minute());
    updateLabels();
    // The cast gives both branches the same type. The time button exists only when pickTime was
    // asked, which is also the only way to reach the Time page.
    showPage(Page::Form, from == Page::Date ? static_cast<QWidget *>(m_dateButton) : m_timeButton);
}

void CreateSheet::showPage(Page page, QWidget *focus)
{
    // The new page and its focus first: hiding the page that holds the focus would move it elsewhere.
    m_page = page;
    // pages is indexed by the Page value, so its order must stay Form, Date, Time, as the enum
    // declares.
    QWidget *const pages[] = {m_form, m_datePage, m_timePage};
    QWidget *shown = pages[int(page)];
    shown->show();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    for (QWidget *other : pages) {
        if (other != shown)
            other->hide();
    }
}

// A picked date shows as month/day without year or padding, e.g. 9 March becomes "3/9"; a picked
// time uses the system short format. The accessible description repeats the chosen value and is
// cleared while nothing is chosen.
void CreateSheet::updateLabels()
{
    m_dateButton->setText(m_date ? QStringLiteral("%1/%2").arg(m_date->month()).arg(m_date->day())
                                 : QStringLiteral("Date"));
    m_dateButton->setAccessibleDescription(m_date ? m_dateButton->text() : QString());
    if (m_timeButton) {
        m_timeButton->setText(m_time ? QLocale::system().toString(*m_time, QLocale::ShortFormat)
                                     : QStringLiteral("Time"));
        m_timeButton->setAccessibleDescription(m_time ? m_timeButton->text() : QString());
    }
}

// Escape on either picker cancels it. Return or Enter on the time page accepts the time, while on
// the date page the calendar's activated signal accepts the date. Other keys go to QWidget.
void CreateSheet::keyPressEvent(QKeyEvent *event)
{
    if (m_page != Page::Form && event->key() == Qt::Key_Escape) {
        closePicker(false);
        return;
    }
    if (m_page == Page::Time && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        closePicker(true);
        return;
    }
    QWidget::keyPressEvent(event);
}
