/*
 * Checks the line class through copies, tags and text edits, and the ordering of addresses
 * separately. The edits come from a table: a row holds a starting text, a lambda that changes the
 * line and the text expected, and one loop builds a fresh line for each row. No test attaches
 * runs, so none has to register a deleter.
 */
#include "foundation/rorudline.h"

#include <gtest/gtest.h>

TEST(TCoreRorudLine, ZeroByteInsideLineSurvivesCopies)
{
    // The third byte is zero, so a copy made through a C string would stop at length 2 instead of
    // 5.
    const char bytes[] = {'a', 'b', '\0', 'c', 'd'};
    TCoreRorudLine line(5, bytes);
    line.SetExtra(7);
    TCoreRorudLine copy(line);
    TCoreRorudLine fromPointer(&line);
    TCoreRorudLine assigned;
    assigned = line;
    for (const TCoreRorudLine* l : {&copy, &fromPointer, &assigned}) {
        ASSERT_EQ(l->GetLength(), 5);
        EXPECT_EQ(memcmp(l->GetBytes(), bytes, 5), 0);
        EXPECT_EQ(l->GetExtra(), 7);
    }
    // Assigning plain text resets the number, unlike assigning another line, which carries it
    // over.
    assigned = CString("xy");
    EXPECT_EQ(assigned.GetExtra(), 0);
}

TEST(TCoreRorudLine, TagPresenceFollowsFirstByte)
{
    TCoreRorudLine line("text");
    // Exactly the tag's size with no room for a terminator, hence memcmp rather than a string
    // comparison.
    char buf[8];
    line.SetTag("CHG00001");
    EXPECT_EQ(line.GetTag(buf), 1);
    EXPECT_EQ(memcmp(buf, "CHG00001", 8), 0);
    CString tag;
    EXPECT_EQ(line.GetTag(tag), 1);
    EXPECT_EQ(tag, "CHG00001");

    for (const char* clear : {static_cast<const char*>(nullptr), ""}) {
        line.SetTag("CHG00001");
        line.SetTag(clear);
        // The filler shows that GetTag itself writes the zeros when there is no tag, rather than
        // leaving the buffer alone.
        memset(buf, 'x', 8);
        EXPECT_EQ(line.GetTag(buf), 0);
        EXPECT_EQ(memcmp(buf, "\0\0\0\0\0\0\0\0", 8), 0);
    }
    // Seven non-zero bytes follow the zero, so the test fails if anything but the first byte
    // decides.
    const char zeroFirst[8] = {0, 'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    line.SetTag(zeroFirst);   // the empty-text rule: a leading zero byte clears the tag
    EXPECT_EQ(line.GetTag(tag), 0);
    EXPECT_TRUE(tag.IsEmpty());
    // A null buffer is allowed; the call then only reports whether a tag is set.
    EXPECT_EQ(line.GetTag(static_cast<char*>(nullptr)), 0);
    TCoreRorudLine tagged("x");
    tagged.SetTag("12345678");
    TCoreRorudLine copy(tagged);
    EXPECT_EQ(copy.GetTag(tag), 1);
    EXPECT_EQ(tag, "12345678");
}

TEST(TCoreRorudLine, TextEdits)
{
    struct Case {
        const char* name;
        const char* start;
        void (*edit)(TCoreRorudLine&);
        const char* expected;
    };
    const Case cases[] = {
        {"truncate to zero", "abcdef", [](TCoreRorudLine& l) { l.Truncate(0); }, ""},
        {"truncate negative", "abcdef", [](TCoreRorudLine& l) { l.Truncate(-4); }, ""},
        {"truncate inside", "abcdef", [](TCoreRorudLine& l) { l.Truncate(2); }, "ab"},
        {"truncate longer", "abcdef", [](TCoreRorudLine& l) { l.Truncate(20); }, "abcdef"},
        {"left truncate", "abcdef", [](TCoreRorudLine& l) { l.LeftTruncate(2); }, "cdef"},
        {"left truncate all", "abcdef", [](TCoreRorudLine& l) { l.LeftTruncate(6); }, ""},
        {"extend", "ab", [](TCoreRorudLine& l) { l.Extend(4); }, "ab  "},
        {"extend shorter", "abcd", [](TCoreRorudLine& l) { l.Extend(2); }, "abcd"},
        {"insert", "ac", [](TCoreRorudLine& l) { l.InsertChar('b', 1); }, "abc"},
        {"insert past end", "ab", [](TCoreRorudLine& l) { l.InsertChar('z', 9); }, "abz"},
        {"delete before 0", "abc", [](TCoreRorudLine& l) { l.DeleteCharBefore(0); }, "abc"},
        {"delete past end", "abc", [](TCoreRorudLine& l) { l.DeleteCharBefore(4); }, "abc"},
        {"delete last", "abc", [](TCoreRorudLine& l) { l.DeleteCharBefore(3); }, "ab"},
        {"append", "ab", [](TCoreRorudLine& l) { l.Append("cd"); }, "abcd"},
        {"extend then insert", "abcd",
         [](TCoreRorudLine& l) { l.Extend(10); l.ReplaceSubstring("ab", 10, 0, 2); }, "abcd      ab"},
        {"replace past end of range", "abcde", [](TCoreRorudLine& l) { l.ReplaceSubstring("X", 2, 100, 1); },
         "abX"},
        {"replace negative start", "abcde", [](TCoreRorudLine& l) { l.ReplaceSubstring("X", -2, 3, 1); },
         "Xbcde"},
        {"replace zero-terminated", "abcde", [](TCoreRorudLine& l) { l.ReplaceSubstring("XYZ", 1, 1, -1); },
         "aXYZcde"},
        {"replace start past end appends", "ab", [](TCoreRorudLine& l) { l.ReplaceSubstring("Q", 5, 0, 1); },
         "abQ"},
        {"replace on empty line", "", [](TCoreRorudLine& l) { l.ReplaceSubstring("new", 3, 2, 3); }, "new"},
        {"empty line, nothing new", "", [](TCoreRorudLine& l) { l.ReplaceSubstring("", 0, 0, 0); }, ""},
        {"null bytes", "abc", [](TCoreRorudLine& l) { l.ReplaceSubstring(nullptr, 0, 1, -1); }, "bc"},
    };
    for (const Case& c : cases) {
        TCoreRorudLine line(c.start);
        // Tag and number are set before the edit and checked after it, so each row also proves
        // that the edit left them alone.
        line.SetTag("TAGTAG01");
        line.SetExtra(3);
        c.edit(line);
        EXPECT_EQ(line.GetText(), c.expected) << c.name;
        EXPECT_EQ(line.GetExtra(), 3) << c.name;
        EXPECT_TRUE(line.HasTag()) << c.name;
    }
}

TEST(TRCAddress, OrdersByLineThenColumn)
{
    // a has the larger column but the smaller line, so the line must decide first. Columns are
    // signed, and -1 sorts before 0.
    TRCAddress a{3, 9}, b{4, 0}, neg{3, -1}, zero{3, 0};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= a);
    EXPECT_FALSE(a != a);
    EXPECT_TRUE(neg < zero);
    // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ((a == TRCAddress{3, 9}), 1);
    EXPECT_EQ(a < b, 1);
}
