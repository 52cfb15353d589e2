// The engine's Sort against a plain, literal selection sort made of
// CompareRecords and ExchangeRecords: the same order, ties included.
#include "tests/data/CsvTestUtil.h"

#include "data/CsvSortOrder.h"

#include <gtest/gtest.h>
#include <random>

using namespace csvtest;

namespace {

// The selection sort exactly as the engine describes it: n(n-1)/2 record comparisons.
void literalSelectionSort(TCsvFile& e, const std::vector<int>& keys) {
    const int n = e.RecordCount();
    for (int i = 0; i < n; ++i) {
        int m = i;
        for (int j = i + 1; j < n; ++j) {
            int c = 0;
            for (int key : keys) {
                // Keys number the columns from 1 and carry the direction in their sign, so key -2
                // means column index 1, descending.
                const int col = std::abs(key) - 1;
                // A descending key swaps the two arguments instead of negating the result. Either
                // way c > 0 means that record j belongs before record m.
                c = key > 0 ? e.CompareRecords(col, m, j) : e.CompareRecords(col, j, m);
                // The first key that tells the two records apart decides; later keys count only
                // while c is still 0.
                if (c != 0) break;
            }
            // The comparison is strict, so among equal records the one found first stays chosen.
            if (c > 0) m = j;
        }
        // This exchange can carry a record past its equals, so the sort is not stable and ties end
        // in an order of their own, which the fast sort has to reproduce.
        e.ExchangeRecords(i, m);
    }
}

// Runs the same selection sort on plain ranks and returns, for each final position, the index the
// element started from. Ranks {1, 1, 0} give {2, 1, 0}: the first step swaps positions 0 and 2,
// which puts the first 1 behind the second. A stable sort would give {2, 0, 1}.
std::vector<int> literalOrder(const std::vector<int>& ranks) {
    std::vector<int> at(ranks.size()), key = ranks;
    for (size_t i = 0; i < at.size(); ++i)
        at[i] = static_cast<int>(i);
    for (size_t i = 0; i < at.size(); ++i) {
        size_t m = i;
        for (size_t j = i + 1; j < at.size(); ++j)
            if (key[m] > key[j]) m = j;
        // Both vectors are swapped together, so that key[x] stays the rank of the element at[x].
        std::swap(at[i], at[m]);
        std::swap(key[i], key[m]);
    }
    return at;
}

TEST(CsvSortOrder, SelectionOrderMatchesTheLiteralSort) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        // Sizes run from 0 to 39, so empty and single-element inputs are covered too.
        const int n = static_cast<int>(rng() % 40);
        // With 1 to 5 distinct ranks ties are frequent; at 1 all ranks are equal and the order
        // must stay as it was.
        const int distinct = 1 + static_cast<int>(rng() % 5);
        std::vector<int> ranks(static_cast<size_t>(n));
        for (int& r : ranks)
            r = static_cast<int>(rng() % static_cast<unsigned>(distinct));
        ASSERT_EQ(csvSort::selectionOrder(ranks), literalOrder(ranks)) << "round " << round;
    }
}

// Random small tables with few distinct values per column, so that ties are everywhere.
std::string randomTable(std::mt19937& rng, int rows) {
    static const char* const texts[] = {"a",
                                        "A",
                                        "b",
                                        "B",
                                        "か",
                                        "カ",
                                        "が",
                                        "亜",
                                        "ｶ",
                                        "2000/04/15 05:30",
                                        "2000/04/15 23:30",
                                        "2000/04/16 00:15",
                                        " a",
                                        ""};
    static const char* const numbers[] = {"-1", "0", "1", "2", "40000"};
    // 1.5 and 1.50 are one number in different bytes, so the order of such a pair shows in the
    // compared lines.
    static const char* const floats[] = {"1.5", "-0.25", "2.75", "1.50"};
    static const char* const bools[] = {"T", "F", "t", "f"};
    static const char* const stamps[] = {"05.03.01 21:30:00", "05.03.01 09:30:00 pm", "04.12.31 23:59:59"};
    std::string file;
    auto pick = [&](const auto& pool) { return std::string(pool[rng() % std::size(pool)]); };
    for (int r = 0; r < rows; ++r) {
        std::string t1 = pick(texts), t2 = pick(texts);
        // The last column repeats 0, 1, 2 down the rows, so it ties every third row whatever the
        // random draws give.
        file += "\"" + sj(t1.c_str()) + "\"," + pick(numbers) + "," + pick(floats) + "," + pick(bools) + "," +
                pick(stamps) + ",\"" + sj(t2.c_str()) + "\"," + std::to_string(r % 3) + "\r\n";
    }
    return file;
}

