/*
 * Checks THostFile and ExpandTabBitmap through their public interface: tab bitmaps, host line
 * numbers, the line limit, column edits, undo and redo, and what reaches the disk. The first tests
 * work on lines loaded from memory, so no file is involved. The last two load a line index built
 * from a file on disk, because Save and FlushIfLive write to localPath. Tests with many variants
 * run a table of cases, with a fresh THostFile for each row so that no undo unit or content
 * carries over. Error codes are compared as plain numbers, so renumbering one in the edit methods
 * breaks these tests.
 */
#include "hostserver/hostfile.h"
#include "hostserver/hosttestclient.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(HostFileTest, CompressedTabBitmaps)
{
    std::string bitmap;
    // The end mark is a zero byte, so it is built with a count; a "\0" literal would convert to an
    // empty string and lose the mark.
    ASSERT_TRUE(ExpandTabBitmap(std::string(1, '\0'), bitmap));
    EXPECT_TRUE(bitmap.empty());
    // A repeat count is stored as one less than the repeats: 0x7E is 126, giving 127 x 8 = 1016
    // bytes, and the literal run of 6 brings it to 1022, the largest size accepted.
    std::string everyFourth = std::string("\xF0\x7E") + std::string(8, '\x88') + "\x06" + std::string(6, '\x88') +
                              std::string(1, '\0');
    ASSERT_TRUE(ExpandTabBitmap(everyFourth, bitmap));
    EXPECT_EQ(bitmap, std::string(1022, '\x88'));
    // The run announces five bytes but only one follows.
    EXPECT_FALSE(ExpandTabBitmap("\x05\x01", bitmap));               // literal runs past the end
    EXPECT_FALSE(ExpandTabBitmap("\xF0", bitmap));                   // run count missing
    EXPECT_FALSE(ExpandTabBitmap(std::string("\xF0\xFF") + std::string(8, '\x88') + std::string(1, '\0'), bitmap));   // 2048 bytes
    EXPECT_FALSE(ExpandTabBitmap("\x01\x80", bitmap));           // no end mark

    THostFile f;
    f.attrs.tabs = everyFourth;
    std::vector<int> stops = f.TabStops();
    ASSERT_GE(stops.size(), 3u);
    // Each 0x88 byte has two bits set, four apart, so the stops come every four columns; column 0
    // is not reported as a stop.
    EXPECT_EQ(stops[0], 4);
    EXPECT_EQ(stops[1], 8);
    THostFile plain;
    EXPECT_EQ(plain.TabStops()[0], 8);
}

TEST(HostFileTest, NumberedLinesKeepNumbersThroughEditsAndUndo)
{
    THostFile f;
    f.attrs.numbered = true;
    f.Load({"a", "b", "c"});
    EXPECT_EQ(f.LineNumber(0), 1000);
    EXPECT_EQ(f.LineNumber(2), 3000);
    // The new lines become indexes 1 and 2 and must share the gap between their neighbours, in
    // rising order, without renumbering the line that was at 2000.
    ASSERT_EQ(f.Insert(0, {"x", "y"}).error, 0);   // between 1.000 and 2.000
    EXPECT_EQ(f.LineNumber(0), 1000);
    EXPECT_GT(f.LineNumber(1), 1000);
    EXPECT_GT(f.LineNumber(2), f.LineNumber(1));
    EXPECT_LT(f.LineNumber(2), 2000);
    EXPECT_EQ(f.LineNumber(3), 2000);
    ASSERT_EQ(f.Replace(3, 1, {"B"}).error, 0);     // one for one keeps the number
    EXPECT_EQ(f.LineNumber(3), 2000);
    ASSERT_EQ(f.Insert(4, {"end"}).error, 0);
    EXPECT_GT(f.LineNumber(5), 3000);
    // No unit was opened, so each of the three edits made its own and takes one Undo.
    ASSERT_EQ(f.Undo(), 0);
    ASSERT_EQ(f.Undo(), 0);
    ASSERT_EQ(f.Undo(), 0);
    EXPECT_EQ(f.LineCount(), 3);
    EXPECT_EQ(f.LineNumber(1), 2000);
    // Redo replays the oldest edit first: the two inserted lines return and push "b" from index 1
    // back to index 3, still numbered 2000.
    ASSERT_EQ(f.Redo(), 0);
    EXPECT_EQ(f.LineNumber(3), 2000);
}

