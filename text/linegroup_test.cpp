/*
 * Fills both kinds of line group, reads the text back and compares it with strings built in the
 * test. For the owning group, comparing the pointers GetLineReference returns before and after an
 * edit shows whether a record grew in place or was replaced, and mapped-byte counts show that its
 * chunks are given back. The list-backed group reads lines that a fixture owns, so the fixture
 * must outlive it. Two tests expect the process to die and run that step in a child process.
 */
#include "text/linegroup.h"

#include "text/bulkmem.h"

#include "foundation/answerboxes.h"
#include "foundation/rorudline.h"

#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <memory>
#include <string>
#include <vector>

namespace {

// An empty line gives an empty string and a null pointer gives "<null>", so a missing line cannot
// pass for an empty one.
std::string LineText(TLineGroup& group, long index)
{
    long length = -1;
    const unsigned char* bytes = group.GetLineReference(index, &length, nullptr);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)) : "<null>";
}

TEST(UndoLineGroup, AddAndRead)
{
    TUndoLineGroup group;
    EXPECT_EQ(group.GetLineCount(), 0);
    EXPECT_EQ(group.AddLine(17, 3, reinterpret_cast<const unsigned char*>("abc")), 0);
    EXPECT_EQ(group.AddLine(18, 0, nullptr), 1);
    EXPECT_EQ(group.GetLineCount(), 2);
    long length = -1, number = -1;
    const unsigned char* bytes = group.GetLineReference(0, &length, &number);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(number, 17);
    // An empty line still has a non-null pointer; only the length tells that it holds nothing.
    EXPECT_EQ(LineText(group, 1), "");
    EXPECT_EQ(group.GetLineReference(2, nullptr, nullptr), nullptr);
    EXPECT_EQ(group.AddLine(0, -1, nullptr), -1);
    EXPECT_EQ(group.GetLineCount(), 2);
    // A null byte pointer reserves the length.
    EXPECT_EQ(group.AddLine(5, 6, nullptr), 2);
    group.GetLineReference(2, &length, nullptr);
    EXPECT_EQ(length, 6);
}

TEST(UndoLineGroup, GetLineMakesACopyOrNull)
{
    TUndoLineGroup group;
    group.AddLine(1, 2, reinterpret_cast<const unsigned char*>("hi"));
    std::unique_ptr<TCoreRorudLine> line(group.GetLine(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line->GetBytes(), static_cast<size_t>(line->GetLength())), "hi");
    EXPECT_EQ(group.GetLine(1), nullptr);
    EXPECT_EQ(group.GetLine(-1), nullptr);
}

TEST(UndoLineGroup, AppendCharGrowsRecordOnlyEveryFourth)
{
    TUndoLineGroup group;
    EXPECT_EQ(group.AppendChar('a'), 1);   // empty group: one new line
    EXPECT_EQ(group.GetLineCount(), 1);
    EXPECT_EQ(LineText(group, 0), "a");
    group.AppendChar('b');
    group.AppendChar('c');
    // Three bytes take (3 + 3) / 4 + 3 = 4 words, and so do four, but five take 5. The pointer
    // taken here must therefore survive 'd' and change with 'e'.
    const unsigned char* three = group.GetLineReference(0, nullptr, nullptr);
    group.AppendChar('d');   // the spare byte of the last word
    EXPECT_EQ(group.GetLineReference(0, nullptr, nullptr), three);
    group.AppendChar('e');   // a larger record
    EXPECT_NE(group.GetLineReference(0, nullptr, nullptr), three);
    EXPECT_EQ(LineText(group, 0), "abcde");
}

TEST(UndoLineGroup, PrependCharAndLine)
{
    TUndoLineGroup group;
    EXPECT_EQ(group.PrependChar('z'), 1);
    EXPECT_EQ(group.GetLineCount(), 1);
    group.PrependChar('y');
    group.PrependChar('x');
    const unsigned char* before = group.GetLineReference(0, nullptr, nullptr);
    group.PrependChar('w');   // moves up in place
    EXPECT_EQ(group.GetLineReference(0, nullptr, nullptr), before);
    EXPECT_EQ(LineText(group, 0), "wxyz");
    group.PrependChar('v');   // four characters: a larger record
    EXPECT_NE(group.GetLineReference(0, nullptr, nullptr), before);
    EXPECT_EQ(LineText(group, 0), "vwxyz");

    // A second line makes the two ends differ; with one line, PrependChar and AppendChar would
    // change the same record.
    group.AddLine(9, 2, reinterpret_cast<const unsigned char*>("tl"));
    EXPECT_EQ(group.PrependLine(), 1);
    EXPECT_EQ(group.GetLineCount(), 3);
    long number = -1;
    long length = -1;
    group.GetLineReference(0, &length, &number);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(number, 0);
    group.PrependChar('p');
    group.AppendChar('!');
    EXPECT_EQ(LineText(group, 0), "p");
    EXPECT_EQ(LineText(group, 1), "vwxyz");
    EXPECT_EQ(LineText(group, 2), "tl!");
    // The next AddLine still appends behind the last line.
    EXPECT_EQ(group.AddLine(0, 1, reinterpret_cast<const unsigned char*>("q")), 3);
}

TEST(UndoLineGroup, DeletedThroughBaseFreesRecords)
{
    // Runs clean under the leak checker only when the destructor is reached through the base.
    std::unique_ptr<TLineGroup> group(new TUndoLineGroup);
    // Forty bytes fill their 13-word record, so the character added next needs 14 words and a
    // record of its own. The destructor then has both a chunk and a separate record to free.
    group->AddLine(0, 40, nullptr);
    static_cast<TUndoLineGroup*>(group.get())->AppendChar('x');
}

