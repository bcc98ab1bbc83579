#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class ClockTimer;

// How many notifications a page may raise: a burst of kBurst at once, then one per kRefill (a token
// bucket on the program's clock). The rest are dropped; one log line per burst says how many, once
// the page has been quiet for kRefill (or when the limit goes with its screen).
class PageNoticeLimit : public QObject {
    Q_OBJECT
public:
    static constexpr int kBurst = 5;
    static constexpr std::chrono::milliseconds kRefill{1000};

    explicit PageNoticeLimit(QObject *parent = nullptr);
    ~PageNoticeLimit() override;

    // Takes one notification's token: true when it may be shown, false when it is dropped.
    bool take();

    // Dropped since the last log line.
    int droppedUnreported() const { return m_dropped; }

private:
    void refill();
    void report();

    int m_tokens = kBurst;
    std::chrono::milliseconds m_refilledAt;
    int m_dropped = 0;
    // Restarted by each drop: fires once the burst is over.
    std::unique_ptr<ClockTimer> m_quiet;
};
