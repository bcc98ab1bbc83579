/*
 * A frameless, translucent, window-modal dialog with a title, wrapped text and a row with a cancel
 * button and a confirm button, painted as a panel by ui::paintPanel. ask and choose are
 * coroutines. Each creates a dialog, opens it without blocking, awaits QDialog::finished and then
 * schedules its deletion. Confirm accepts; cancel ends with kDeclined. choose can therefore tell a
 * refusal from any other result, which yields no answer.
 */
#include "ConfirmDialog.h"

#include "Theme.h"
#include "ui/Labels.h"
#include "ui/PanelPainter.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmDialog::ConfirmDialog(const QString &title, const QString &text, const QString &confirmText,
                             const QColor &confirmColour, QWidget *parent, const QString &cancelText)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("confirmDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Window modality blocks input to the parent's window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setAccessibleName(title);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(12);
    auto *heading = ui::label(title, theme::font(14, QFont::DemiBold), theme::kText, this);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    layout->addWidget(heading);
    auto *body = ui::label(text, theme::font(11), theme::white(0.75), this);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    // The width bounds make long text wrap within 320 to 460 pixels instead of stretching the
    // dialog.
    body->setMinimumWidth(320);
    body->setMaximumWidth(460);
    layout->addWidget(body);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(cancelText, this);
    cancel->setAccessibleName(cancelText);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: rgba(248,250,252,0.8);"
                                         " border: none; padding: 8px 14px; }"));
    // done(kDeclined) rather than reject(), so choose can tell the cancel button apart from other
    // endings.
    connect(cancel, &QPushButton::clicked, this, [this] { done(kDeclined); });
    buttons->addWidget(cancel);
    auto *confirm = new QPushButton(confirmText, this);
    confirm->setAccessibleName(confirmText);
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #F8FAFC; border: none;"
                                          " border-radius: 16px; min-height: 16px; padding: 8px 18px;"
                                          " font-weight: 600; }")
                               .arg(confirmColour.name()));
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
}

QCoro::Task<bool> ConfirmDialog::ask(QWidget *parent, QString title, QString text, QString confirmText,
                                     QColor confirmColour)
{
    // The QPointer becomes null if the dialog is destroyed during the wait, for instance together
    // with its parent.
    QPointer dialog(new ConfirmDialog(title, text, confirmText, confirmColour, parent));
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    // A dialog that is gone by the time the wait ends counts as not confirmed.
    const bool confirmed = dialog && result == QDialog::Accepted;
    if (dialog)
        dialog->deleteLater();
    co_return confirmed;
}

QCoro::Task<std::optional<bool>> ConfirmDialog::choose(QWidget *parent, QString title, QString text,
                                                       QString confirmText, QColor confirmColour, QString cancelText)
{
    QPointer dialog(new ConfirmDialog(title, text, confirmText, confirmColour, parent, cancelText));
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<bool> answer;
    // Accepted gives true, kDeclined gives false, and any other result or a destroyed dialog
    // leaves the answer empty.
    if (dialog && result == QDialog::Accepted)
        answer = true;
    else if (dialog && result == kDeclined)
        answer = false;
    if (dialog)
        dialog->deleteLater();
    co_return answer;
}

void ConfirmDialog::paintEvent(QPaintEvent *)
{
    // The panel is painted before the child widgets draw over it.
    ui::paintPanel(this);
}
