#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>

// The screen stack. Only the top screen is visible; a new screen fades in over 500 ms by fading a
// black cover out above it (the backdrop is black, so it reads as the screen's own fade and also
// works over native child windows). Removed screens are deleted once their transition ends.
class Navigator : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFadeDuration{500};

    explicit Navigator(QWidget *parent = nullptr);

    void push(QWidget *screen);
    // Replaces the top screen (the splash leaves this way).
    void replaceTop(QWidget *screen);
    // Replaces the whole stack.
    void replaceAll(QWidget *screen);
    void pop();

    QWidget *top() const;
    int depth() const { return int(m_stack.size()); }
    bool transitionRunning() const;

signals:
    void topChanged(QWidget *screen);
    void transitionFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void present(QWidget *screen, QList<QPointer<QWidget>> leaving);
    void finishTransition();

    QList<QPointer<QWidget>> m_stack;
    QList<QPointer<QWidget>> m_leaving;
    class FadeCover *m_cover;
    QVariantAnimation m_fade;
};
