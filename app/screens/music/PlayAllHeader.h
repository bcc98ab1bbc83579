#pragma once

#include <QWidget>

class MusicState;
class ProgressRing;
class QAction;
class QPushButton;
class QToolButton;

// Above the tracks: "Play All · {n}" over the whole queue, the shuffle switch, the download-all control
// and, while tracks are kept offline, the downloads menu that removes them all.
class PlayAllHeader : public QWidget {
    Q_OBJECT
public:
    explicit PlayAllHeader(QWidget *parent = nullptr);

    void showState(const MusicState &state);

    QPushButton *playAllButton() const { return m_playAll; }
    QToolButton *shuffleButton() const { return m_shuffle; }
    QToolButton *downloadAllButton() const { return m_downloadAll; }
    ProgressRing *downloadAllSpinner() const { return m_spinner; }
    QToolButton *downloadsButton() const { return m_downloads; }
    QAction *removeAllAction() const { return m_removeAll; }

signals:
    void playAllRequested();
    void shuffleRequested(bool all);
    void downloadAllRequested();
    void removeAllRequested(int count);

private:
    QPushButton *m_playAll;
    QToolButton *m_shuffle;
    QToolButton *m_downloadAll;
    ProgressRing *m_spinner;
    QToolButton *m_downloads;
    QAction *m_removeAll;
    bool m_shuffleAll = false;
    int m_offlineCount = 0;
    int m_shownLook = -1; // which picture the download-all control has
};
