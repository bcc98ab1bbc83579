#pragma once

#include <QPointer>
#include <QWidget>

class ClampedLabel;
class ElidedLabel;
class GalleryScreen;
class QToolButton;
class ZoomView;

// The photos one at a time, over the Photos screen, on black: the name, a heart, share and delete
// above; the image, zoomed and panned at will, swiped (or stepped with the arrows and the side
// buttons) to the previous or next one; its prompt below. It works on the Photos screen's list and
// operations, so both always show the same.
class GalleryViewer : public QWidget {
    Q_OBJECT
public:
    GalleryViewer(GalleryScreen *screen, int index, QWidget *parent = nullptr);

    int index() const { return m_index; }
    // The path of the image shown; empty when there is none.
    QString currentPath() const;
    void showIndex(int index);
    void step(int delta);
    // Takes the viewer off the navigation stack (if it is on top).
    void close();

    ZoomView *view() const { return m_view; }
    ElidedLabel *nameLabel() const { return m_name; }
    ClampedLabel *promptLabel() const { return m_prompt; }
    QToolButton *favoriteButton() const { return m_favorite; }
    QToolButton *shareButton() const { return m_share; }
    QToolButton *deleteButton() const { return m_delete; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    void followList();

    QPointer<GalleryScreen> m_screen;
    int m_index = 0;
    QString m_path; // of the image shown, to find it again when the list changes
    ElidedLabel *m_name;
    QToolButton *m_close;
    QToolButton *m_favorite;
    QToolButton *m_share;
    QToolButton *m_delete;
    QToolButton *m_previous;
    QToolButton *m_next;
    ZoomView *m_view;
    ClampedLabel *m_prompt;
};
