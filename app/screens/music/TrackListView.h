#pragma once

#include <QListView>

#include <functional>

class FramePacer;
class TrackDelegate;

// The track list: only the rows in view are drawn, however large the library. A tap on a row plays
// it, a tap on its download control is the control's; from the keyboard Enter plays the current row
// and the context menu (the menu key) holds the row's download action.
class TrackListView : public QListView {
    Q_OBJECT
public:
    explicit TrackListView(QWidget *parent = nullptr);

    void setTrackDelegate(TrackDelegate *delegate);
    // Turns the indeterminate download rings while a download of unknown size runs.
    void setSpinning(bool spinning);
    // What the row's download control does and says; nothing while it downloads.
    using DownloadText = std::function<QString(int row)>;
    void setDownloadText(DownloadText text) { m_downloadText = std::move(text); }

signals:
    void trackTapped(int row);
    void downloadTapped(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    TrackDelegate *m_delegate = nullptr;
    FramePacer *m_pacer;
    double m_angle = 0;
    bool m_spinning = false;
    QPersistentModelIndex m_pressed;
    DownloadText m_downloadText;
};
