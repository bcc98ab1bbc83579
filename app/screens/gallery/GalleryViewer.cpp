/*
 * Shows one image of the Photos screen's list at a time on black: name, favourite, share and
 * delete above, the zoomable image between previous and next buttons, and the prompt below. The
 * index into GalleryScreen's paging list and the shown image's path are the shared state.
 * showIndex clamps the index and reloads the ZoomView only when the path changes. redraw then
 * refreshes every label, icon and accessible text from the list entry. When the list changes,
 * followList looks the path up again so the same image stays shown, and clicks, swipes and
 * Left/Right keys all end in step.
 */
#include "GalleryViewer.h"

#include "GalleryScreen.h"
#include "Theme.h"
#include "ZoomView.h"
#include "ui/ClampedLabel.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Labels.h"
#include "ui/Navigator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kHeart = QColor::fromRgba(0xFFFF4081);

// Builds one 24-pixel icon button in the text colour with a strong focus policy, so it takes focus
// from both Tab and a click and can join the tab chain set up in the constructor.
QToolButton *control(icons::Glyph glyph, const QString &label, const char *name, QWidget *parent)
{
    QToolButton *button = icons::button(glyph, theme::kText, 24, label, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// Builds the three rows and wires the buttons and list signals, then shows the image at index.
// Because showIndex clamps, an index out of range or an empty list is accepted.
GalleryViewer::GalleryViewer(GalleryScreen *screen, int index, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
{
    setObjectName(QStringLiteral("galleryViewer"));
    setAccessibleName(QStringLiteral("Photo"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 12);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    m_close = control(icons::Glyph::Close, QStringLiteral("Close"), "close", this);
    connect(m_close, &QToolButton::clicked, this, &GalleryViewer::close);
    // The navigator focuses the page it shows: the keyboard (and a screen reader) starts on Close, not on
    // the nameless page.
    setFocusProxy(m_close);
    top->addWidget(m_close);
    m_name = new ElidedLabel(QString(), this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setFont(theme::fontPx(16, QFont::DemiBold));
    ui::setTextColour(m_name, theme::kText);
    top->addWidget(m_name, 1);
    m_favorite = control(icons::Glyph::HeartOutline, QStringLiteral("Favorite"), "favorite", this);
    m_share = control(icons::Glyph::Share, QStringLiteral("Share"), "share", this);
    m_delete = control(icons::Glyph::Delete, QStringLiteral("Delete"), "delete", this);
    for (QToolButton *button : {m_favorite, m_share, m_delete})
        top->addWidget(button);
    column->addLayout(top);

    auto *middle = new QHBoxLayout;
    m_previous = control(icons::Glyph::ChevronLeft, QStringLiteral("Previous image"), "previous", this);
    m_next = control(icons::Glyph::ChevronRight, QStringLiteral("Next image"), "next", this);
    m_view = new ZoomView(this);
    // The image takes the room; the prompt keeps to its lines (it took all the height below a thin strip).
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_view->setObjectName(QStringLiteral("view"));
    // Aligned, the side buttons do not cap the row's height at theirs.
    middle->addWidget(m_previous, 0, Qt::AlignVCenter);
    middle->addWidget(m_view, 1);
    middle->addWidget(m_next, 0, Qt::AlignVCenter);
    column->addLayout(middle, 1);

    // At most 3 lines of prompt are shown. The Maximum vertical policy lets the prompt shrink to
    // its text, so the image row, with stretch 1, takes the rest of the height.
    m_prompt = new ClampedLabel(3, this);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_prompt->setFont(theme::fontPx(14));
    ui::setTextColour(m_prompt, theme::white(0.8));
    m_prompt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_prompt->setContentsMargins(16, 0, 16, 0);
    m_prompt->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_prompt);

    // The tab chain follows the on-screen order from Close along the top row, then Previous, the
    // image and Next.
    setTabOrder(m_close, m_favorite);
    setTabOrder(m_favorite, m_share);
    setTabOrder(m_share, m_delete);
    setTabOrder(m_delete, m_previous);
    setTabOrder(m_previous, m_view);
    setTabOrder(m_view, m_next);
    // The filter is on the six buttons only, not on the view: the view pans with the arrows when
    // zoomed and leaves them unhandled otherwise, so they reach keyPressEvent here.
    for (QToolButton *button : {m_close, m_favorite, m_share, m_delete, m_previous, m_next})
        button->installEventFilter(this);

    connect(m_previous, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { step(1); });
    connect(m_view, &ZoomView::swiped, this, &GalleryViewer::step);
    // Every action needs a live screen (m_screen is a QPointer, null once the screen is gone) and
    // a shown image. With an empty list the path is empty, so these clicks do nothing.
    connect(m_favorite, &QToolButton::clicked, this, [this] {
        if (m_screen && !m_path.isEmpty())
            m_screen->toggleFavorite(m_path);
    });
    connect(m_share, &QToolButton::clicked, this, [this] {
        if (m_screen && !m_path.isEmpty())
            m_screen->share(m_path);
    });
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (m_screen && !m_path.isEmpty())
            m_screen->remove(m_path);
    });
    // Only a change to the image on show redraws, for example its favourite mark; changes to other
    // images are ignored.
    connect(screen, &GalleryScreen::imageChanged, this, [this](const QString &path) {
        if (path == m_path)
            redraw();
    });
    connect(screen, &GalleryScreen::imagesChanged, this, &GalleryViewer::followList);
    showIndex(index);
}

QString GalleryViewer::currentPath() const
{
    return m_path;
}

// Clamps into the list: with 5 images, showIndex(7) shows index 4 and showIndex(-1) shows index 0,
// and an empty list gives index 0 and an empty path. setImage resets zoom and pan, so it is called
// only when the path changes or no image was ever set; showing the same image again keeps its
// zoom.
void GalleryViewer::showIndex(int index)
{
    const qsizetype count = m_screen ? m_screen->paging().images().size() : 0;
    m_index = count == 0 ? 0 : std::clamp(index, 0, int(count) - 1);
    const QString path = count == 0 ? QString() : m_screen->paging().images().at(m_index).path;
    const bool changed = path != m_path || !m_view->image();
    m_path = path;
    if (changed && m_screen && count > 0)
        m_view->setImage(m_screen->server(), m_screen->paging().images().at(m_index).url);
    redraw();
}

// There is no wrap: stepping past either end is clamped by showIndex and just redraws the same
// image.
void GalleryViewer::step(int delta)
{
    showIndex(m_index + delta);
}

void GalleryViewer::followList()
{
    if (!m_screen)
        return;
    // The image shown keeps its place when images come or go before it.
    const qsizetype at = m_screen->paging().indexOf(m_path);
    showIndex(at >= 0 ? int(at) : m_index);
}

void GalleryViewer::redraw()
{
    // With no images everything but Close and the black background is hidden, so the viewer can
    // still be left.
    const qsizetype count = m_screen ? m_screen->paging().images().size() : 0;
    const bool any = count > 0;
    for (QWidget *part :
         std::initializer_list<QWidget *>{m_name, m_favorite, m_share, m_delete, m_view, m_previous, m_next})
        part->setVisible(any);
    if (!any) {
        m_prompt->hide();
        return;
    }
    const GalleryImage &image = m_screen->paging().images().at(m_index);
    m_name->setFullText(image.name);
    m_favorite->setIcon(image.favorite ? icons::icon(icons::Glyph::Heart, kHeart, 24)
                                       : icons::icon(icons::Glyph::HeartOutline, theme::kText, 24));
    m_favorite->setAccessibleDescription(image.favorite ? QStringLiteral("Marked as favourite")
                                                        : QStringLiteral("Not a favourite"));
    // Example: index 0 of 3 disables Previous, and index 2 of 3 disables Next; a single image
    // disables both.
    m_previous->setEnabled(m_index > 0);
    m_next->setEnabled(m_index + 1 < count);
    m_prompt->setFullText(image.prompt);
    m_prompt->setVisible(!image.prompt.isEmpty());
    m_view->setAccessibleName(image.name);
    // The position is 1-based, so the third of ten reads "Image 3 of 10", followed by the prompt
    // when there is one.
    QString about = QStringLiteral("Image %1 of %2").arg(m_index + 1).arg(count);
    if (!image.prompt.isEmpty())
        about += QStringLiteral(". ") + image.prompt;
    m_view->setAccessibleDescription(about);
}

void GalleryViewer::close()
{
    // Pops only when the parent is a Navigator whose top page is this viewer, so Close or Escape
    // does nothing while another page is on top.
    auto *navigator = qobject_cast<Navigator *>(parentWidget());
    if (navigator && navigator->top() == this)
        navigator->pop();
}

void GalleryViewer::paintEvent(QPaintEvent *)
{
    // Fills the whole viewer black behind its child widgets.
    QPainter(this).fillRect(rect(), Qt::black);
}

// Reached directly or when a child without the filter, such as the view at fitted size, leaves a
// key unhandled. Keys other than these three go to the base class.
void GalleryViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Left: step(-1); return;
    case Qt::Key_Right: step(1); return;
    default: QWidget::keyPressEvent(event);
    }
}

bool GalleryViewer::eventFilter(QObject *watched, QEvent *event)
{
    // A button takes Left and Right to move the focus; here they step through the images, wherever the
    // keyboard is.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            step(key == Qt::Key_Left ? -1 : 1);
            // Returning true keeps the button from seeing the key; every other event passes on
            // unchanged.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Focus moves to Close only when it is not already inside the viewer, so a viewer shown again
// keeps the control the user was on.
void GalleryViewer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!isAncestorOf(focusWidget()))
        m_close->setFocus(Qt::OtherFocusReason);
}
