/*
 * A frameless modal dialog that shows a page's alert text, capped in length, with one OK button.
 * It paints its own panel background.
 */
#include "AlertDialog.h"

#include "Theme.h"
#include "ui/Labels.h"
#include "ui/PanelPainter.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A page can write any amount: the dialog shows the start of it.
constexpr qsizetype kShownChars = 4000;
} // namespace

AlertDialog::AlertDialog(const QString &text, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("alertDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The dialog deletes itself once closed, so the pointer open returns is only good until then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setAccessibleName(QStringLiteral("Alert"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(16);
    // Text of 5000 characters shows its first 4000 followed by "…".
    const QString shown = text.size() > kShownChars ? text.left(kShownChars) + QStringLiteral("…") : text;
    auto *label = ui::label(shown, theme::font(11), theme::kText, this);
    label->setObjectName(QStringLiteral("alertText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(280);
    label->setMaximumWidth(520);
    layout->addWidget(label);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

AlertDialog *AlertDialog::open(const QString &text, QWidget *parent)
{
    auto *dialog = new AlertDialog(text, parent);
    // Qualified because this class's static open, taking different arguments, hides QDialog's
    // open.
    dialog->QDialog::open();
    return dialog;
}

void AlertDialog::paintEvent(QPaintEvent *)
{
    // With a translucent, frameless window nothing else draws the background, so the panel is
    // painted here.
    ui::paintPanel(this);
}
