/*
 * Shows at most one floating message per screen. show first deletes any message still waiting on
 * the screen. Then it either parks a WaitingSnack while the AppCover is up, or replaces the
 * visible SnackMessage with a new one. Both kinds are direct children of the screen and are found
 * by object name ("snack" or "waitingSnack"), so those names are what lets a newer message remove
 * an older one. A SnackMessage deletes itself after displayMs or when its close button is clicked,
 * and it follows the screen's resizes through an event filter. When the cover goes down, a
 * WaitingSnack calls show again with its own text and time.
 */
#include "Snack.h"

#include "Theme.h"
#include "services/AppCover.h"
#include "ui/Icons.h"
#include "ui/Labels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace {

class SnackMessage : public QWidget {
public:
    SnackMessage(QWidget *screen, const QString &text, int displayMs)
        : QWidget(screen)
    {
        setObjectName(QStringLiteral("snack"));
        setAccessibleName(text);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(18, 10, 8, 10);
        layout->setSpacing(12);

        auto *label = ui::label(text, theme::font(10.5, QFont::Medium), theme::kText, this);
        label->setObjectName(QStringLiteral("snackText"));
        label->setWordWrap(true);
        layout->addWidget(label, 1);

        auto *close = new QToolButton(this);
        close->setIcon(icons::icon(icons::Glyph::Close, theme::kText, 16));
        close->setIconSize(QSize(16, 16));
        close->setToolTip(QStringLiteral("Close"));
        close->setAccessibleName(QStringLiteral("Close"));
        close->setAutoRaise(true);
        close->setStyleSheet(QStringLiteral("QToolButton { color: #F8FAFC; border: none; padding: 4px 8px; }"));
        // The single-shot timer below is bound to this widget, so it does not fire after a click
        // has already removed the message.
        connect(close, &QToolButton::clicked, this, &QObject::deleteLater);
        layout->addWidget(close);

        // The filter only re-places the message on the screen's resizes and returns false, so the
        // screen still gets every event.
        screen->installEventFilter(this);
        QTimer::singleShot(displayMs, this, &QObject::deleteLater);
        place();
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, theme::kPanel);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place()
    {
        QWidget *screen = parentWidget();
        // The width is at most 560 and leaves 16 on each side: on a 400-wide screen 368, on any
        // screen 592 or wider 560.
        const int width = std::min(560, screen->width() - 32);
        // The height follows the wrapped text at that width, and falls back to the size hint when
        // heightForWidth gives no positive answer.
        resize(width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
        // A screen with controls along its bottom edge asks for the message to float above them.
        const QVariant inset = screen->property(snack::kBottomInsetProperty);
        // The message is centred horizontally and the gap below it is the screen's inset property
        // when set, else 24. For example, a screen 800 high, a message 48 high and no inset give y
        // = 728.
        move((screen->width() - width) / 2, screen->height() - height() - (inset.isValid() ? inset.toInt() : 24));
    }
};

// A message asked for while the cover is up: kept by its screen until the cover goes.
class WaitingSnack : public QObject {
public:
    WaitingSnack(QWidget *screen, const QString &text, int displayMs)
        : QObject(screen)
        , m_text(text)
        , m_displayMs(displayMs)
    {
        setObjectName(QStringLiteral("waitingSnack"));
        // The connection is bound to this object, so it ends when the waiting message is deleted.
        connect(&AppCover::instance(), &AppCover::changed, this, [this, screen](bool up) {
            if (up)
                return;
            // Out of the way of show(), which removes the messages waiting on this screen.
            setObjectName(QString());
            // The deletion is deferred, so m_text and m_displayMs still hold while show runs
            // below.
            deleteLater();
            snack::show(screen, m_text, m_displayMs);
        });
    }

private:
    QString m_text;
    int m_displayMs;
};

} // namespace

namespace snack {

void show(QWidget *screen, const QString &text, int displayMs)
{
    // A screen that is gone, or none, shows nothing and leaves nothing waiting.
    if (!screen)
        return;
    // One message at a time, as a new one replaces the old.
    for (QObject *old : screen->findChildren<QObject *>(QStringLiteral("waitingSnack"), Qt::FindDirectChildrenOnly))
        delete old;
    if (AppCover::instance().isUp()) {
        new WaitingSnack(screen, text, displayMs);
        return;
    }
    // Visible messages go through deleteLater and leave on the next turn of the event loop, while
    // the new one is made straight away.
    for (QWidget *old : screen->findChildren<QWidget *>(QStringLiteral("snack"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    new SnackMessage(screen, text, displayMs);
}

} // namespace snack
