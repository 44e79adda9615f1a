#include "siteindex/PipeList.h"

#include <gtest/gtest.h>

#include <random>

#include "siteindex/SiteLinkIndex.h"

namespace vorlan {
namespace {

TEST(PipeList, AnswersAsThePlainSubstringTest) {
    struct Case {
        std::vector<std::string> entries;
        std::string text;
        bool contained;
    };
    const Case cases[] = {
        {{}, "", false},  // an empty list holds nothing, not even the empty text
        {{}, "A", false},
        {{"A"}, "", true},
        {{"STORY"}, "STORY", true},
        {{"STORY10"}, "STORY1", true},  // a part of an entry
        {{"STORY1"}, "STORY10", false},
        {{"AB", "CD"}, "B|C", true},  // across an entry's end
        {{"AB", "CD"}, "AB|CD|", true},
        {{"AB", "CD"}, "AB|CD||", false},
        {{"AB", "CD"}, "BC", false},
        {{"NEWS/2004/", "NEWS/"}, "S/2", true},
        {{"ABAB", "BABA"}, "BAB|B", true},
        {{"ABAB", "BABA"}, "BAB|A", false},
    };
    for (const Case& c : cases) {
        PipeList list;
        std::string plain;
        for (const std::string& e : c.entries) {
            list.Add(e);
            plain += e + "|";
        }
        EXPECT_EQ(list.text(), plain);
        EXPECT_EQ(list.Contains(c.text), c.contained) << plain << " / " << c.text;
        EXPECT_EQ(ListContains(plain, c.text), c.contained) << plain << " / " << c.text;
    }
}

// Lists of short entries over a small alphabet hold every kind of overlap:
// each text asked of them is answered as the plain test answers it.
TEST(PipeList, AgreesWithThePlainTestOnManyLists) {
    std::mt19937 random(22);
    const std::string alphabet = "AB|/";
    auto word = [&](std::size_t most) {
        std::string w;
        const std::size_t n = random() % (most + 1);
        for (std::size_t k = 0; k < n; ++k) w += alphabet[random() % alphabet.size()];
        return w;
    };
    int contained = 0, asked = 0;
    for (int round = 0; round < 200; ++round) {
        PipeList list;
        std::string plain;
        for (int e = 0; e < 12; ++e) {
            for (int q = 0; q < 10; ++q) {
                const std::string t = word(8);
                ASSERT_EQ(list.Contains(t), ListContains(plain, t)) << plain << " / " << t;
                ASSERT_EQ(list.Find(t), plain.find(t)) << plain << " / " << t;
                contained += ListContains(plain, t) ? 1 : 0;
                ++asked;
            }
            const std::string entry = word(6);
            list.Add(entry);
            plain += entry + "|";
        }
        ASSERT_EQ(list.text(), plain);
    }
    // both answers came up often
    EXPECT_GT(contained, asked / 10);
    EXPECT_LT(contained, asked - asked / 10);
}

// Offered many entries at once, the list is parted among threads: it keeps
// the same entries as one list offered them in turn, whether an entry lies
// within one of its own part or of a part before, and a run holding "|"
// (where an entry may lie across two) as well.
TEST(PipeList, JoinsManyEntriesAsOneListOfferedThemInTurn) {
    std::mt19937 random(24);
    for (const std::string alphabet : {"ABC", "AB/.", "AB|"}) {
        for (int round = 0; round < 4; ++round) {
            std::vector<std::string> words;
            for (int e = 0; e < 6000; ++e) {
                std::string w;
                const std::size_t n = random() % 9;
                for (std::size_t k = 0; k < n; ++k) w += alphabet[random() % alphabet.size()];
                words.push_back(w);
            }
            std::vector<std::string_view> entries(words.begin(), words.end());
            PipeList inTurn;
            std::size_t keptLast = 0, heldLast = 0;  // of the last part
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const bool held = inTurn.Contains(entries[i]);
                if (!held) inTurn.Add(entries[i]);
                if (4 * i >= 3 * entries.size()) ++(held ? heldLast : keptLast);
            }
            ASSERT_EQ(PipeList::Joined(entries), inTurn.text()) << alphabet;
            EXPECT_GT(keptLast, 10u);
            EXPECT_GT(heldLast, 10u);
        }
    }
    EXPECT_EQ(PipeList::Joined({}), "");
    EXPECT_EQ(PipeList::Joined({"", "A", ""}), "|A|");
}

}  // namespace
}  // namespace vorlan
