#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class QLabel;

// A panel that rises from the bottom of a screen, over a dim scrim that covers the rest of it. It is a
// child of the screen, never a window of its own, so whatever covers the window (the app lock's cover)
// covers it too. The panel holds an optional heading and the content widget it is given, takes its
// height from them, and is as wide as the screen up to kMaxWidthPx, centred.
//
// It closes, answering "dismissed", on a press on the scrim, a drag down on the panel past
// kDragClosePx (a shorter drag springs back) and Escape; the content answers with finish(true). While
// it is open the keyboard stays on the panel: its first control takes the focus, Tab cycles through
// its controls, and the control that had the focus before gets it back when it closes.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidthPx = 640;
    static constexpr int kDragClosePx = 80;

    // host is the screen it rises over and owns it; the sheet owns content. The heading is drawn over
    // the content when not empty and names the panel for assistive tools either way.
    BottomSheet(QWidget *host, QWidget *content, const QString &heading = QString());
    ~BottomSheet() override;

    void open();
    // Closes the sheet and emits closed(accepted); nothing when it is not open.
    void finish(bool accepted);
    bool isOpen() const { return m_open; }

    // The rounded panel (content's parent), for tests and for grabbing.
    QWidget *panel() const;
    QWidget *content() const { return m_content; }

    // Opens sheet and answers how it closed. When the sheet is destroyed while open (its host went away)
    // it never resumes, so no caller wakes into a screen that is gone. The caller still owns the sheet.
    static QCoro::Task<bool> run(BottomSheet *sheet);

signals:
    void closed(bool accepted);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Tab from a control on the panel reaches here on its way up: it cycles within the panel.
    bool focusNextPrevChild(bool next) override;

private:
    void relayout();
    bool panelMouse(QEvent *event);
    void keepFocusInside(QWidget *now);
    QList<QWidget *> focusChain() const;
    void focusFirst();

    QPointer<QWidget> m_host;
    QWidget *m_panel;
    QWidget *m_content;
    QPointer<QWidget> m_returnFocus;
    QMetaObject::Connection m_focusWatch;
    bool m_open = false;
    bool m_dragging = false;
    double m_dragStartY = 0;
    int m_dragOffset = 0;
};
