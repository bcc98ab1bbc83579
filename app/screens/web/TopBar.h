#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <optional>

class ClockTimer;
class LatencyPill;
class QLabel;
class QMenu;
class QToolButton;
class RecordingIndicator;

// The thin bar over the top of the web shell. Collapsed it is a 14 px strip with a handle; a tap
// expands it to 52 px with the latency, the appliance's name and host, and the menu. It collapses by
// itself after 5 s, unless the menu is open, and on a second tap.
//
// From the keyboard, F10 expands it and opens the menu wherever the focus is in the window (the page
// included); arrows move, Enter chooses, Escape closes the menu and gives the focus back.
class TopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedHeight = 14;
    static constexpr int kExpandedHeight = 52;
    // Collapsed while the microphone records: room for the recording indicator.
    static constexpr int kRecordingHeight = 30;
    static constexpr std::chrono::milliseconds kCollapseAfter{5000};
    static constexpr std::chrono::milliseconds kHeightAnimation{180};
    // The key for the menu: the usual one for a window's menu, and one a page cannot take for itself.
    static constexpr QKeyCombination kMenuKey{Qt::Key_F10};

    // The menu's actions, in the menu's order.
    enum class MenuAction {
        Music,
        Photos,
        Videos,
        Assistant,
        Status,
        Security,
        Microphone,
        Reload,
        SwitchServer,
        Forget
    };
    Q_ENUM(MenuAction)

    TopBar(const QString &name, const QString &host, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void expand();
    void collapse();
    void setLatency(std::optional<int> latencyMs);
    // What the centre shows: the name over the host, as plain text.
    void setCentre(const QString &name, const QString &host);

    // The companion screens' entries stay disabled until their screens exist.
    void setActionEnabled(MenuAction action, bool enabled);

    // Opens the menu under its button (it does not wait).
    void openMenu();
    // Expands the bar and opens the menu with its first enabled entry current, as the menu key does.
    void openMenuFromKeyboard();
    QMenu *menu() const { return m_menu; }
    LatencyPill *latencyPill() const { return m_pill; }
    RecordingIndicator *recordingIndicator() const { return m_recording; }

signals:
    void actionChosen(TopBar::MenuAction action);
    // The bar's height changed (expanding, collapsing, or making room for the recording indicator).
    void heightChanged(int height);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenu();
    // Puts the focus back where it was when the menu opened.
    void returnFocus();
    void animateTo(int height);
    void layoutContent();
    int collapsedHeight() const;

    bool m_expanded = false;
    bool m_choosing = false; // a menu entry was chosen: the menu's hiding is not a dismissal
    ClockTimer *m_collapseTimer;
    QPointer<QWidget> m_focusBefore; // where the focus was when the menu opened
    QVariantAnimation m_height;
    QWidget *m_content;
    LatencyPill *m_pill;
    QLabel *m_name;
    QLabel *m_host;
    QToolButton *m_menuButton;
    RecordingIndicator *m_recording;
    QMenu *m_menu;
};
