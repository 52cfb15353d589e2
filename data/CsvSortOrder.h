// The order of the CSV engine's selection sort, computed from key values read
// once per record instead of once per comparison.
#pragma once

#include <functional>
#include <vector>

namespace csvSort {

// Dense ranks of the records under the keys seen so far: equal ranks tie on every key.
class KeyedRanks {
public:
    explicit KeyedRanks(int count);
    // Per record: 1 when another record has the same rank (its next key will be compared).
    std::vector<char> recordsInTies() const;
    // Splits every tie by the next key; cmp(a, b) is called only for records that tie so far.
    void refine(const std::function<int(int, int)>& cmp, bool descending);
    const std::vector<int>& ranks() const { return m_ranks; }

private:
    std::vector<int> m_ranks;
};

// The arrangement that the selection sort leaves: for i from 0, take the first record of smallest
// rank from position i on and exchange it with the record at i. Result[p] is the original index
// of the record that ends at position p. O(n log n).
std::vector<int> selectionOrder(const std::vector<int>& ranks);

} // namespace csvSort
