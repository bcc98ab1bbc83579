/*
 * Keeps a play order over playlist indices and a cursor (m_at) into it. reset, setShuffled and
 * shuffled jumps rebuild the list through build, which fills it with 0..count-1 and, when
 * shuffled, puts the start item first and shuffles the rest; the step methods move m_at along the
 * list.
 */
#include "PlayOrder.h"

#include <QRandomGenerator>

#include <algorithm>
#include <numeric>

namespace platform {

void PlayOrder::reset(int count, int current, bool shuffled)
{
    m_shuffled = shuffled;
    // A negative count is treated as 0, and the start is clamped into the list, so count 5 with
    // current 9 starts at item 4, while count 0 passes 0, which build ignores.
    m_items.resize(std::max(count, 0));
    build(std::clamp(current, 0, std::max(count - 1, 0)));
}

void PlayOrder::setShuffled(bool on)
{
    if (on == m_shuffled)
        return;
    m_shuffled = on;
    // An empty order has no current item, so there is nothing to rebuild.
    if (const std::optional<int> item = current())
        build(*item);
}

std::optional<int> PlayOrder::current() const
{
    if (m_items.isEmpty())
        return std::nullopt;
    return m_items.at(m_at);
}

std::optional<int> PlayOrder::next() const
{
    if (m_at + 1 >= m_items.size())
        return std::nullopt;
    return m_items.at(m_at + 1);
}

std::optional<int> PlayOrder::previous() const
{
    if (m_items.isEmpty() || m_at == 0)
        return std::nullopt;
    return m_items.at(m_at - 1);
}

bool PlayOrder::stepForward()
{
    if (!next())
        return false;
    ++m_at;
    return true;
}

bool PlayOrder::stepBack()
{
    if (!previous())
        return false;
    --m_at;
    return true;
}

bool PlayOrder::jumpTo(int item)
{
    if (item < 0 || item >= m_items.size())
        return false;
    if (m_shuffled)
        build(item);
    else
        m_at = item;
    return true;
}

void PlayOrder::build(int startItem)
{
    std::iota(m_items.begin(), m_items.end(), 0);
    if (m_items.isEmpty()) {
        m_at = 0;
        return;
    }
    if (!m_shuffled) {
        m_at = startItem;
        return;
    }
    // The start item first, the others after it in a uniformly random order (Fisher–Yates).
    std::swap(m_items[0], m_items[startItem]);
    QRandomGenerator *random = QRandomGenerator::global();
    // Stopping at i > 1 leaves position 0 fixed, and bounded(i) gives 0..i-1, so the swap partner
    // is in 1..i. For example, 5 items starting at 3 become [3,1,2,0,4] and then only positions 1
    // to 4 are shuffled.
    for (qsizetype i = m_items.size() - 1; i > 1; --i)
        std::swap(m_items[i], m_items[1 + qsizetype(random->bounded(quint32(i)))]);
    m_at = 0;
}

} // namespace platform
