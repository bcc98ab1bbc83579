#pragma once

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <optional>

class LatencyPill;
class QLabel;
class QMenu;
class QToolButton;

// The thin bar over the top of the web shell. Collapsed it is a 14 px strip with a handle; a tap
// expands it to 52 px with the latency, the appliance's name and host, and the menu. It collapses by
// itself after 5 s, unless the menu is open, and on a second tap.
class TopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedHeight = 14;
    static constexpr int kExpandedHeight = 52;
    static constexpr std::chrono::milliseconds kCollapseAfter{5000};
    static constexpr std::chrono::milliseconds kHeightAnimation{180};

    // The menu's actions, in the menu's order.
    enum class MenuAction { Music, Photos, Videos, Assistant, Status, Security, Reload, SwitchServer, Forget };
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
    QMenu *menu() const { return m_menu; }
    // The auto-collapse timer: tests fire it instead of waiting.
    QTimer &collapseTimer() { return m_collapseTimer; }
    LatencyPill *latencyPill() const { return m_pill; }

signals:
    void actionChosen(TopBar::MenuAction action);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenu();
    void animateTo(int height);
    void layoutContent();

    bool m_expanded = false;
    bool m_choosing = false; // a menu entry was chosen: the menu's hiding is not a dismissal
    QTimer m_collapseTimer;
    QVariantAnimation m_height;
    QWidget *m_content;
    LatencyPill *m_pill;
    QLabel *m_name;
    QLabel *m_host;
    QToolButton *m_menuButton;
    QMenu *m_menu;
};
