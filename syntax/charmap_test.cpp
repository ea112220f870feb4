/*
 * Checks membership at the edges of the byte range, independence of clones, and keyword lookup
 * with and without case. The keyword tests also force texts into shared buckets, so that the
 * comparison rather than the hash has to tell them apart.
 */
#include "syntax/charmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

TEST(CharMap, RangesAndLimits)
{
    T8BitCharMap map;
    // Going past 255 checks that codes outside the bit table are refused before it is indexed.
    for (uint32_t c = 0; c < 300; ++c)
        EXPECT_FALSE(map.CharIsInMap(c));
    map.AddCharToMap('a', 'z');
    for (uint32_t c = 0; c < 256; ++c)
        EXPECT_EQ(map.CharIsInMap(c), c >= 'a' && c <= 'z') << c;
    map.AddCharToMap(300);
    EXPECT_FALSE(map.CharIsInMap(300));
    map.AddCharToMap('9', '0');   // last below first: nothing
    EXPECT_FALSE(map.CharIsInMap('5'));
    map.AddCharToMap(255);
    EXPECT_TRUE(map.CharIsInMap(255));
    map.RemoveCharFromMap('b', 'y');
    EXPECT_TRUE(map.CharIsInMap('a'));
    EXPECT_FALSE(map.CharIsInMap('m'));
    EXPECT_TRUE(map.CharIsInMap('z'));

    std::unique_ptr<TCharMap> copy(map.Clone());
    map.RemoveCharFromMap('a');
    EXPECT_TRUE(copy->CharIsInMap('a'));
    EXPECT_TRUE(copy->CharIsInMap(255));
    EXPECT_FALSE(copy->CharIsInMap('m'));
}

TEST(KeywordSet, CaseControl)
{
    TCaseControlledHashMap blind(false);
    blind.AddEntry("PERFORM");
    EXPECT_TRUE(blind.HasEntry("perform"));
    EXPECT_TRUE(blind.HasEntry("PerForm"));
    EXPECT_FALSE(blind.HasEntry("perfor"));
    EXPECT_FALSE(blind.HasEntry("performs"));

    TCaseControlledHashMap exact(true);
    exact.AddEntry("PERFORM");
    EXPECT_TRUE(exact.HasEntry("PERFORM"));
    EXPECT_FALSE(exact.HasEntry("perform"));
    EXPECT_FALSE(exact.HasEntry(""));
}

TEST(KeywordSet, ManyEntriesInOneBucket)
{
    // Permutations of one set of letters all have the same byte sum, so they share a bucket.
    std::string word = "abcdefg";
    std::vector<std::string> words;
    // The permutation is advanced before each push, so "abcdefg" itself is left out. The letters
    // sum to 700, giving bucket 188, or 476 when folded; 25 words fill three nodes.
    for (int i = 0; i < 25 && std::next_permutation(word.begin(), word.end()); ++i)
        words.push_back(word);
    for (bool caseSignificant : {true, false}) {
        TCaseControlledHashMap set(caseSignificant);
        for (const std::string& w : words)
            set.AddEntry(w.c_str());
        for (const std::string& w : words)
            EXPECT_TRUE(set.HasEntry(w.c_str())) << w;
        EXPECT_FALSE(set.HasEntry("abcdefg"));   // the first arrangement was never added
    }
}

TEST(KeywordSet, BytesAboveAsciiAreNotFoldedIntoOtherWords)
{
    TCaseControlledHashMap set(false);
    set.AddEntry("\xE9t\xE9");
    EXPECT_TRUE(set.HasEntry("\xE9T\xE9"));
    // Hash clears 0x20 from 0xE9 and gets 0xC9, so both texts share a bucket and the byte
    // comparison must reject this one.
    EXPECT_FALSE(set.HasEntry("\xC9t\xC9"));   // only ASCII letters compare without case
    EXPECT_EQ(CaseBlindStrCompare("abc", "ABC"), 0);
    EXPECT_LT(CaseBlindStrCompare("abc", "ABD"), 0);
    EXPECT_NE(CaseBlindMemCompare("@", "`", 1), 0);
}