TEST(CsvSort, SameOrderAsTheLiteralSelectionSort) {
    std::mt19937 rng(20261220);
    for (int round = 0; round < 600; ++round) {
        const int rows = 1 + static_cast<int>(rng() % 13);
        const std::string file = randomTable(rng, rows);
        std::vector<int> keys;
        const int nkeys = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < nkeys; ++k) {
            // A column may be drawn twice; the repeat changes nothing, even with the other sign,
            // because it is reached only when that column already compared equal.
            const int col = 1 + static_cast<int>(rng() % 7);
            keys.push_back(rng() % 2 ? col : -col);
        }
        // Both tables load the same bytes, because the place of tied records depends on the order
        // they start in.
        auto fast = loaded(file);
        auto plain = loaded(file);
        {
            // The column types are checked first: a column loaded as another type would leave the
            // intended comparison untested while both sorts still agreed.
            const TDatType numberType = fast->GetFieldState(1).DatType;
            ASSERT_TRUE(numberType == dtLongInt || numberType == dtNumber);
            ASSERT_EQ(fast->GetFieldState(2).DatType, dtFloat);
            ASSERT_EQ(fast->GetFieldState(3).DatType, dtBool);
            ASSERT_EQ(fast->GetFieldState(4).DatType, dtTimeStamp);
        }
        fast->Sort(keys);
        literalSelectionSort(*plain, keys);
        // Whole lines are compared, so tied records that differ in another column must also stand
        // in the same places.
        ASSERT_EQ(fast->Lines(), plain->Lines()) << "round " << round;
    }
}

// Running numbers and start times of one pattern are sorted by their bytes without the
// collation: the order must still be the collation's, as the literal sort finds it, and
// texts that break the pattern (other lengths, other signs, a letter) go the collation's way.
TEST(CsvSort, TextsOfOnePatternSortAsTheCollationOrdersThem) {
    std::mt19937 rng(2608);
    // The digits are not limited to real dates or times: "2000/73/05 41:88" can come up and only
    // has to fit the pattern.
    const auto digits = [&](int n) {
        std::string d;
        for (int i = 0; i < n; ++i)
            d += static_cast<char>('0' + rng() % 10);
        return d;
    };
    static const char* const breakers[] = {"a", "A", "-", "x1", "\xef\xbc\x91", "12.5", " "};
    for (int round = 0; round < 400; ++round) {
        // The width is drawn once per table, so unbroken running numbers in it all have the same
        // length, from 2 to 8 characters.
        const int rows = 2 + static_cast<int>(rng() % 12);
        const int width = 1 + static_cast<int>(rng() % 7);
        std::string file;
        for (int r = 0; r < rows; ++r) {
            std::string seq = "0" + digits(width),
                        time = "2000/" + digits(2) + "/" + digits(2) + " " + digits(2) + ":" + digits(2);
            // About one row in eight gets a prefix that breaks the running number's pattern, so
            // many tables mix both kinds.
            if (rng() % 8 == 0) seq = sj(breakers[rng() % std::size(breakers)]) + seq;
            // Dropping the last digit leaves 15 characters instead of 16.
            if (rng() % 8 == 0) time.resize(time.size() - 1);
            file += "\"" + time + "\",\"" + seq + "\",\"" + sj(rng() % 2 ? "局" : "局２") + "\"\r\n";
        }
        const std::vector<int> keys = rng() % 2 ? std::vector<int>{1, 2} : std::vector<int>{-2, 3};
        auto fast = loaded(file);
        auto plain = loaded(file);
        ASSERT_EQ(fast->GetFieldState(0).DatType, dtChar);
        ASSERT_EQ(fast->GetFieldState(1).DatType, dtChar);
        fast->Sort(keys);
        literalSelectionSort(*plain, keys);
        ASSERT_EQ(fast->Lines(), plain->Lines()) << "round " << round;
    }
}

