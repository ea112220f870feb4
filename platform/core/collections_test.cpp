/*
 * Pins down what callers may rely on from the list, map and array classes: order, positions,
 * lookups and bounds. A position is a cursor that turns null when nothing is left, and the walks
 * here run until that happens. The two helpers copy a string list into a vector from either end,
 * so a test can check the links in both directions. Each test builds its own containers and shares
 * no state with the others.
 */
#include "platform/core/collections.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<CString> Contents(const CStringList& list)
{
    std::vector<CString> out;
    // GetNext returns the element at pos and moves pos on, so the loop needs no step of its own.
    // An empty list has a null head position and gives an empty vector.
    for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos));
    return out;
}

std::vector<CString> ContentsBackwards(const CStringList& list)
{
    std::vector<CString> out;
    for (POSITION pos = list.GetTailPosition(); pos;) out.push_back(list.GetPrev(pos));
    return out;
}

}  // namespace

TEST(CStringList, AddsInsertsAndWalksBothWays)
{
    CStringList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    list.AddTail("b");
    list.AddHead("a");
    POSITION d = list.AddTail("d");
    list.InsertBefore(d, "c");
    list.InsertAfter(d, "e");
    list.InsertBefore(list.GetHeadPosition(), "0");
    std::vector<CString> forward{"0", "a", "b", "c", "d", "e"};
    EXPECT_EQ(Contents(list), forward);
    EXPECT_EQ(ContentsBackwards(list), std::vector<CString>(forward.rbegin(), forward.rend()));
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(list.GetHead(), "0");
    EXPECT_EQ(list.GetTail(), "e");
    EXPECT_EQ(list.GetAt(list.FindIndex(3)), "c");
    EXPECT_EQ(list.FindIndex(6), nullptr);

    CStringList twice;
    twice.AddTail("x");
    twice.AddTail("y");
    // Adding a list to itself has to stop at the elements it held at the start, or the walk would
    // chase its own tail. Two elements become four here, and eight after AddHead.
    twice.AddTail(&twice);
    twice.AddHead(&twice);
    EXPECT_EQ(Contents(twice), (std::vector<CString>{"x", "y", "x", "y", "x", "y", "x", "y"}));
}

TEST(CStringList, RemovesAtEveryPlaceAndKeepsOtherPositionsValid)
{
    CStringList list;
    POSITION a = list.AddTail("a");
    POSITION b = list.AddTail("b");
    POSITION c = list.AddTail("c");
    list.RemoveAt(b);  // middle
    EXPECT_EQ(Contents(list), (std::vector<CString>{"a", "c"}));
    POSITION pos = a;
    list.GetNext(pos);
    EXPECT_EQ(pos, c);
    list.RemoveAt(a);  // head
    EXPECT_EQ(list.GetHead(), "c");
    list.AddTail("d");
    EXPECT_EQ(list.RemoveTail(), "d");
    EXPECT_EQ(list.RemoveHead(), "c");
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    EXPECT_THROW(list.RemoveHead(), std::out_of_range);
    list.AddTail("x");  // still usable after becoming empty
    EXPECT_EQ(Contents(list), (std::vector<CString>{"x"}));
}

TEST(CStringList, FindStartsAfterTheGivenPosition)
{
    CStringList list;
    POSITION first = list.AddTail("k");
    list.AddTail("m");
    POSITION second = list.AddTail("k");
    EXPECT_EQ(list.Find("k"), first);
    // The search leaves out the given position itself; otherwise repeating Find from the last
    // match would return that match forever.
    EXPECT_EQ(list.Find("k", first), second);
    EXPECT_EQ(list.Find("k", second), nullptr);
    EXPECT_EQ(list.Find("K"), nullptr);
}

TEST(CPtrList, HoldsPointersWithoutOwningThem)
{
    int x = 1, y = 2;
    CPtrList list;
    list.AddTail(&x);
    list.AddHead(&y);
    EXPECT_EQ(list.GetHead(), &y);
    EXPECT_EQ(list.Find(&x), list.GetTailPosition());
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(x + y, 3);
}

TEST(CMapStringToString, LooksUpCaseSensitivelyAndWalksEveryEntryOnce)
{
    CMapStringToString map(10);
    map.SetAt("0", "ASCII ");
    map.SetAt("-1", "BIN   ");
    map.SetAt("1024", "USL   ");
    map.SetAt("0", "ASC   ");  // replaces
    CString v;
    EXPECT_TRUE(map.Lookup("0", v));
    EXPECT_EQ(v, "ASC   ");
    // A failed lookup must leave the output argument alone, so that a caller can preset a default.
    v = "untouched";
    EXPECT_FALSE(map.Lookup("9", v));
    EXPECT_EQ(v, "untouched");
    map.SetAt("Key", "x");
    EXPECT_FALSE(map.Lookup("KEY", v));
    EXPECT_EQ(map.GetCount(), 4);

    // Removing the entry just returned during a walk does not disturb the walk.
    std::vector<CString> seen;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        CString key, value;
        map.GetNextAssoc(pos, key, value);
        seen.push_back(key);
        if (key == "-1") map.RemoveKey(key);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(map.GetCount(), 3);
    EXPECT_FALSE(map.RemoveKey("-1"));
    map.RemoveAll();
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

TEST(CMapPtrToPtr, MapsPointers)
{
    int a = 0, b = 0;
    CMapPtrToPtr map;
    map.SetAt(&a, &b);
    void* out = nullptr;
    EXPECT_TRUE(map.Lookup(&a, out));
    EXPECT_EQ(out, &b);
    EXPECT_FALSE(map.Lookup(&b, out));
    CMapStringToPtr byName;
    byName.SetAt("a", &a);
    EXPECT_TRUE(byName.Lookup("a", out));
    EXPECT_EQ(out, &a);
}

TEST(CPtrArray, GrowsInsertsAndRemoves)
{
    int x = 0;
    CPtrArray arr;
    // Setting index 2 of an empty array makes three elements, and the skipped element 0 must read
    // as null. Add then returns the new element's index, 3.
    arr.SetAtGrow(2, &x);
    EXPECT_EQ(arr.GetSize(), 3);
    EXPECT_EQ(arr[0], nullptr);
    EXPECT_EQ(arr.Add(&x), 3);
    // Two nulls in front move the pointers from indexes 2 and 3 to 4 and 5; removing three
    // elements then brings them to 1 and 2.
    arr.InsertAt(0, nullptr, 2);
    EXPECT_EQ(arr.GetSize(), 6);
    EXPECT_EQ(arr.GetAt(4), &x);
    arr.RemoveAt(0, 3);
    EXPECT_EQ(arr.GetSize(), 3);
    EXPECT_EQ(arr.GetAt(1), &x);
    EXPECT_THROW(arr.GetAt(3), std::out_of_range);
    // One element remains from index 2 on, so a count of 2 runs past the end and must throw.
    EXPECT_THROW(arr.RemoveAt(2, 2), std::out_of_range);
}
