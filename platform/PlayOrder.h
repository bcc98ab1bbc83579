#pragma once

#include <QList>

#include <optional>

namespace platform {

// The order a playlist's items are played in: the playlist's own, or a shuffled one that starts at the
// item that was current when it was made. Items are playlist indices; repeat is off, so there is
// nothing before the first or after the last.
class PlayOrder {
public:
    // An order of `count` items at `current` (clamped to the list); nothing current when count is 0.
    void reset(int count, int current, bool shuffled);
    // Keeps the current item: on, a new shuffled order that starts at it; off, the playlist's order.
    void setShuffled(bool on);
    bool shuffled() const { return m_shuffled; }

    std::optional<int> current() const;
    std::optional<int> next() const;
    std::optional<int> previous() const;
    // One step along the order; false (nothing moves) at its end or start.
    bool stepForward();
    bool stepBack();
    // Makes `item` current; a shuffled order starts anew at it, so the rest of the tour still plays
    // every other item once. False when the item is not in the playlist.
    bool jumpTo(int item);

    int count() const { return int(m_items.size()); }
    // The items in play order (tests, diagnostics).
    const QList<int> &items() const { return m_items; }

private:
    void build(int startItem);

    QList<int> m_items;
    int m_at = 0;
    bool m_shuffled = false;
};

} // namespace platform
