// The loader's growable lists: values survive growth, and a description denser than the
// loader's size estimate (it reserves for one node per 64 bytes) still loads whole.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "genapi/pod_list.h"
#include "genapi_test_util.h"

namespace GenApi::detail {
namespace {

struct Pair {
  int a;
  long b;
};

TEST(PodList, KeepsEveryValueAcrossGrowth) {
  for (size_t count : {0u, 1u, 8u, 9u, 1000u}) {
    CPodList<Pair> list;
    for (size_t i = 0; i < count; ++i) list.push_back({static_cast<int>(i), static_cast<long>(i) * 3});
    ASSERT_EQ(list.size(), count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(list[i].a, static_cast<int>(i)) << count;
      EXPECT_EQ(list[i].b, static_cast<long>(i) * 3) << count;
    }
  }
}

TEST(PodList, FillsInPlaceMovesAndSwaps) {
  CPodList<Pair> list;
  list.reserve(2);
  list.push_back({7, 7});
  Pair& slot = list.emplace_back();  // within the reserve, then past it
  EXPECT_EQ(slot.a, 0);
  EXPECT_EQ(slot.b, 0);
  slot = {1, 2};
  list.emplace_back() = {3, 4};
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.back().b, 4);

  CPodList<Pair> moved(std::move(list));
  EXPECT_TRUE(list.empty());  // NOLINT: a moved-from list is empty by design
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[1].a, 1);

  CPodList<Pair> other;
  other.push_back({9, 9});
  other.swap(moved);
  EXPECT_EQ(other.size(), 3u);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].a, 9);
}

TEST(DenseDescription, MoreNodesThanTheEstimateAllLoadAndLink) {
  // Pairs of tiny nodes, about 50 bytes each: the loader's lists grow past their reserve.
  constexpr int kPairs = 3000;
  std::string nodes;
  for (int i = 0; i < kPairs; ++i) {
    std::string n = std::to_string(i);
    nodes += "<Integer Name=\"v" + n + "\"><Value>" + n + "</Value></Integer><Integer Name=\"p" + n +
             "\"><pValue>v" + n + "</pValue></Integer>";
  }
  const std::string text = lmvx::test::DescriptionWith(nodes);
  ASSERT_LT(text.size() / 64, static_cast<size_t>(2 * kPairs)) << "the fixture must beat the estimate";
  CNodeMapRef map;
  map.LoadXMLFromString(text);
  node_vector all;
  map.GetNodes(all);
  EXPECT_GE(all.size(), static_cast<size_t>(2 * kPairs));
  for (int i : {0, 1, kPairs / 2, kPairs - 1}) {
    std::string n = std::to_string(i);
    EXPECT_EQ(lmvx::test::Node<IInteger>(map, "p" + n).GetValue(), i);
    lmvx::test::Node<IInteger>(map, "p" + n).SetValue(i + 5);
    EXPECT_EQ(lmvx::test::Node<IInteger>(map, "v" + n).GetValue(), i + 5) << "the link reaches its node";
  }
}

}  // namespace
}  // namespace GenApi::detail
