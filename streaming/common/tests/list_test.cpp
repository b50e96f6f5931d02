#include <platform/alloc_counter.h>
#include <velotra/ListT.h>

#include <gtest/gtest.h>

#include <utils/RefBase.h>

#include <cstdint>
#include <vector>

using namespace velotra;

namespace {

template <typename L> std::vector<int> values(const L &l)
{
    std::vector<int> out;
    for (auto it = l.begin(); it != l.end(); ++it)
        out.push_back(*it);
    return out;
}

// Node addresses in list order, to see which nodes come back.
template <typename L> std::vector<const void *> nodes(const L &l)
{
    std::vector<const void *> out;
    for (auto it = l.begin(); it != l.end(); ++it)
        out.push_back(&*it);
    return out;
}

TEST(ListT, InsertEraseAndOrder)
{
    ListT<int> l;
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.reserved(), 0u);
    for (int v : {1, 2, 4})
        ASSERT_EQ(l.push_back(v), android::OK);
    EXPECT_EQ(l.reserved(), 10u);
    auto it = l.begin();
    ++it;
    ++it;
    ASSERT_EQ(l.insert(it, 3), android::OK);
    ASSERT_EQ(l.push_front(0), android::OK);
    EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(l.size(), 5u);
    EXPECT_EQ(l.front(), 0);
    l.pop_front();
    it = l.begin();
    ++it;
    it = l.erase(it);
    EXPECT_EQ(*it, 3);
    EXPECT_EQ(values(l), (std::vector<int>{1, 3, 4}));

    ListT<int> other;
    other.push_back(7);
    other.push_back(8);
    ASSERT_EQ(l.insert(l.begin(), other), android::OK);
    EXPECT_EQ(values(l), (std::vector<int>{7, 8, 1, 3, 4}));
    EXPECT_EQ(values(other), (std::vector<int>{7, 8}));
}

TEST(ListT, ClearedNodesAreReusedInListOrder)
{
    ListT<int> l;
    for (int v = 0; v < 25; v++)
        l.push_back(v);
    EXPECT_EQ(l.reserved(), 30u);
    const std::vector<const void *> before = nodes(l);
    l.clear();
    EXPECT_TRUE(l.empty());
    const long allocs = platform::allocation_count();
    for (int v = 100; v < 125; v++)
        l.push_back(v);
    if (allocs >= 0) {
        EXPECT_EQ(platform::allocation_count() - allocs, 0);
    }
    EXPECT_EQ(l.reserved(), 30u);
    // The 5 never-used nodes come first; then the freed ones in list order.
    const std::vector<const void *> after = nodes(l);
    std::vector<const void *> expect(after.begin(), after.begin() + 5);
    expect.insert(expect.end(), before.begin(), before.begin() + 20);
    EXPECT_EQ(after, expect);

    // Only freed nodes: erased ones come back in the order they were freed.
    ListT<int> m;
    m.reserve(3);
    EXPECT_EQ(m.reserved(), 3u);
    m.push_back(1);
    m.push_back(2);
    m.push_back(3);
    const std::vector<const void *> three = nodes(m);
    m.erase(++m.begin());  // node of 2
    m.pop_front();         // node of 1
    m.push_back(4);
    m.push_back(5);
    const std::vector<const void *> now = nodes(m);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[1], three[1]);
    EXPECT_EQ(now[2], three[0]);
    EXPECT_EQ(m.reserved(), 3u);
}

// The choice at the limit: with 1,048,576 nodes reserved and none free,
// a push is refused with NO_MEMORY and the list is left as it was; a
// freed node makes room again.
TEST(ListT, PushRefusedAtTheNodeLimit)
{
    ListT<int> l;
    for (uint32_t i = 0; i < 0x100000; i++)
        ASSERT_EQ(l.push_back(int(i)), android::OK) << i;
    EXPECT_EQ(l.reserved(), 0x100000u);
    EXPECT_EQ(l.push_back(-1), android::NO_MEMORY);
    EXPECT_EQ(l.insert(l.begin(), -1), android::NO_MEMORY);
    EXPECT_EQ(l.front(), 0);
    EXPECT_EQ(l.back(), 0xfffff);
    l.pop_front();
    EXPECT_EQ(l.push_back(-2), android::OK);
    EXPECT_EQ(l.back(), -2);
    EXPECT_EQ(l.reserved(), 0x100000u);
    EXPECT_EQ(l.reserve(0x100001), android::NO_MEMORY);

    ListT<int, 25> small;  // the same rule with room for less than a full growth step
    for (int i = 0; i < 25; i++)
        ASSERT_EQ(small.push_back(i), android::OK);
    EXPECT_EQ(small.push_back(25), android::NO_MEMORY);
    EXPECT_EQ(small.size(), 25u);
}

struct Held : public android::RefBase {
    explicit Held(int *alive) : alive_(alive) { ++*alive_; }
    ~Held() override { --*alive_; }
    int *alive_;
};

TEST(ListT, FreedNodesHoldNoReference)
{
    int alive = 0;
    ListT<android::sp<Held>> l;
    l.push_back(new Held(&alive));
    l.push_back(new Held(&alive));
    EXPECT_EQ(alive, 2);
    l.pop_front();
    EXPECT_EQ(alive, 1);
    l.clear();
    EXPECT_EQ(alive, 0);
}

}  // namespace
