#pragma once

#include "ui/AppBackground.h"

#include <optional>

class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;

// The frame every companion screen shares: the app's backdrop, a header (a back control that takes the
// screen off the navigation stack, the title, an optional count, a slot at the right end) and a body
// that is either working (a progress ring), a centred message, or the screen's content in a scrolling
// column. Escape goes back, as the back control does.
class CompanionFrame : public AppBackground {
    Q_OBJECT
public:
    enum class Body { Busy, Message, Content };

    explicit CompanionFrame(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // A small line under the title (plain text); none when empty.
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;
    // "(n)" beside the title; nothing when there is no count.
    void setCount(std::optional<int> count);
    // A control or text at the right end of the header (a refresh, "up 3d"); the frame owns it.
    void setHeaderEnd(QWidget *widget);
    // The scrolling column's widget; the frame owns it.
    void setContent(QWidget *content);
    // Content that scrolls by itself (tabs over pages of their own), in place of the scrolling column.
    void setFixedContent(QWidget *content);
    // A vertical scroll area in the frame's look (transparent, a thin light bar), for such content.
    static QScrollArea *newScrollArea(QWidget *parent);

    void showBusy();
    // Plain text, centred.
    void showMessage(const QString &text);
    void showContent();
    Body body() const;
    QString message() const;

public slots:
    // Takes this screen off the navigation stack.
    void goBack();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The keyboard starts on the back control: Tab leads through the screen, Escape leaves it.
    void showEvent(QShowEvent *event) override;

private:
    void keepFocusFromScreensBelow(QWidget *now);
    void nameContent(const QString &title);

    QToolButton *m_back;
    ElidedLabel *m_title;
    ElidedLabel *m_subtitle;
    QLabel *m_count;
    QHBoxLayout *m_headerEnd;
    QStackedWidget *m_body;
    QLabel *m_message;
    QScrollArea *m_scroll;
    QWidget *m_contentPage;
};
