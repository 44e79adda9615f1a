#include "rewriter/RecentEntries.h"

#include <gtest/gtest.h>

namespace vorlan {
namespace {

TEST(RecentEntries, KeepsWhatWasUsedLatelyAndNoMore) {
    RecentEntries<std::string> kept(3);
    EXPECT_FALSE(kept.Find("a"));
    for (const char* k : {"a", "b", "c"}) kept.Put(k, std::string(k) + "!");
    EXPECT_EQ(kept.Find("b"), "b!");
    kept.Put("b", "b2");  // replaced, not added
    EXPECT_EQ(kept.Find("b"), "b2");
    EXPECT_EQ(kept.size(), 3u);

    // The fourth starts a new generation; then "a", used, moves into it.
    kept.Put("d", "d!");
    EXPECT_EQ(kept.Find("a"), "a!");
    for (const char* k : {"e", "f", "g"}) kept.Put(k, k);
    // "b", "c" and "d", unused for two generations, are gone; "a" not yet
    EXPECT_FALSE(kept.Find("b"));
    EXPECT_FALSE(kept.Find("c"));
    EXPECT_FALSE(kept.Find("d"));
    EXPECT_EQ(kept.Find("a"), "a!");

    for (int i = 0; i < 100; ++i) kept.Put("k" + std::to_string(i), "v");
    EXPECT_LE(kept.size(), 6u);
    EXPECT_EQ(kept.Find("k99"), "v");
}

}  // namespace
}  // namespace vorlan
