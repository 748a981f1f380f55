// Per-thread return storage: places are per thread and per function, lists reuse their block
// while the count holds, and failures leave what the rules say.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "exports/export_helpers.h"
#include "exports/return_storage.h"

namespace lmvx {
namespace {

// Both threads write place 11, and the main thread's text is checked only after the other thread
// has written, so storage shared between threads would show as a changed text.
TEST(ReturnStorageTest, TwoThreadsKeepTheirOwnTexts) {
  const char* mine = ReturnText(11, "main thread");
  std::string seenInOther;
  const char* otherPointer = nullptr;
  std::thread other([&] {
    otherPointer = ReturnText(11, "other thread");
    // The text is copied while its thread still runs, because per-thread storage may be gone after
    // the join.
    seenInOther = otherPointer;
  });
  other.join();
  EXPECT_STREQ(mine, "main thread");
  EXPECT_EQ(seenInOther, "other thread");
  // Only the addresses are compared; as `const void*`, a failure prints them instead of reading
  // text through a pointer whose thread has ended.
  EXPECT_NE(static_cast<const void*>(mine), static_cast<const void*>(otherPointer));
}

TEST(ReturnStorageTest, SecondCallReplacesFirstAndOtherPlacesStay) {
  ReturnText(12, "description");
  const char* first = ReturnText(11, "first name");
  // Reusing place 11 replaces its text, so `first` must not be read from here on.
  const char* second = ReturnText(11, "second");
  EXPECT_STREQ(second, "second");
  EXPECT_EQ(GetReturnText(11), "second");
  EXPECT_EQ(GetReturnText(12), "description");
  (void)first;
  // An empty text comes back as a valid empty string; a null pointer would fail this check.
  EXPECT_STREQ(ReturnText(11, ""), "");
}

TEST(ReturnStorageTest, ArrayKeepsItsBlockWhileTheCountHolds) {
  TReturnArray<IAlgorithm*> array;
  std::vector<IAlgorithm*> items(24, nullptr);
  CopyPointerVectorToReturnArray(array, items);
  IAlgorithm** block = array.Data();
  // A made-up address that is only copied and compared. The count stays 24, so the second copy
  // must refill the same block.
  items[3] = reinterpret_cast<IAlgorithm*>(0x30);
  CopyPointerVectorToReturnArray(array, items);
  EXPECT_EQ(array.Data(), block);
  EXPECT_EQ(array.Data()[3], items[3]);
  CopyPointerVectorToReturnArray(array, std::vector<IAlgorithm*>{});
  EXPECT_EQ(array.Data(), nullptr);
  EXPECT_EQ(array.Count(), 0u);
}

TEST(ReturnStorageTest, TextListFailureKeepsThePreviousList) {
  const char** list = nullptr;
  uint32_t count = 0;
  EXPECT_TRUE(TextListOut(2, &list, &count, [](std::vector<std::string>& l) {
    l = {"Off", "Once", "Continuous"};
    return true;
  }));
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(list[2], "Continuous");
  const char** again = nullptr;
  // 99 cannot survive: the failing call must still write the count, here the 3 of the list stored
  // before.
  uint32_t againCount = 99;
  EXPECT_FALSE(TextListOut(2, &again, &againCount, [](std::vector<std::string>&) { return false; }));
  ASSERT_EQ(againCount, 3u);
  EXPECT_STREQ(again[0], "Off");
  // An operation that throws counts as a failure, and the out-parameters are still written.
  EXPECT_FALSE(TextListOut(2, &again, &againCount, [](std::vector<std::string>&) -> bool { throw 1; }));
  EXPECT_EQ(againCount, 3u);
}

TEST(ReturnStorageTest, NodeListFailureGivesAnEmptyList) {
  // Neither start value is an expected result, so the checks pass only if the failing call writes
  // both out-parameters.
  GenApi::INode** list = reinterpret_cast<GenApi::INode**>(0x1);
  uint32_t count = 7;
  EXPECT_FALSE(NodeListOut(4, &list, &count, [](std::vector<INodeInterface>& nodes) {
    // A node added before the failure must be dropped, not handed out as a partial list.
    nodes.emplace_back(reinterpret_cast<GenApi::INode*>(0x10));
    return false;
  }));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(NodeListOut(4, &list, &count, [](std::vector<INodeInterface>& nodes) {
    nodes.emplace_back(reinterpret_cast<GenApi::INode*>(0x10));
    // A null node keeps its position and counts, giving 2 entries.
    nodes.emplace_back(nullptr);
    return true;
  }));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(list[0], reinterpret_cast<GenApi::INode*>(0x10));
  EXPECT_EQ(list[1], nullptr);
}

TEST(ReturnStorageTest, TextOutWritesThePlaceAlsoOnFailure) {
  const char* out = nullptr;
  EXPECT_TRUE(TextOut(10, &out, [](std::string& t) {
    t = "kept";
    return true;
  }));
  EXPECT_STREQ(out, "kept");
  // Cleared so that "kept" can only come from the failing call pointing `out` at the place again.
  out = nullptr;
  EXPECT_FALSE(TextOut(10, &out, [](std::string&) { return false; }));
  EXPECT_STREQ(out, "kept");
  EXPECT_STREQ(ReturnTextOf(11, []() -> std::string { throw 1; }), "");
}

}  // namespace
}  // namespace lmvx