TEST(CsvSort, TextKeysFollowTheJapaneseCollationCaseSensitively) {
    // Kana order, and "a" and "A" are different but next to each other.
    auto e = loaded(sj("\"か\"\r\n\"A\"\r\n\"あ\"\r\n\"a\"\r\n\"b\"\r\n"));
    e->Sort({1});
    std::vector<std::string> got;
    for (int r = 0; r < e->RecordCount(); ++r)
        got.push_back(sjisToQString(e->GetText(0, r)).toStdString());
    EXPECT_EQ(got[4], "か");
    EXPECT_EQ(got[3], "あ");
    // After the sort records 0 and 1 are the two letters; which of them comes first is left open.
    EXPECT_NE(e->CompareRecords(0, 0, 1), 0) << "a and A differ";
    EXPECT_EQ(got[2], "b");
}

} // namespace

namespace {

// Regression: the collation holds these pairs equal, so texts that differ only so
// were left to chance (then to the next key) by the sort and compared equal.
TEST(CsvSort, TextsThatCollateEqualAreOrderedByTheirBytes) {
    const char* const pairs[][2] = {{"ＴＢＳ", "TBS"}, {"Ａ", "A"}, {"１", "1"}, {"ア", "ｱ"}, {"あ", "ア"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p[0]);
        const std::string a = sjisFromUtf8(p[0]), b = sjisFromUtf8(p[1]);
        // The second column falls from 3 to 0 so that a tie in the first would show: the second
        // key would then give b, a, b, a instead of keeping equal texts together.
        const std::string text =
            "\"" + a + "\",3\r\n\"" + b + "\",2\r\n\"" + a + "\",1\r\n\"" + b + "\",0\r\n";
        auto e = loaded(text);
        const int c = e->CompareRecords(0, 0, 1);
        EXPECT_NE(c, 0);
        // Swapping the arguments must flip the sign, since the literal sort relies on that for
        // descending keys.
        EXPECT_EQ(c, -e->CompareRecords(0, 1, 0));
        // std::string compares bytes as unsigned, so ASCII "TBS" comes before its full-width form,
        // whose Shift-JIS bytes start above 0x7F.
        EXPECT_EQ(c, (a < b) ? -1 : 1);
        auto plain = loaded(text);
        e->Sort({1, 2});
        literalSelectionSort(*plain, {1, 2});
        EXPECT_EQ(e->Lines(), plain->Lines());
        const std::string& first = std::min(a, b);
        EXPECT_EQ(e->GetText(0, 0), first);
        EXPECT_EQ(e->GetText(0, 1), first) << "the same texts stand together";
        // The record way of the same sort.
        auto raw = loaded(text);
        // The callback returns references into these rows, so they have to outlive the sort call.
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < raw->RecordCount(); ++r)
            rows.push_back({raw->GetText(0, r), raw->GetText(1, r)});
        // The callback gets column indexes from 0, while the keys still count from 1.
        const std::vector<int> order = e->TextSortOrder(
            4, [&](int col, int row) -> const std::string& { return rows[size_t(row)][size_t(col)]; },
            {1, 2});
        // order[i] is the original row that belongs at position i; only the text column is
        // compared here.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rows[size_t(order[size_t(i)])][0], plain->GetText(0, i)) << i;
    }
}

} // namespace
