/*
 * Computes where a selection sort by several keys would leave the records, without moving any of
 * them. Each refine call, from the most significant key down, splits the ties left in m_ranks, and
 * recordsInTies tells beforehand which records the next key must still decide. The final ranks go
 * to selectionOrder, which replays the exchanges on a tree of minima.
 */
#include "data/CsvSortOrder.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace csvSort {

KeyedRanks::KeyedRanks(int count) : m_ranks(static_cast<size_t>(std::max(count, 0)), 0) {}

std::vector<char> KeyedRanks::recordsInTies() const {
    std::vector<int> size(m_ranks.size() + 1, 0);
    for (int r : m_ranks)
        ++size[static_cast<size_t>(r)];
    std::vector<char> out(m_ranks.size());
    for (size_t i = 0; i < m_ranks.size(); ++i)
        out[i] = size[static_cast<size_t>(m_ranks[i])] > 1 ? 1 : 0;
    return out;
}

// With ranks 0,0,0 and keys 5,3,5 the ascending result is 1,0,1.
void KeyedRanks::refine(const std::function<int(int, int)>& cmp, bool descending) {
    std::vector<int> idx(m_ranks.size());
    std::iota(idx.begin(), idx.end(), 0);
    auto ordered = [&](int a, int b) {
        // Swapping the arguments reverses this key only; records split by earlier keys keep their
        // order.
        const int c = descending ? cmp(b, a) : cmp(a, b);
        return c;
    };
    std::sort(idx.begin(), idx.end(), [&](int a, int b) {
        const int ra = m_ranks[static_cast<size_t>(a)], rb = m_ranks[static_cast<size_t>(b)];
        if (ra != rb) return ra < rb;
        return a != b && ordered(a, b) < 0;
    });
    std::vector<int> next(m_ranks.size());
    int rank = -1;
    for (size_t i = 0; i < idx.size(); ++i) {
        const int cur = idx[i];
        if (i == 0 || m_ranks[static_cast<size_t>(idx[i - 1])] != m_ranks[static_cast<size_t>(cur)] ||
            ordered(idx[i - 1], cur) != 0)
            ++rank;
        next[static_cast<size_t>(cur)] = rank;
    }
    // Replaced only now, because the loop above still compares the old ranks.
    m_ranks = std::move(next);
}

// The exchanges are not stable: ranks 1,1,0 give 2,1,0, where a stable sort would give 2,0,1.
std::vector<int> selectionOrder(const std::vector<int>& ranks) {
    const size_t n = ranks.size();
    std::vector<int> at(n);
    std::iota(at.begin(), at.end(), 0);
    if (n < 2) return at;
    size_t size = 1;
    while (size < n)
        size <<= 1;
    // key of each position; positions already settled hold INT_MAX. A node holds the position
    // of the smallest key below it, the leftmost among equal keys.
    std::vector<int> key(size, INT_MAX);
    for (size_t p = 0; p < n; ++p)
        key[p] = ranks[p];
    std::vector<int> best(2 * size);
    for (size_t p = 0; p < size; ++p)
        best[size + p] = static_cast<int>(p);
    auto better = [&](int a, int b) {
        const int ka = key[static_cast<size_t>(a)], kb = key[static_cast<size_t>(b)];
        return (ka < kb || (ka == kb && a < b)) ? a : b;
    };
    for (size_t v = size - 1; v >= 1; --v)
        best[v] = better(best[2 * v], best[2 * v + 1]);
    auto update = [&](size_t p) {
        for (size_t v = (p + size) / 2; v >= 1; v /= 2)
            best[v] = better(best[2 * v], best[2 * v + 1]);
    };
    for (size_t i = 0; i < n; ++i) {
        const size_t m = static_cast<size_t>(best[1]);
        std::swap(at[i], at[m]);
        // This order also settles position i when m equals i. Both keys are final before the
        // updates, so the second one corrects the ancestors they share.
        key[m] = key[i];
        key[i] = INT_MAX;
        update(m);
        update(i);
    }
    return at;
}

} // namespace csvSort