// Storing to a volatile keeps the compiler from dropping the out-of-bounds read, whose value
// nothing else uses.
volatile unsigned char gRecordTouched;

// In a build with AddressSanitizer, reading past a line's record in the group's chunks is caught.
TEST(UndoLineGroupDeathTest, ReadingPastALinesRecordIsCaught)
{
#if !defined(TARNVALE_BULKMEM_CHECKED)
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
    // In this style the child runs the test again from its start, so it builds its own group
    // before the fatal read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TUndoLineGroup group;
    ASSERT_EQ(group.AddLine(1, 4, reinterpret_cast<const unsigned char*>("abcd")), 0);
    long length = -1;
    const unsigned char* bytes = group.GetLineReference(0, &length, nullptr);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "abcd");
    EXPECT_DEATH(gRecordTouched = bytes[64], "AddressSanitizer");
}

TEST(UndoLineGroup, AGroupOfManyLinesKeepsEachAndGivesItsMemoryBack)
{
    // Far more than the small chunks hold, so that most records lie in huge-page chunks; the first
    // and the last record then grow into records of their own.
    const size_t before = bulkmem::MappedBytes();
    auto text = [](long i) { return std::string(static_cast<size_t>(i % 203), static_cast<char>('a' + i % 26)); };
    const long count = 60000;
    {
        TUndoLineGroup group;
        for (long i = 0; i < count; ++i) {
            const std::string t = text(i);
            ASSERT_EQ(group.AddLine(i * 3, static_cast<long>(t.size()), reinterpret_cast<const unsigned char*>(t.data())), i);
        }
        // Without this, the final comparison would also hold if no memory had been mapped at all.
        EXPECT_GT(bulkmem::MappedBytes(), before);
        // The first '^' already outgrows the empty line's 3 words. The last line's 32 words have
        // room for 116 bytes, so its 114 letters take two '!' in place and the third needs a
        // larger record.
        for (int k = 0; k < 6; ++k) {
            ASSERT_EQ(group.AppendChar('!'), 1);
            ASSERT_EQ(group.PrependChar('^'), 1);
        }
        ASSERT_EQ(group.GetLineCount(), count);
        for (long i = 0; i < count; ++i) {
            long length = -1, number = -1;
            const unsigned char* bytes = group.GetLineReference(i, &length, &number);
            ASSERT_NE(bytes, nullptr) << i;
            std::string expected = text(i);
            if (i == 0)
                expected = std::string(6, '^') + expected;
            if (i == count - 1)
                expected += std::string(6, '!');
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)), expected) << i;
            ASSERT_EQ(number, i * 3);
        }
    }
    EXPECT_EQ(bulkmem::MappedBytes(), before);
}

class RorudLineGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 8; ++i) {
            // The vector may move its unique_ptrs as it grows, but the line objects stay put, so
            // the raw pointers in fList remain valid.
            fLines.push_back(std::make_unique<TCoreRorudLine>(("line" + std::to_string(i)).c_str()));
            fList.AddTail(fLines.back().get());
        }
    }
    std::vector<std::unique_ptr<TCoreRorudLine>> fLines;
    CPtrList fList;
};

TEST_F(RorudLineGroupTest, ReadsInAnyOrder)
{
    TRorudLineGroup group(&fList);
    EXPECT_EQ(group.GetLineCount(), 8);
    // The steps mix runs of neighbours with jumps forward and back. Reading 4 and 5 after the two
    // missing indexes checks that a failed read does not spoil later ones.
    struct Step {
        long index;
        const char* text;
    } steps[] = {{0, "line0"}, {1, "line1"}, {2, "line2"}, {5, "line5"}, {6, "line6"}, {7, "line7"},
                 {3, "line3"}, {0, "line0"}, {7, "line7"}, {1, "line1"}, {8, "<null>"}, {-1, "<null>"},
                 {4, "line4"}, {5, "line5"}};
    for (const Step& s : steps)
        EXPECT_EQ(LineText(group, s.index), s.text) << "index " << s.index;
    long number = 99;
    group.GetLineReference(2, nullptr, &number);
    EXPECT_EQ(number, 0);
    std::unique_ptr<TCoreRorudLine> copy(group.GetLine(6));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetBytes(), "line6");
    EXPECT_EQ(group.GetLine(8), nullptr);
}

TEST_F(RorudLineGroupTest, EmptyListAndNullElement)
{
    CPtrList empty;
    TRorudLineGroup none(&empty);
    long length = 5;
    EXPECT_EQ(none.GetLineReference(0, &length, nullptr), nullptr);
    EXPECT_EQ(length, 0);
    fList.SetAt(fList.FindIndex(3), nullptr);
    TRorudLineGroup group(&fList);
    length = 5;
    EXPECT_EQ(group.GetLineReference(3, &length, nullptr), nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(RorudLineGroupTest, AddingIsAnInternalError)
{
    TRorudLineGroup group(&fList);
    // The comma expression runs both calls in the child, so whatever AnswerMessageBoxes changes in
    // memory stays out of later tests. The text is matched against what the child writes to
    // stderr.
    EXPECT_DEATH((AnswerMessageBoxes(), group.AddLine(0, 1, reinterpret_cast<const unsigned char*>("x"))),
                 "Attempt to add line to a TRorudLineGroup");
}

}  // namespace