// The line limit refuses only an edit that grows the file past it: a file opened longer than the
// limit keeps its lines editable (overtyping one, pasting over some, taking lines away), and a
// file below it may grow up to it.
TEST(HostFileTest, OnlyAnEditThatGrowsTheFilePastTheLineLimitIsRefused)
{
    enum TEdit { kReplace, kInsert, kSplice };
    // Insert rows keep count at 0, so lines - count + added gives the expected size for all three
    // edits. With 5 lines and a limit of 3, two replaced by one leaves 4, still over the limit but
    // accepted because the file shrinks; one replaced by two would give 6 and gets error 38.
    struct TCase {
        const char* what;
        int lines, limit;
        TEdit edit;
        int first, count, added;   // kInsert: after `first`
        int error;
    } cases[] = {
        {"overtype one line of a longer file", 5, 3, kReplace, 1, 1, 1, 0},
        {"replace two lines by one", 5, 3, kReplace, 1, 2, 1, 0},
        {"replace one line by two", 5, 3, kReplace, 1, 1, 2, 38},
        {"paste one line over one", 5, 3, kSplice, 4, 1, 1, 0},
        {"paste nothing over three", 5, 3, kSplice, 0, 3, 0, 0},
        {"paste two lines over one", 5, 3, kSplice, 0, 1, 2, 38},
        {"insert into a longer file", 5, 3, kInsert, 0, 0, 1, 38},
        {"insert up to the limit", 2, 3, kInsert, 1, 0, 1, 0},
        {"insert past the limit", 3, 3, kInsert, -1, 0, 1, 38},
        {"replace growing up to the limit", 2, 3, kReplace, 0, 1, 2, 0},
        {"replace growing past the limit", 2, 3, kReplace, 0, 1, 3, 38},
        {"paste growing up to the limit", 1, 3, kSplice, 0, 1, 3, 0},
        {"paste growing past the limit", 3, 3, kSplice, 2, 1, 2, 38},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        THostFile f;
        f.maxLines = c.limit;
        std::vector<std::string> lines;
        for (int i = 0; i < c.lines; ++i)
            lines.push_back("line " + std::to_string(i));
        f.Load(lines);
        const std::vector<std::string> added(static_cast<size_t>(c.added), "new");
        const THostFile::TResult r = c.edit == kReplace ? f.Replace(c.first, c.count, added)
                                     : c.edit == kInsert ? f.Insert(c.first, added)
                                                         : f.SpliceLines(c.first, c.count, added);
        EXPECT_EQ(r.error, c.error);
        if (c.error) {
            // A refused edit must leave no trace, neither in the lines nor as an empty undo unit.
            EXPECT_EQ(f.AllLines(), lines);
            EXPECT_EQ(f.UndoCount(), 0);
        } else {
            EXPECT_EQ(f.LineCount(), c.lines - c.count + c.added);
            EXPECT_EQ(f.UndoCount(), 1);
        }
    }
}

TEST(HostFileTest, ColumnEditsAreUndoneWholeAndRefuseBadColumns)
{
    THostFile f;
    f.width = 10;
    f.Load({"abc", "defgh"});
    // "abc" grows to 3 + 6 = 9 columns and fits in 10, while "defgh" would need 11, so the edit
    // stops at index 1 and keeps the line already shifted.
    THostFile::TResult r = f.ShiftColumns(0, 2, 6, true);   // the second line would pass the width
    EXPECT_EQ(r.error, 4);
    EXPECT_EQ(r.stopLine, 1);
    EXPECT_EQ(r.changed, 1);
    EXPECT_EQ(f.Line(0), "      abc");
    // The partly done shift is still one unit, so a single Undo takes it back.
    EXPECT_EQ(f.Undo(), 0);
    EXPECT_EQ(f.Line(0), "abc");
    EXPECT_EQ(f.ShiftColumns(0, 2, 1, false).error, 0);
    EXPECT_EQ(f.DeleteColumns(0, 1, -1, 1, true).error, 57);
    EXPECT_EQ(f.DeleteColumns(0, 1, 0, -1, true).error, 58);
    EXPECT_EQ(f.InsertColumn(0, 1, -2, -1, "x").error, 22);
    // The largest int must be refused before anything is added to it, since signed overflow is
    // undefined.
    EXPECT_EQ(f.InsertColumn(0, 1, 0x7FFFFFFF, -1, "x").error, 22);
    EXPECT_EQ(f.ShiftColumns(0, 1, 0x7FFFFFFF, true).error, 22);
    // The range starts inside the file but runs past its two lines; the next call starts past the
    // end and gets a different code, even with a count of 0.
    EXPECT_EQ(f.DeleteColumns(1, 5, 0, 1, true).error, 17);
    EXPECT_EQ(f.TabLines(3, 0, true).error, 3);
}

