// SPDX-License-Identifier: LicenseRef-Koralith
// The six sorts against std::stable_sort: same order of keys and companions, ties included.
#include "plugin/contract/sorting/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Around the switches between insertion, comparison, merge and the two radix widths.
const int kSizes[] = {0, 1, 2, 3, 32, 33, 1000, 2049, 3072, 3073, 4096, 70000};

// Ascending with every NaN after +infinity and equal to every other NaN.
template <typename T> bool keyLess(T a, T b) {
    // The NaN test on a comes first, so NaN against NaN is false both ways and they tie. A number
    // before a NaN is true through isnan(b). A plain a < b would make NaN tie with every number,
    // which breaks the ordering std::stable_sort requires.
    if (std::isnan(a))
        return false;
    return std::isnan(b) || a < b;
}

// Sorts indices instead of keys, so the result says where each element came from: order[i] is the
// original position of the element that belongs at i. Keys {2, 1, 2} give {1, 0, 2}.
template <typename T> std::vector<int> stableOrder(const std::vector<T> &keys) {
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keyLess(keys[a], keys[b]); });
    return order;
}

// Compares bytes because == is wrong both ways here: it calls -0 and +0 equal and a NaN unequal to
// itself. Bits also show which of two tied zeros or NaNs landed in a place.
template <typename T> bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Keys with many ties, both signs, and (when special) zeros of both signs, infinities and NaNs.
template <typename T> std::vector<T> tiedKeys(int n, bool special, unsigned seed) {
    // The fixed seed makes each run draw the same keys, so a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<T> keys(n);
    const T specials[] = {T(0),
                          -T(0),
                          std::numeric_limits<T>::infinity(),
                          -std::numeric_limits<T>::infinity(),
                          std::numeric_limits<T>::quiet_NaN(),
                          -std::numeric_limits<T>::quiet_NaN()};
    for (T &key : keys) {
        // One draw decides both the kind of key and its value. An odd draw gives one of 41
        // multiples of 0.25 from -5 to 5. Other even draws scale an integer from -2^30 up to 2^30
        // - 1 by a power of two from -50 to -12, which spreads the exponents.
        const unsigned draw = random();
        if (special && draw % 8 == 0)
            key = specials[(draw >> 3) % 6];
        else if (draw % 2)
            key = T(int(draw % 41) - 20) / T(4); // few distinct values: ties
        else
            key = T(std::ldexp(double(int(draw >> 1) - (1 << 30)), int(draw % 40) - 50));
    }
    return keys;
}

// Gives element i the value offset + i, so after a sort a companion still tells its original
// position.
std::vector<int> companions(int n, int offset) {
    std::vector<int> values(n);
    std::iota(values.begin(), values.end(), offset);
    return values;
}

struct Case {
    int n;
    bool special;
};

// Pairs every size with both kinds of keys: 12 sizes make 24 cases.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (int n : kSizes)
        for (bool special : {false, true})
            all.push_back({n, special});
    return all;
}

// Builds names such as n33_special. They must be unique and hold only letters, digits and
// underscores for GoogleTest to accept them.
std::string caseName(const testing::TestParamInfo<Case> &info) {
    return "n" + std::to_string(info.param.n) + (info.param.special ? "_special" : "");
}

class Sorts : public testing::TestWithParam<Case> {};

template <typename T>
void expectSortedLikeStable(const std::vector<T> &original, const std::vector<T> &keys,
                            const std::vector<int> &values, int offset) {
    // Works from the untouched original, so the expected order doesn't depend on the sort under
    // test. With offset 100, an element that began at position 7 must carry companion 107.
    const std::vector<int> order = stableOrder(original);
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(sameBits(keys[i], original[order[i]])) << "key at " << i;
        ASSERT_EQ(values[i], order[i] + offset) << "companion at " << i;
    }
}

} // namespace

TEST_P(Sorts, FloatMatchesStableSort) {
    // There are no companions to follow here, so ties show only through keys that compare equal
    // but differ in bits, such as the two zeros.
    const auto original = tiedKeys<float>(GetParam().n, GetParam().special, 1);
    auto keys = original;
    sortFloat(keys.data(), 0, int(keys.size()));
    const std::vector<int> order = stableOrder(original);
    for (std::size_t i = 0; i < order.size(); ++i)
        ASSERT_TRUE(sameBits(keys[i], original[order[i]])) << i;
}

TEST_P(Sorts, FloatIntMatchesStableSort) {
    const auto original = tiedKeys<float>(GetParam().n, GetParam().special, 2);
    auto keys = original;
    auto values = companions(GetParam().n, 100);
    sortFloatInt(keys.data(), values.data(), 0, int(keys.size()));
    expectSortedLikeStable(original, keys, values, 100);
}

