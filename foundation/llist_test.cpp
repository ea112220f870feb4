/*
 * Checks the list by walking it in both directions after each change, since a wrong fPrevious link
 * shows only in the backward walk. Elements are stack objects whose payload is the element itself,
 * so scope and declaration order decide whether the list or the element dies first. The last test
 * needs a process that ends, because the membership check is fatal.
 */
#include "foundation/llist.h"

#include "foundation/answerboxes.h"
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

struct Item : CLLChild {
    // The payload has to be non-null, or the walks below would take the element for the end of the
    // list. It is stored as an Item pointer, which is the type the helpers cast back to.
    explicit Item(int v) : value(v) { Init(this); }
    int value;
};

std::vector<int> Forward(const CLLMom& list)
{
    std::vector<int> values;
    CLLIterator it(&list);
    while (void* p = it.Next())
        values.push_back(static_cast<Item*>(p)->value);
    return values;
}

std::vector<int> Backward(const CLLMom& list)
{
    std::vector<int> values;
    CLLIterator it(&list);
    while (void* p = it.Prev())
        values.push_back(static_cast<Item*>(p)->value);
    return values;
}

TEST(LinkedList, AddRemoveAndIterate)
{
    CLLMom list;
    Item a(1), b(2), c(3);
    // The middle element goes in first, so AddHead and AddTail each have to link against an
    // existing neighbour, while this first call covers the empty list.
    list.AddTail(&b);
    list.AddHead(&a);
    list.AddTail(&c);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(b.GetOwner(), &list);

    list.Remove(&b);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(b.GetOwner(), nullptr);
    EXPECT_EQ(b.GetNext(), nullptr);
    list.Remove(nullptr);
    // Removing the head and then the sole remaining element must bring both end pointers back to
    // null.
    list.Remove(&a);
    list.Remove(&c);
    EXPECT_EQ(list.GetFirstElement(), nullptr);
    EXPECT_EQ(list.GetLastElement(), nullptr);
}

TEST(LinkedList, IteratorOverEmptyAndSingleList)
{
    CLLMom list;
    CLLIterator empty(&list);
    EXPECT_EQ(empty.Next(), nullptr);
    EXPECT_EQ(empty.Prev(), nullptr);
    Item only(7);
    list.AddHead(&only);
    // A new iterator is needed: the one made above took its cursors while the list was empty and
    // would keep returning null.
    CLLIterator it(&list);
    EXPECT_EQ(it.Next(), &only);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(LinkedList, DestroyedElementUnlinksItself)
{
    CLLMom list;
    Item a(1), c(3);
    list.AddTail(&a);
    {
        Item b(2);
        list.AddTail(&b);
        // With 3 linked behind it, 2 is a middle element when its scope ends, so its destructor
        // has to join 1 and 3.
        list.AddTail(&c);
    }
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 3}));
    { Item loose(9); }  // never linked: nothing happens
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 3}));
}

TEST(LinkedList, ReplaceMiddleElement)
{
    CLLMom list;
    Item a(1), b(2), c(3), n(4);
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&c);
    list.Replace(&n, &b);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 4, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 4, 1}));
    EXPECT_EQ(b.GetOwner(), nullptr);
    EXPECT_EQ(n.GetOwner(), &list);
    Item m(5);
    // Replacing the first and the last element moves fFirst and fLast. The element b can go back
    // in because the earlier Replace left it unlinked.
    list.Replace(&m, &a);
    list.Replace(&b, &c);
    EXPECT_EQ(Forward(list), (std::vector<int>{5, 4, 2}));
}

TEST(LinkedList, AddingMovesAnElementBetweenLists)
{
    CLLMom first, second;
    Item a(1), b(2);
    first.AddTail(&a);
    first.AddTail(&b);
    second.AddHead(&a);
    EXPECT_EQ(Forward(first), (std::vector<int>{2}));
    EXPECT_EQ(Forward(second), (std::vector<int>{1}));
    first.AddTail(&b);  // already there: moved to the end of the same list
    EXPECT_EQ(Forward(first), (std::vector<int>{2}));
}

TEST(LinkedList, ElementOutlivingItsList)
{
    // Declared outside the inner block so that the list is destroyed first, the reverse of the
    // other tests.
    Item survivor(1);
    {
        CLLMom list;
        list.AddTail(&survivor);
    }
    EXPECT_EQ(survivor.GetOwner(), nullptr);
    EXPECT_EQ(survivor.GetNext(), nullptr);
}  // destroying the survivor must not touch the dead list

void RemoveElementOfAnotherList()
{
    AnswerMessageBoxes();
    CLLMom one, other;
    Item a(1), b(2);
    // Each list holds one element, so b has no neighbours and is neither end of the first list: no
    // consistency condition holds and the check fires.
    one.AddTail(&a);
    other.AddTail(&b);
    one.Remove(&b);
}

TEST(LinkedListDeathTest, RemovingAnElementOfAnotherListEndsTheProgram)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, and the pattern is matched against what that process
    // writes to stderr.
    EXPECT_DEATH(RemoveElementOfAnotherList(), "shown: Bad linked list element\\.");
}

} // namespace
