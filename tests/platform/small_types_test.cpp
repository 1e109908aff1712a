// The stand-ins for std::vector, std::string and std::to_string that the music component uses so
// that the sound DLL can do without the C++ library: where they could go wrong in ways the replayer
// tests would hardly show (growing while the value pushed lies in the old block, copies that share
// a block, records whose member initialisers a resize skips, text that runs past the capacity,
// the extremes of a number).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>

#include "platform/small_types.hpp"

namespace {

struct Record {
    int a = 7;
    uint8_t b[3] = {1, 2, 3};
};

TEST(SmallVector, GrowsCopiesAndMovesAsStdVectorDoes) {
    SmallVector<int> v;
    EXPECT_TRUE(v.empty());
    v.push_back(5);
    for (int i = 0; i < 1000; ++i) v.push_back(v[0] + i);  // the value pushed lies in the block that grows
    ASSERT_EQ(v.size(), 1001u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(v[size_t(i) + 1], 5 + i);

    SmallVector<int> copy = v;
    copy[0] = -1;
    EXPECT_EQ(v[0], 5);  // a copy has a block of its own
    SmallVector<int> moved = std::move(copy);
    EXPECT_EQ(moved.size(), 1001u);
    EXPECT_EQ(moved[0], -1);
    EXPECT_TRUE(copy.empty());  // NOLINT: the moved-from vector is empty, as the replay's copy relies on
    copy = v;
    EXPECT_EQ(copy.size(), v.size());
    copy = copy;  // NOLINT: assignment to itself keeps the contents
    EXPECT_EQ(copy[1000], v[1000]);

    SmallVector<Record> records;
    records.resize(3);
    records.resize(1);
    records.resize(4);  // the elements that come back are new records, not what was there
    for (const Record& r : records) {
        EXPECT_EQ(r.a, 7);
        EXPECT_EQ(r.b[2], 3);
    }
    records.assign(2, Record{9, {4, 5, 6}});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].a, 9);
    EXPECT_EQ(records[1].b[0], 4);
}

TEST(ShortText, BuildsReasonsAndCutsOnlyPastItsCapacity) {
    const ShortText reason = "pattern " + DecimalText(12) + " has " + DecimalText(300) + " rows";
    EXPECT_STREQ(reason.c_str(), "pattern 12 has 300 rows");
    EXPECT_EQ(reason.size(), 23u);
    EXPECT_TRUE(reason == "pattern 12 has 300 rows");
    EXPECT_TRUE(reason != "pattern 12");

    const struct {
        long long n;
        const char* text;
    } numbers[] = {{0, "0"}, {-1, "-1"}, {65535, "65535"}, {LLONG_MAX, "9223372036854775807"},
                   {LLONG_MIN, "-9223372036854775808"}};
    for (const auto& c : numbers) EXPECT_STREQ(DecimalText(c.n).c_str(), c.text) << c.n;

    ShortText text;
    EXPECT_TRUE(text.empty());
    for (int i = 0; i < 40; ++i) text += "abcde";  // 200 characters asked for
    EXPECT_EQ(text.size(), ShortText::kCapacity);
    EXPECT_EQ(std::strlen(text.c_str()), ShortText::kCapacity);
    text = "short again";
    EXPECT_STREQ(text.c_str(), "short again");
}

}  // namespace