// Column edits of a record keep its length and, in a COBOL file with change tags, its tag in
// columns 66-73: blanks pushed past the end go, and a line whose text cannot take the edit stops
// it there with the lines before it changed.
TEST(HostFileTest, ColumnEditsKeepRecordWidthsAndChangeTags)
{
    const std::string tag = "AN141201";
    // Pads the text to 66 columns so that the eight tag characters land in columns 66-73, making a
    // record of 74.
    auto record = [&](const std::string& text, const std::string& t) {
        std::string r = text;
        r.resize(66, ' ');
        return r + t;
    };
    const std::string blankTag(8, ' ');
    // 1 + 64 + 1 characters fill the text area with no trailing blank to give up, so inserting
    // even one column cannot fit.
    const std::string full = std::string(" ") + std::string(64, 'x') + ".";   // 66 columns of text
    struct TCase {
        const char* name;
        int language;
        int width;
        std::vector<std::string> lines;
        std::function<THostFile::TResult(THostFile&)> edit;
        int error, stopLine, changed;
        std::vector<std::string> after;
    } cases[] = {
        {"insert into tagged records", 4, 66, {record(" A.", blankTag), record(" BB.", tag), " SHORT."},
         [](THostFile& f) { return f.InsertColumn(0, 3, 2, -1, "|"); }, 0, -1, 3,
         {record(" A|.", blankTag), record(" B|B.", tag), " S|HORT."}},
        {"insert stops at a full text", 4, 66, {record(" A.", tag), record(full, tag), record(" C.", tag)},
         [](THostFile& f) { return f.InsertColumn(0, 3, 1, -1, "|"); }, 4, 1, 1,
         {record(" |A.", tag), record(full, tag), record(" C.", tag)}},
        {"delete closes the gap before the tag", 4, 66, {record(" ABCD.", tag)},
         [](THostFile& f) { return f.DeleteColumns(0, 1, 1, 2, false); }, 0, -1, 1, {record(" CD.", tag)}},
        {"shift right inside the text", 4, 66, {record(" A.", tag), record(full, tag)},
         [](THostFile& f) { return f.ShiftColumns(0, 1, 3, true); }, 0, -1, 1,
         {record("    A.", tag), record(full, tag)}},
        {"blanks past the width go", 7, 8, {"ab      ", "abc"},
         [](THostFile& f) { return f.InsertColumn(0, 2, 1, -1, "|"); }, 0, -1, 2, {"a|b     ", "a|bc"}},
        {"a longer record keeps its length", 7, 4, {"ab      "},
         [](THostFile& f) { return f.InsertColumn(0, 1, 0, -1, "|"); }, 0, -1, 1, {"|ab     "}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        THostFile f;
        f.language = c.language;
        f.width = c.width;
        f.Load(c.lines);
        const THostFile::TResult r = c.edit(f);
        EXPECT_EQ(r.error, c.error);
        if (c.error) {
            // Rows that succeed carry -1 here, which is not compared.
            EXPECT_EQ(r.stopLine, c.stopLine);
        }
        EXPECT_EQ(r.changed, c.changed);
        // Also compared after an error: lines before the stop keep their change, and later ones
        // stay as loaded even if the edit would have fitted them.
        EXPECT_EQ(f.AllLines(), c.after);
    }
}

TEST(HostFileTest, RevertReturnsToTheLastSave)
{
    hosttest::TServedFolder folder;
    std::string path = folder.Path("/home/ann/r.txt");
    hosttest::WriteFile(path, "one\n");
    std::string error;
    THostFile f;
    f.localPath = path;
    f.Load(THostLineIndex::Build(path, f.attrs, 8172, error));
    f.Replace(0, 1, {"two"});
    ASSERT_TRUE(f.Save(error)) << error;
    f.Replace(0, 1, {"three"});
    f.Insert(0, {"four"});
    EXPECT_TRUE(f.modified);
    // Saving does not empty the undo list, so the edit made before it still counts along with the
    // two after it.
    EXPECT_EQ(f.UndoCount(), 3);
    f.Revert();
    // The save moved the revert point from "one" to "two".
    EXPECT_EQ(f.AllLines(), (std::vector<std::string>{"two"}));
    EXPECT_FALSE(f.modified);
    EXPECT_EQ(f.UndoCount(), 0);
    EXPECT_EQ(f.RedoCount(), 0);
    EXPECT_EQ(hosttest::ReadFile(path), "two\n");
}

TEST(HostFileTest, WorkFilesWriteThroughAndRevertToTheOpenedContent)
{
    hosttest::TServedFolder folder;
    std::string path = folder.Path("/home/ann/w.txt");
    hosttest::WriteFile(path, "a\nb\n");
    std::string error;
    THostFile f;
    f.localPath = path;
    f.attrs.workFile = true;
    f.Load(THostLineIndex::Build(path, f.attrs, 8172, error));
    f.Replace(1, 1, {"B", "C"});
    // Replace closed its own unit, so the change is ready to be written; an open unit would hold
    // it back.
    ASSERT_TRUE(f.FlushIfLive(error)) << error;
    EXPECT_EQ(hosttest::ReadFile(path), "a\nB\nC\n");
    // The content still reads the file as opened, though the write replaced it on disk.
    EXPECT_EQ(f.AllLines(), (std::vector<std::string>{"a", "B", "C"}));
    // Unlike Save, writing through does not move the revert point, so the opened lines return and
    // the disk is out of date until the next flush.
    f.Revert();
    EXPECT_EQ(f.AllLines(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(f.FlushIfLive(error)) << error;
    EXPECT_EQ(hosttest::ReadFile(path), "a\nb\n");
    // Nothing changed since: a second revert writes nothing.
    struct stat before {}, after {};
    ::stat(path.c_str(), &before);
    f.Revert();
    ASSERT_TRUE(f.FlushIfLive(error));
    ::stat(path.c_str(), &after);
    // This relies on a write putting a new file at the path rather than rewriting it in place: an
    // unchanged inode number is the sign that the flush wrote nothing.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

} // namespace
