/*
 * Lays out a titled column of diagnostic rows, each with an icon, a fixed-width label and a
 * wrapping value, followed by the test-notification button, whose click is forwarded as
 * testNotificationRequested. Every setter goes through setRow, which shows the row and touches the
 * value text and the icon only when they change. The version and push rows start hidden and hide
 * again when they are given no value.
 */
#include "DiagnosticsPanel.h"

#include "StatusLook.h"
#include "Theme.h"
#include "ui/Icons.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Giving every row's label one width lines the values up in a column.
constexpr int kLabelWidth = 110;
}

DiagnosticsPanel::DiagnosticsPanel(QWidget *parent)
    : GlassPanel(parent)
{
    setObjectName(QStringLiteral("diagnosticsPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(8);
    column->addWidget(statuslook::sectionTitle(QStringLiteral("DIAGNOSTICS"), this));
    m_version = addRow(QStringLiteral("App version"));
    m_connection = addRow(QStringLiteral("Connection"));
    m_live = addRow(QStringLiteral("Live events"));
    m_push = addRow(QStringLiteral("Remote push"));
    // Hidden until their setters receive a version or a push state.
    m_version.row->hide();
    m_push.row->hide();

    m_test = new QPushButton(QStringLiteral("Send test notification"), this);
    m_test->setObjectName(QStringLiteral("testNotification"));
    m_test->setAccessibleName(QStringLiteral("Send test notification"));
    m_test->setIcon(icons::icon(icons::Glyph::Bell, theme::kAccent, 18));
    m_test->setCursor(Qt::PointingHandCursor);
    m_test->setFocusPolicy(Qt::StrongFocus);
    m_test->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: #38BDF8; border: 1px solid transparent; border-radius: 14px;"
        " padding: 6px 10px; font-weight: 600; text-align: left; }"
        " QPushButton:hover { background: rgba(56,189,248,0.12); }"
        " QPushButton:focus { border: 1px solid #38BDF8; }"));
    connect(m_test, &QPushButton::clicked, this, &DiagnosticsPanel::testNotificationRequested);
    column->addSpacing(4);
    column->addWidget(m_test, 0, Qt::AlignLeft);
}

// Appends to layout(), the column the constructor creates first, so rows follow the title in the
// order they are added.
DiagnosticsPanel::Row DiagnosticsPanel::addRow(const QString &label)
{
    Row row{new QWidget(this), nullptr, nullptr};
    row.row->setObjectName(QStringLiteral("diagnostic"));
    auto *line = new QHBoxLayout(row.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    row.icon = new QLabel(row.row);
    row.icon->setFixedSize(18, 18);
    line->addWidget(row.icon);
    QLabel *name = ui::label(label, theme::fontPx(13), theme::kText, row.row);
    name->setFixedWidth(kLabelWidth);
    line->addWidget(name);
    row.value = ui::label(QString(), theme::fontPx(12), theme::white(0.6), row.row);
    row.value->setObjectName(QStringLiteral("diagnosticValue"));
    row.value->setWordWrap(true);
    line->addWidget(row.value, 1);
    layout()->addWidget(row.row);
    return row;
}

void DiagnosticsPanel::setRow(Row &row, const QString &value, bool good)
{
    row.row->show();
    if (row.value->text() != value)
        row.value->setText(value);
    const QString sign = good ? QStringLiteral("good") : QStringLiteral("needs attention");
    // The icon's accessible name doubles as the remembered sign, so the pixmap is rebuilt only
    // when good flips.
    if (row.icon->accessibleName() == sign)
        return;
    row.icon->setAccessibleName(sign);
    row.icon->setPixmap(icons::pixmap(good ? icons::Glyph::CheckCircle : icons::Glyph::Info,
                                      good ? statuslook::kGreen : statuslook::kOrange, 18, devicePixelRatioF()));
}

void DiagnosticsPanel::setVersion(const std::optional<QString> &version)
{
    if (version)
        setRow(m_version, *version, true);
    else
        m_version.row->hide();
}

void DiagnosticsPanel::setConnection(const QString &text)
{
    // The connection row is always marked good; only its text varies.
    setRow(m_connection, text, true);
}

void DiagnosticsPanel::setLiveEvents(bool connected)
{
    // Live events are marked good exactly when connected.
    setRow(m_live, connected ? QStringLiteral("connected") : QStringLiteral("not connected"), connected);
}

void DiagnosticsPanel::setPush(const std::optional<std::pair<QString, bool>> &push)
{
    if (push)
        setRow(m_push, push->first, push->second);
    else
        m_push.row->hide();
}