TEST_P(Sorts, FloatIntNoAllocationMatchesStableSort) {
    const auto original = tiedKeys<float>(GetParam().n, GetParam().special, 3);
    auto keys = original;
    auto values = companions(GetParam().n, -5);
    // Storage of doubles gives the area their alignment. The added element covers the remainder of
    // the division and keeps the area non-empty: 20 bytes become 3 doubles, or 24 bytes.
    std::vector<double> workArea(sortFloatIntWorkAreaBytes(GetParam().n) / sizeof(double) + 1);
    sortFloatIntNoAllocation(keys.data(), values.data(), 0, int(keys.size()), workArea.data());
    expectSortedLikeStable(original, keys, values, -5);
}

TEST_P(Sorts, FloatIntIntMatchesStableSort) {
    const auto original = tiedKeys<float>(GetParam().n, GetParam().special, 4);
    auto keys = original;
    auto values = companions(GetParam().n, 0);
    auto values2 = companions(GetParam().n, 7);
    sortFloatIntInt(keys.data(), values.data(), values2.data(), 0, int(keys.size()));
    expectSortedLikeStable(original, keys, values, 0);
    // The first companion is already checked, so a constant difference of 7 proves that the second
    // moved with it.
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values2[i], values[i] + 7) << i;
}

TEST_P(Sorts, DoubleIntMatchesStableSort) {
    const auto original = tiedKeys<double>(GetParam().n, GetParam().special, 5);
    auto keys = original;
    auto values = companions(GetParam().n, 3);
    sortDoubleInt(keys.data(), values.data(), 0, int(keys.size()));
    expectSortedLikeStable(original, keys, values, 3);
}

TEST_P(Sorts, IntIntMatchesStableSort) {
    std::mt19937 random(6);
    const int n = GetParam().n;
    std::vector<int> original(n);
    for (int &key : original) {
        // Ties, the extremes, and keys of both signs.
        const unsigned draw = random();
        // Special draws divisible by 5 take an extreme, the minimum when odd and the maximum when
        // even. The others fall in -30 to 30. A comparison by subtraction would overflow on the
        // extremes.
        key = GetParam().special && draw % 5 == 0
                  ? (draw % 2 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max())
                  : int(draw % 61) - 30;
    }
    auto keys = original;
    auto values = companions(n, 0);
    sortIntInt(keys.data(), values.data(), 0, n);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return original[a] < original[b]; });
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(keys[i], original[order[i]]) << i;
        // The companions start at 0, so they must equal the stable order itself.
        ASSERT_EQ(values[i], order[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AllSizes, Sorts, testing::ValuesIn(cases()), caseName);

TEST(Sorts, SortOnlyTheGivenRange) {
    std::vector<float> keys = {9, 8, 3, 1, 2, 0, -1};
    std::vector<int> values = {0, 1, 2, 3, 4, 5, 6};
    // The end is exclusive: only positions 2 to 4 are sorted. The 0 and -1 behind them are smaller
    // than the sorted keys and would move forward if the range ran too far.
    sortFloatInt(keys.data(), values.data(), 2, 5);
    EXPECT_EQ(keys, (std::vector<float>{9, 8, 1, 2, 3, 0, -1}));
    EXPECT_EQ(values, (std::vector<int>{0, 1, 3, 4, 2, 5, 6}));

    std::vector<double> wide(1000);
    std::vector<int> positions(1000);
    for (int i = 0; i < 1000; ++i) {
        wide[i] = 1000 - i;
        positions[i] = i;
    }
    // Positions 100 to 899 hold 900 down to 101, so the sort reverses them: 101 comes from
    // position 899. The neighbours 901 and 100 must stay put.
    sortDoubleInt(wide.data(), positions.data(), 100, 900);
    EXPECT_EQ(wide[99], 901);
    EXPECT_EQ(wide[100], 101);
    EXPECT_EQ(wide[899], 900);
    EXPECT_EQ(wide[900], 100);
    EXPECT_EQ(positions[100], 899);
}

TEST(Sorts, NaNAfterInfinity) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> keys = {nan, inf, 1, -inf, nan, 0};
    std::vector<int> values = {0, 1, 2, 3, 4, 5};
    sortFloatInt(keys.data(), values.data(), 0, 6);
    // The companions tell the two NaNs apart: the one from position 0 must stay before the one
    // from position 4.
    EXPECT_EQ(values, (std::vector<int>{3, 5, 2, 1, 0, 4}));
}
