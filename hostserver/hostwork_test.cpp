// Search and replace, find-all, the host clipboard and paste, print on host and host commands,
// against a server on a thread and a temporary served folder.
#include "hostserver/hosttestclient.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <set>

using namespace hosttest;

namespace {

// Drives a live host server through its wire protocol and checks both the replies and the text or
// files left behind. A test sets the option fields first, because StartServer passes them on
// through Customize before it logs in; it then opens a document and works on its handle. Requests
// that wait for one answer go through Call or Search, while tests of overlapping work use Send and
// then read the replies in order. After a change, All reads the document back, so the reported
// counts are compared with the real text. The slow-search and command fixtures reuse all this and
// only change an option in SetUp.
class HostWorkTest : public TServerTest
{
protected:
    // Starts the server and logs in as ann.
    void StartServer(bool mpe = false)
    {
        // A fatal assertion inside the base call leaves only that function, so the failure has to
        // be checked here before a login is tried on a server that may not be up.
        TServerTest::StartServer(mpe);
        if (HasFatalFailure())
            return;
        // The two host modes take different login requests, but both must be answered with the
        // server info code before a test goes on.
        if (mpe)
            ASSERT_EQ(client.LoginMpe("ANN.DEV", "upw,apw,").Code(), txServerInfo);
        else
            ASSERT_EQ(client.LoginHpux().Code(), txServerInfo);
    }
    // Carries the fixture's fields into the server's options. A field changed after StartServer
    // has no effect on the options filled in here, so tests and SetUp assign them beforehand.
    void Customize(THostOptions& o) override
    {
        o.allowCommands = allowCommands;
        o.slowSearch = slowSearch;
        o.commandTimeout = commandTimeout;
        o.commandOutputLimit = outputLimit;
    }
    TReplyBody Search(const std::string& h, std::vector<TEntry> entries)
    {
        // The handle goes in front of the case's own entries. The vector is taken by value, so the
        // case tables the tests loop over stay unchanged.
        entries.insert(entries.begin(), Text(tagFileHandle, h));
        return client.Call(txSearchReplace, entries);
    }
    std::vector<std::string> All(const std::string& h) { return client.Lines(h, 0, 100000, ++serial); }
    // Replies until one carries the tag (or the time runs out).
    std::vector<TReplyBody> Until(int32_t tag, int timeoutMs = 5000)
    {
        std::vector<TReplyBody> out;
        for (;;) {
            TReplyBody r = client.Next(timeoutMs);
            if (r.body.empty())
                return out;
            out.push_back(r);
            if (r.Has(tag) || r.Error() != 0)
                return out;
        }
    }

    // Off by default, and CommandsAreRefusedUnlessAllowed depends on that; HostCommandTest turns
    // it on.
    bool allowCommands = false;
    int slowSearch = 0;
    // In seconds: with 1 here the server's message says the command ran longer than 1 seconds.
    int commandTimeout = 300;
    // In bytes, 1 MiB by default; the limit test lowers it to 4096 so that a flood ends quickly.
    int outputLimit = 1048576;
    int serial = 0;
};

const char kText[] =
    "alpha beta\n"        // 0
    "  Alpha12 beta\n"    // 1
    "gamma alphabet\n"    // 2
    "x alpha y alpha\n"   // 3
    "nothing here\n";     // 4

// ---------------------------------------------------------------------------------------------
// Search

TEST_F(HostWorkTest, FindRepliesWithTheMatchOrNotFound)
{
    StartServer();
    std::string h = OpenWith("s.txt", kText);
    struct TCase
    {
        // Names the case in the failure trace, since all cases share the same assertions.
        const char* what;
        std::vector<TEntry> entries;
        int line, column, length;   // line -1: error 26
    };
    std::vector<TCase> cases = {
        {"forward from the start", {Text(tagSearchString, "alpha"), Int(tagFirstLine, 0), Int(tagLineCount, 5)}, 0, 0, 5},
        {"forward after a column", {Text(tagSearchString, "alpha"), Int(tagFirstLine, 0), Int(tagStartColumn, 1), Int(tagLineCount, 5)}, 2, 6, 5},
        {"ignore case", {Text(tagSearchString, "ALPHA"), Int(tagIgnoreCase, 1), Int(tagFirstLine, 1), Int(tagLineCount, 4)}, 1, 2, 5},
        {"whole words", {Text(tagSearchString, "alpha"), Int(tagSmartSearch, 1), Int(tagFirstLine, 2), Int(tagLineCount, 3)}, 3, 2, 5},
        {"column range", {Text(tagSearchString, "alpha"), Int(tagFirstSearchColumn, 4), Int(tagLastSearchColumn, 15), Int(tagFirstLine, 3), Int(tagLineCount, 2)}, 3, 10, 5},
        {"range ends before the match", {Text(tagSearchString, "nothing"), Int(tagFirstLine, 0), Int(tagLineCount, 4)}, -1, 0, 0},
        {"last line bounded by the end column", {Text(tagSearchString, "alpha"), Int(tagFirstLine, 3), Int(tagStartColumn, 3), Int(tagEndColumn, 14), Int(tagLineCount, 1)}, -1, 0, 0},
        {"last line match inside the end column", {Text(tagSearchString, "alpha"), Int(tagFirstLine, 3), Int(tagStartColumn, 3), Int(tagEndColumn, 15), Int(tagLineCount, 1)}, 3, 10, 5},
        {"backward takes the last match before the column", {Text(tagSearchString, "alpha"), Int(tagSearchReverse, 1), Int(tagFirstLine, 3), Int(tagStartColumn, 14), Int(tagLineCount, 4)}, 3, 2, 5},
        {"backward to earlier lines", {Text(tagSearchString, "beta"), Int(tagSearchReverse, 1), Int(tagFirstLine, 3), Int(tagLineCount, 4)}, 1, 10, 4},
        {"backward last line from the end column on", {Text(tagSearchString, "Alpha"), Int(tagSearchReverse, 1), Int(tagFirstLine, 2), Int(tagStartColumn, 0), Int(tagEndColumn, 1), Int(tagLineCount, 2)}, 1, 2, 5},
        {"backward last line before the end column", {Text(tagSearchString, "Alpha"), Int(tagSearchReverse, 1), Int(tagFirstLine, 2), Int(tagStartColumn, 0), Int(tagEndColumn, 3), Int(tagLineCount, 2)}, -1, 0, 0},
        {"host pattern", {Text(tagSearchString, "@##@"), Int(tagMatchPattern, 1), Int(tagFirstLine, 0), Int(tagLineCount, 5)}, 1, 7, 7},
        {"regular expression", {Text(tagSearchString, "al[a-z]+et"), Int(tagRegularExpression, 1), Int(tagFirstLine, 0), Int(tagLineCount, 5)}, 2, 6, 8},
        {"nothing matches", {Text(tagSearchString, "omega"), Int(tagFirstLine, 0), Int(tagLineCount, 5)}, -1, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TReplyBody r = Search(h, c.entries);
        EXPECT_EQ(r.Code(), txSearchReplace);
        // The reply must carry the tracking number of its request, also when nothing was found.
        EXPECT_EQ(r.Tracking(), 0xFFFF0001u);
        if (c.line < 0) {
            EXPECT_EQ(r.Error(), 26);
            EXPECT_FALSE(r.Has(tagFoundLine));
        } else {
            EXPECT_EQ(r.Error(), 0);
            EXPECT_EQ(r.Int(tagFoundLine), c.line);
            EXPECT_EQ(r.Int(tagFoundColumn), c.column);
            EXPECT_EQ(r.Int(tagFoundLength), c.length);
        }
    }
}

TEST_F(HostWorkTest, BadSearchRequestsAreRefused)
{
    StartServer();
    std::string h = OpenWith("s.txt", kText);
    struct TCase
    {
        const char* what;
        std::vector<TEntry> entries;
        int error;
    };
    std::vector<TCase> cases = {
        {"no search text", {Int(tagFirstLine, 0)}, 34},
        {"empty search text", {Text(tagSearchString, ""), Int(tagFirstLine, 0)}, 12},
        {"no first line", {Text(tagSearchString, "a")}, 23},
        {"first line below 0", {Text(tagSearchString, "a"), Int(tagFirstLine, -1)}, 2},
        {"first line past the end", {Text(tagSearchString, "a"), Int(tagFirstLine, 5)}, 3},
        {"reverse replace", {Text(tagSearchString, "a"), Text(tagReplaceString, "b"), Int(tagSearchReverse, 1), Int(tagFirstLine, 0)}, 47},
        {"broken expression", {Text(tagSearchString, "(a"), Int(tagRegularExpression, 1), Int(tagFirstLine, 0)}, 27},
        {"empty column range", {Text(tagSearchString, "a"), Int(tagFirstSearchColumn, 5), Int(tagLastSearchColumn, 5), Int(tagFirstLine, 0)}, 29},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TReplyBody r = Search(h, c.entries);
        EXPECT_EQ(r.Code(), txSearchReplace);
        EXPECT_EQ(r.Error(), c.error);
    }
    // The length is given explicitly because the handle begins with zero bytes, which would
    // otherwise end the string at once and send an empty handle.
    TReplyBody bad = client.Call(txSearchReplace, {Text(tagFileHandle, std::string("\0\0\0\x07", 4)),
                                                   Text(tagSearchString, "a"), Int(tagFirstLine, 0)});
    EXPECT_EQ(bad.Error(), 9);
}

TEST_F(HostWorkTest, ReplaceChangesTheRangeAndIsOneUndoUnit)
{
    StartServer();
    std::string h = OpenWith("r.txt", "ab ab\nxx\nab\nab ab\n");
    TReplyBody r = Search(h, {Text(tagSearchString, "(a)(b)"), Int(tagRegularExpression, 1), Text(tagReplaceString, "<\\2\\1>"),
                              Int(tagFirstLine, 0), Int(tagStartColumn, 1), Int(tagEndColumn, 2), Int(tagLineCount, 4),
                              Int(tagSearchReverse, 0)});
    ASSERT_EQ(r.Error(), 0) << r.Text(tagErrorText);
    EXPECT_EQ(r.Int(tagReplaceCount), 3);   // not the one before column 1, not the one past column 2 of the last line
    EXPECT_EQ(r.Int(tagChangedFirstLine), 0);
    EXPECT_EQ(r.Int(tagChangedLastLine), 3);
    // After a replace the found position is that of the last replacement, and its length is that
    // of the new text: <ba> has 4 characters where ab had 2.
    EXPECT_EQ(r.Int(tagFoundLine), 3);
    EXPECT_EQ(r.Int(tagFoundColumn), 0);
    EXPECT_EQ(r.Int(tagFoundLength), 4);
    EXPECT_EQ(All(h), (std::vector<std::string>{"ab <ba>", "xx", "<ba>", "<ba> ab"}));

    // One undo has to take back all three replacements on three lines. The redo further down is
    // the same request with a redo tag, and must bring them back together.
    TReplyBody undo = client.Call(txUndo, {Text(tagFileHandle, h)});
    EXPECT_EQ(undo.Error(), 0);
    EXPECT_EQ(undo.Int(tagTotalLines), 4);
    EXPECT_EQ(All(h), (std::vector<std::string>{"ab ab", "xx", "ab", "ab ab"}));
    EXPECT_EQ(client.Call(txUndo, {Text(tagFileHandle, h), Int(tagRedo, 1)}).Error(), 0);
    EXPECT_EQ(All(h)[2], "<ba>");
}

TEST_F(HostWorkTest, ReplaceKeepsGoingPastItsOwnTextAndEmptyMatches)
{
    StartServer();
    std::string h = OpenWith("r.txt", "aaa\nabc\n");
    // The new text contains the search text, so the search must go on behind what it inserted:
    // three matches in aaa give six letters. Starting again inside the new text would never end.
    TReplyBody r = Search(h, {Text(tagSearchString, "a"), Text(tagReplaceString, "aa"), Int(tagFirstLine, 0), Int(tagLineCount, 1)});
    EXPECT_EQ(r.Int(tagReplaceCount), 3);
    // The expression matches the empty text before a, b and c. After an empty match the search
    // must step over one character, or it would match at the same place forever.
    r = Search(h, {Text(tagSearchString, "x*"), Int(tagRegularExpression, 1), Text(tagReplaceString, "-"), Int(tagFirstLine, 1),
                   Int(tagLineCount, 1)});
    EXPECT_EQ(r.Int(tagReplaceCount), 3);   // an empty match at the very end is not taken, as find again does not
    EXPECT_EQ(All(h), (std::vector<std::string>{"aaaaaa", "-a-b-c"}));
}

TEST_F(HostWorkTest, ReplaceThatWouldOverflowStopsAndReportsTheLine)
{
    StartServer();
    // 78 letters and ab make a line of exactly 80 columns. Replacing ab by abcd there would need
    // 82, while the short lines around it have room.
    std::string wide(78, 'w');
    std::string h = OpenWith("w.txt", "ab\n" + wide + "ab\nab\n");   // width 80
    TReplyBody r = Search(h, {Text(tagSearchString, "ab"), Text(tagReplaceString, "abcd"), Int(tagFirstLine, 0), Int(tagLineCount, 3)});
    EXPECT_EQ(r.Error(), 4);
    EXPECT_EQ(r.Int(tagStopLine), 1);
    EXPECT_EQ(r.Int(tagReplaceCount), 1);
    EXPECT_EQ(All(h), (std::vector<std::string>{"abcd", wide + "ab", "ab"}));
    EXPECT_EQ(client.Call(txUndo, {Text(tagFileHandle, h)}).Error(), 0);   // the partial replace is a unit
    EXPECT_EQ(All(h)[0], "ab");

    // Nothing replaced and an error: the client drops the command, so no unit is left to undo.
    r = Search(h, {Text(tagSearchString, "wab"), Text(tagReplaceString, "wabcd"), Int(tagFirstLine, 1), Int(tagLineCount, 1)});
    // Again the result would be 82 columns wide, but this time on the first line, so the count is
    // 0. The undo below must then fail with 18: the earlier unit was already undone and this
    // request added none.
    EXPECT_EQ(r.Error(), 4);
    EXPECT_EQ(r.Int(tagReplaceCount), 0);
    EXPECT_EQ(client.Call(txUndo, {Text(tagFileHandle, h)}).Error(), 18);
}

// In a COBOL file with change tags a replace works on the text and measures it against the 66 text
// columns: the tag stays in its columns and is never searched, a line without a tag gets none, and
// only a text that would pass column 66 stops the replace.
TEST_F(HostWorkTest, ReplaceInATaggedFileEditsTheTextAndKeepsTheTags)
{
    ::mkdir(folder.Path("/.yarlo-hostd").c_str(), 0755);
    // The attributes are written before the server starts. They give the file its language, make
    // its tags visible and set the tag prefix.
    WriteFile(folder.Path("/.yarlo-hostd/attributes"), "/home/ann/prog language=4;showtags=1;datefmt=0;prefix=ANN\n");
    StartServer();
    // Pads the text with blanks to 66 columns and puts the tag behind it, so a tag starts at
    // column 66 whatever the length of the text.
    auto record = [](std::string text, const std::string& tag) {
        text.resize(66, ' ');
        return text + tag;
    };
    // Each record tests one rule. The search text has 8 characters, so 58 letters and the text
    // fill the 66 columns exactly, and a replacement one character longer can't fit.
    const std::vector<std::string> model = {
        record("A VALUE 8.", "BK141210"),
        record("B", "VALUE 8."),                             // only the tag holds the text
        "C VALUE 8.",                                         // no tag
        record(std::string(58, 'x') + "VALUE 8.", "AN141201"),   // the text fills its 66 columns
        record("D VALUE 8.", "AN141201"),
    };
    std::string content;
    for (const std::string& line : model)
        content += line + "\n";
    std::string h = OpenWith("prog", content);
    // The tags must come back as part of the lines, unchanged by the open; the later comparisons
    // rely on it.
    ASSERT_EQ(All(h), model);

    TReplyBody r = Search(h, {Text(tagSearchString, "VALUE 8."), Text(tagReplaceString, "VALUE 88."), Int(tagFirstLine, 0),
                              Int(tagLineCount, 5)});
    EXPECT_EQ(r.Error(), 4);
    EXPECT_EQ(r.Int(tagStopLine), 3);
    EXPECT_EQ(r.Int(tagReplaceCount), 2);
    std::vector<std::string> expected = model;
    expected[0] = record("A VALUE 88.", "BK141210");
    expected[2] = "C VALUE 88.";
    EXPECT_EQ(All(h), expected);

    // The text ends where its blanks begin, not after the tag.
    r = Search(h, {Text(tagSearchString, "8\\.$"), Int(tagRegularExpression, 1), Text(tagReplaceString, "9."),
                   Int(tagFirstLine, 4), Int(tagLineCount, 1)});
    EXPECT_EQ(r.Error(), 0) << r.Text(tagErrorText);
    EXPECT_EQ(r.Int(tagReplaceCount), 1);
    // Old and new text have the same length here. The point is that the end-of-line anchor matched
    // right behind the full stop, in front of the padding and the tag.
    expected[4] = record("D VALUE 9.", "AN141201");
    EXPECT_EQ(All(h), expected);

    // Up to the last text column is room enough.
    r = Search(h, {Text(tagSearchString, "xxVALUE 8."), Text(tagReplaceString, "xVALUE 88."), Int(tagFirstLine, 3),
                   Int(tagLineCount, 1)});
    EXPECT_EQ(r.Error(), 0) << r.Text(tagErrorText);
    EXPECT_EQ(r.Int(tagReplaceCount), 1);
    // One x is given up for the extra 8: 57 letters and 9 characters are again 66, so the same
    // line that stopped the first replace now passes.
    expected[3] = record(std::string(57, 'x') + "VALUE 88.", "AN141201");
    EXPECT_EQ(All(h), expected);
}

TEST_F(HostWorkTest, ReplaceFindingNothingKeepsAnEmptyUnitAndReadOnlyRefuses)
{
    StartServer();
    std::string h = OpenWith("n.txt", "abc\n");
    // The client keeps a replace that found nothing on its undo stack, so the host keeps a unit
    // for it: an empty one. Its undo changes nothing; the next undo takes back the earlier change.
    ASSERT_EQ(Search(h, {Text(tagSearchString, "b"), Text(tagReplaceString, "B"), Int(tagFirstLine, 0)}).Int(tagReplaceCount), 1);
    // Finding nothing is no error for a replace, unlike a plain search, which answers 26. The
    // count is 0 and no changed range is reported.
    TReplyBody r = Search(h, {Text(tagSearchString, "zz"), Text(tagReplaceString, "y"), Int(tagFirstLine, 0)});
    EXPECT_EQ(r.Error(), 0);
    EXPECT_EQ(r.Int(tagReplaceCount), 0);
    EXPECT_FALSE(r.Has(tagChangedFirstLine));
    // Two undos follow for two requests: the first removes the empty unit and leaves aBc, the
    // second brings back abc. If the server kept no empty unit, the first would already undo the
    // real change and client and server would be one step apart.
    EXPECT_EQ(client.Call(txUndo, {Text(tagFileHandle, h)}).Error(), 0);
    EXPECT_EQ(All(h), (std::vector<std::string>{"aBc"}));
    EXPECT_EQ(client.Call(txUndo, {Text(tagFileHandle, h)}).Error(), 0);
    EXPECT_EQ(All(h), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(client.Call(txUndo, {Text(tagFileHandle, h)}).Error(), 18);

    // A second, read-only handle on the same file. The right to change text belongs to the handle,
    // so the file being open for writing elsewhere doesn't help.
    std::string ro;
    client.Open("n.txt", kOpenReadOnly, &ro);
    r = Search(ro, {Text(tagSearchString, "abc"), Text(tagReplaceString, "y"), Int(tagFirstLine, 0)});
    EXPECT_EQ(r.Error(), 24);
    r = Search(ro, {Text(tagSearchString, "abc"), Int(tagFirstLine, 0)});   // finding is fine
    EXPECT_EQ(r.Error(), 0);
}

// ---------------------------------------------------------------------------------------------
// Interrupts and work that runs while other requests arrive

class HostSlowWorkTest : public HostWorkTest
{
protected:
    // GoogleTest runs SetUp before the test body, so the value is in place when the body calls
    // StartServer.
    void SetUp() override { slowSearch = 20; }   // one line per step, 20 ms apart
};

// Gives n equal lines, each with its newline, so that the line count and the time of a slow search
// are easy to work out.
std::string ManyLines(int n, const std::string& text)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += text + "\n";
    return s;
}

TEST_F(HostSlowWorkTest, KeepAlivesAreAnsweredAndOtherRequestsWaitForTheSearch)
{
    StartServer();
    std::string h = OpenWith("slow.txt", ManyLines(30, "none") + "target\n");
    client.Send(Tagged(txSearchReplace, 0xFFFF0007u,
                       {Text(tagFileHandle, h), Text(tagSearchString, "target"), Int(tagFirstLine, 0), Int(tagLineCount, 31)}));
    client.Send(Tagged(txGetLines, 0xFFFF0008u, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 1), Int(tagRequestSerial, 1)}));
    // Sent last but expected first: a keep-alive may overtake the running search, while the
    // request for lines may not.
    client.Send(MakeBareHeader(txKeepAlive).str());
    TReplyBody first = client.Next();
    EXPECT_EQ(first.Code(), txKeepAlive);   // answered while the search runs
    TReplyBody found = client.Next();
    EXPECT_EQ(found.Code(), txSearchReplace);
    EXPECT_EQ(found.Int(tagFoundLine), 30);
    TReplyBody lines = client.Next();
    EXPECT_EQ(lines.Code(), txGetLines);   // after the search's reply, in request order
    EXPECT_EQ(lines.Tracking(), 0xFFFF0008u);
}

TEST_F(HostSlowWorkTest, InterruptStopsASearchAndItIsStillAnswered)
{
    StartServer();
    std::string h = OpenWith("slow.txt", ManyLines(200, "none") + "target\n");
    auto started = std::chrono::steady_clock::now();
    client.Send(Tagged(txSearchReplace, 0xFFFF0007u,
                       {Text(tagFileHandle, h), Text(tagSearchString, "target"), Int(tagFirstLine, 0), Int(tagLineCount, 201)}));
    // Gives the search time to begin, so that the interrupt hits running work. Only about five of
    // the 201 lines are done by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Carries the tracking number of the search it is meant to stop.
    client.Send(Tagged(txInterrupt, 0xFFFF0007u, {}));
    TReplyBody r = client.Next();
    EXPECT_EQ(r.Code(), txSearchReplace);
    EXPECT_EQ(r.Tracking(), 0xFFFF0007u);
    // The client gets the same code as for a text that wasn't found, so it needs no special
    // handling for a search cut short.
    EXPECT_EQ(r.Error(), 26);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));   // 200 lines take 4 s
}

TEST_F(HostSlowWorkTest, InterruptedReplaceReportsWhatItReplaced)
{
    StartServer();
    std::string h = OpenWith("slow.txt", ManyLines(200, "a"));
    client.Send(Tagged(txSearchReplace, 0xFFFF0007u,
                       {Text(tagFileHandle, h), Text(tagSearchString, "a"), Text(tagReplaceString, "b"), Int(tagFirstLine, 0),
                        Int(tagLineCount, 200)}));
    // At 20 ms a line about seven lines are done by now. The exact number depends on timing, so
    // the test accepts any count between 0 and 200 and then checks the document against it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    client.Send(MakeBareHeader(txInterrupt).str());
    TReplyBody r = client.Next();
    ASSERT_EQ(r.Code(), txSearchReplace);
    // Unlike an interrupted search, an interrupted replace is a success: part of the work was done
    // and the client has to learn how much.
    EXPECT_EQ(r.Error(), 0);
    int count = r.Int(tagReplaceCount);
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 200);
    std::vector<std::string> lines = All(h);
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "b"), count);
    EXPECT_EQ(r.Int(tagChangedLastLine), count - 1);
}

TEST_F(HostSlowWorkTest, BareInterruptEndsAFindAllWithoutFurtherReplies)
{
    StartServer();
    std::string h = OpenWith("slow.txt", ManyLines(200, "hit"));
    // A request for lines becomes a find-all when it carries a search text. The line count -1
    // stands for the rest of the document.
    client.Send(Tagged(txGetLines, 0xFFFF0009u,
                       {Text(tagFileHandle, h), Text(tagSearchString, "hit"), Int(tagIgnoreCase, 0), Int(tagSmartSearch, 0),
                        Int(tagFirstLine, 0), Int(tagLineCount, -1)}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.Send(MakeBareHeader(txInterrupt).str());
    // The keep-alive marks a point in the stream: its answer must be the next thing to arrive, so
    // no partial result came before it. The wait of 300 ms after it shows that none comes later.
    client.Send(MakeBareHeader(txKeepAlive).str());
    EXPECT_EQ(client.Next().Code(), txKeepAlive);
    TReplyBody more;
    EXPECT_FALSE(client.Receive(more, 300)) << "code " << more.Code();
}

// ---------------------------------------------------------------------------------------------
// Find-all

struct TFindAllRecord
{
    // A dot stands for the document the request was made on; followed files have their full path.
    std::string name;
    // Stays 0 for a file that could be read. It belongs to this one file and doesn't end the
    // find-all.
    int error = 0;
    std::string errorText;
    // Indexes count from 0. The host number is usually one more, but follows the file's own
    // numbering where it is numbered.
    std::vector<std::pair<int, int>> lines;   // index, host line number
    // Runs parallel to lines: the text at a position belongs to the pair at the same position.
    std::vector<std::string> texts;
};

// Reads the replies of one find-all, in entry order, until tag 131.
std::vector<TFindAllRecord> ReadFindAll(TClient& client, int* replies = nullptr, int* error = nullptr)
{
    // Kept outside the reply loop because a record can go on over several replies. Only a name tag
    // starts a new one, and line tags are added to the newest record whichever reply they come in.
    std::vector<TFindAllRecord> records;
    int n = 0;
    for (;;) {
        TReplyBody r = client.Next();
        // An empty body means that no reply came in time. The loop then ends and the caller's
        // checks fail on what is missing, instead of the test hanging.
        if (r.body.empty())
            break;
        ++n;
        EXPECT_EQ(r.Code(), txGetLines);
        // A request-level error is the final reply, with no end tag after it, so reading on would
        // only wait for the time limit.
        if (r.Error()) {
            if (error)
                *error = r.Error();
            break;
        }
        // The packet is a local of its own because the iterator works through its address and it
        // must live as long as the iterator.
        TTaggedYarloPacket p = r.Packet();
        TTaggedPacketTagIterator it(&p, 0);
        bool end = false;
        for (;;) {
            int32_t tag = it.NextTag();
            if (tag == 0)
                break;
            CString v;
            it.NextValue(&v);
            std::string s = v.str();
            // The name must come before the values, errors and lines that belong to it, since
            // those are stored in the newest record.
            if (tag == tagListFileName) {
                records.emplace_back();
                records.back().name = s;
            } else if (tag == tagListFileValue) {
                records.back().error = static_cast<int>(ReadBE32(s.data()));
            } else if (tag == tagErrorText) {
                records.back().errorText = s;
            } else if (tag == tagNumberedLine) {
                // The value begins with two big-endian 32-bit numbers, index and host number, and
                // the text starts at byte 8. For the first match in main.c they are 0 and 1,
                // followed by "alpha one".
                records.back().lines.emplace_back(static_cast<int>(ReadBE32(s.data())), static_cast<int>(ReadBE32(s.data() + 4)));
                records.back().texts.push_back(s.substr(8));
            } else if (tag == tagListEnd) {
                end = true;
            }
        }
        // Tested after the whole reply has been read, as the end tag can share a reply with the
        // last lines.
        if (end)
            break;
    }
    if (replies)
        *replies = n;
    return records;
}

TEST_F(HostWorkTest, FindAllListsMatchesAndFollowsIncludes)
{
    ::mkdir(folder.Path("/home/ann/inc").c_str(), 0755);
    // The header includes the document that includes it. The search must notice the circle, or it
    // would follow the two files without end.
    WriteFile(folder.Path("/home/ann/inc/b.h"), "beta\nalpha in b\n#include \"../main.c\"\n");
    StartServer();
    std::string h = OpenWith("main.c", "alpha one\n#include \"inc/b.h\"\n#include <missing.h>\nzeta\nalpha two\n");
    client.Send(Tagged(txGetLines, 0xFFFF0009u,
                       {Text(tagFileHandle, h), Text(tagSearchString, "alpha"), Int(tagIgnoreCase, 0), Int(tagSmartSearch, 0),
                        Int(tagFirstLine, 0), Int(tagLineCount, -1), Int(tagFindAllOption1, 1)}));
    std::vector<TFindAllRecord> records = ReadFindAll(client);
    // The records follow the order of the text: the document, the header, the missing file, and
    // the document again.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].name, ".");
    EXPECT_EQ(records[0].lines, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(records[0].texts[0], "alpha one");
    EXPECT_EQ(records[1].name, "/home/ann/inc/b.h");   // the document itself is not searched again
    EXPECT_EQ(records[1].error, 0);
    EXPECT_EQ(records[1].lines, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(records[2].name, "/home/ann/missing.h");
    EXPECT_EQ(records[2].error, 1);
    EXPECT_FALSE(records[2].errorText.empty());
    EXPECT_TRUE(records[2].lines.empty());
    EXPECT_EQ(records[3].name, ".");   // lines after a followed file start a new record of the document
    EXPECT_EQ(records[3].lines, (std::vector<std::pair<int, int>>{{4, 5}}));
}

TEST_F(HostWorkTest, FindAllWithoutOptionsStaysInTheRangeAndSplitsLargeResults)
{
    StartServer();
    std::string h = OpenWith("big.txt", ManyLines(3000, "match this line please"));
    client.Send(Tagged(txGetLines, 0xFFFF0009u,
                       {Text(tagFileHandle, h), Text(tagSearchString, "MATCH"), Int(tagIgnoreCase, 1), Int(tagSmartSearch, 1),
                        Int(tagFirstLine, 10), Int(tagLineCount, 2900)}));
    int replies = 0;
    std::vector<TFindAllRecord> records = ReadFindAll(client, &replies);
    // The split into replies must not show in the result: a later reply goes on with the same
    // record and doesn't name the document again.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].lines.size(), 2900u);
    EXPECT_EQ(records[0].lines.front(), std::make_pair(10, 11));
    EXPECT_EQ(records[0].lines.back(), std::make_pair(2909, 2910));
    // With 22 characters of text and 8 bytes of numbers a line, the result takes about 87000
    // bytes.
    EXPECT_GT(replies, 3);   // several replies of bounded size, the last with the end tag
}

// Find-all of plain text lists the lines a find stops at, case-sensitive or not, whole words or
// not: also where the text starts in one line and goes on in the next, ends a line, or appears
// more than once in a line; over a file long enough to be read in several blocks.
TEST_F(HostWorkTest, FindAllOfPlainTextListsEveryLineThatHoldsIt)
{
    // The lines at 2 and 3 hold the text only across a line break and must never be listed. NEEDLE
    // counts only when case is ignored, and the last line holds the word twice but never as a
    // whole word.
    const char* group[] = {"a needle here", "needlepoint needle", "nee", "dle", "NEEDLE", "x needle", "needleneedle"};
    // A group has 70 bytes with its newlines, so 2000 of them give 14000 lines and 140000 bytes.
    // As the group repeats, a match falls on many different positions within a block.
    const int groups = 2000;
    std::string text;
    for (int g = 0; g < groups; ++g)
        for (const char* line : group)
            text += std::string(line) + "\n";
    struct Case {
        const char* what;
        int ignoreCase, smart;
        std::vector<int> inGroup;   // the lines of each group that are listed
    };
    // With whole words the line at 1 stays, because a free-standing needle follows needlepoint; a
    // search that gave up after the first rejected match would lose it. The line at 6 drops out.
    const Case cases[] = {
        {"case-sensitive", 0, 0, {0, 1, 5, 6}},
        {"case-sensitive whole words", 0, 1, {0, 1, 5}},
        {"case-blind", 1, 0, {0, 1, 4, 5, 6}},
        {"case-blind whole words", 1, 1, {0, 1, 4, 5}},
    };
    StartServer();
    std::string h = OpenWith("hay.txt", text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.Send(Tagged(txGetLines, 0xFFFF0009u,
                           {Text(tagFileHandle, h), Text(tagSearchString, "needle"), Int(tagIgnoreCase, c.ignoreCase),
                            Int(tagSmartSearch, c.smart), Int(tagFirstLine, 0), Int(tagLineCount, -1)}));
        std::vector<TFindAllRecord> records = ReadFindAll(client);
        ASSERT_EQ(records.size(), 1u);
        std::vector<std::pair<int, int>> expected;
        for (int g = 0; g < groups; ++g)
            for (int k : c.inGroup) {
                // In group 1 the line at 5 has index 1 * 7 + 5 = 12 and host number 13. Comparing
                // the complete list finds lines missing, listed twice or out of order.
                const int index = g * static_cast<int>(std::size(group)) + k;
                expected.emplace_back(index, index + 1);
            }
        EXPECT_EQ(records[0].lines, expected);
        ASSERT_FALSE(records[0].texts.empty());
        EXPECT_EQ(records[0].texts[0], "a needle here");
    }
}

TEST_F(HostWorkTest, FindAllUsesHostLineNumbersAndUseAndCopyReferences)
{
    ::mkdir(folder.Path("/home/ann/.yarlo-hostd").c_str(), 0755);
    ::mkdir(folder.Path("/.yarlo-hostd").c_str(), 0755);
    // Makes num.txt a numbered file, so its first line gets the host number 1000 instead of 1. The
    // followed files have no such entry and count from 1.
    WriteFile(folder.Path("/.yarlo-hostd/attributes"), "/home/ann/num.txt numbered=1\n");
    WriteFile(folder.Path("/home/ann/setup.cmd"), "x hit\n");
    WriteFile(folder.Path("/home/ann/BOOK"), "hit in book\n");
    StartServer();
    // One line for each kind of reference. The COPY line ends in a full stop, which is not part of
    // the file name.
    std::string h = OpenWith("num.txt", "hit\n  use setup.cmd\n       COPY BOOK.\n");
    client.Send(Tagged(txGetLines, 0xFFFF0009u,
                       {Text(tagFileHandle, h), Text(tagSearchString, "hit"), Int(tagIgnoreCase, 0), Int(tagSmartSearch, 0),
                        Int(tagFirstLine, 0), Int(tagLineCount, -1), Int(tagFindAllOption2, 1)}));
    std::vector<TFindAllRecord> records = ReadFindAll(client);
    // Option 2 follows the use line but leaves COPY alone. The document gets no second record
    // after the followed file, since none of its later lines match.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].lines, (std::vector<std::pair<int, int>>{{0, 1000}}));
    EXPECT_EQ(records[1].name, "/home/ann/setup.cmd");
    EXPECT_EQ(records[1].lines, (std::vector<std::pair<int, int>>{{0, 1}}));

    client.Send(Tagged(txGetLines, 0xFFFF000Au,
                       {Text(tagFileHandle, h), Text(tagSearchString, "hit"), Int(tagIgnoreCase, 0), Int(tagSmartSearch, 0),
                        Int(tagFirstLine, 0), Int(tagLineCount, -1), Int(tagFindAllOption3, 1)}));
    records = ReadFindAll(client);
    // With option 3 it is the other way round: COPY is followed and use is not.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, "/home/ann/BOOK");
    EXPECT_EQ(records[1].texts, std::vector<std::string>{"hit in book"});
}

TEST_F(HostWorkTest, FindAllErrorsEndInOneReply)
{
    StartServer();
    std::string h = OpenWith("e.txt", "abc\n");
    struct TCase
    {
        std::vector<TEntry> entries;
        int error;
    } cases[] = {
        {{Text(tagSearchString, "")}, 12},
        {{Text(tagSearchString, "a("), Int(tagRegularExpression, 1)}, 27},
    };
    for (const TCase& c : cases) {
        // The part that is valid in both cases; the faulty search entries are added behind it.
        std::vector<TEntry> e = {Text(tagFileHandle, h), Int(tagIgnoreCase, 0), Int(tagSmartSearch, 0), Int(tagFirstLine, 0),
                                 Int(tagLineCount, -1)};
        e.insert(e.end(), c.entries.begin(), c.entries.end());
        TReplyBody r = client.Call(txGetLines, e);
        EXPECT_EQ(r.Code(), txGetLines);
        EXPECT_EQ(r.Error(), c.error);
    }
    // A find-all that finds nothing still ends with the document's record and the end tag.
    TReplyBody r = client.Call(txGetLines, {Text(tagFileHandle, h), Text(tagSearchString, "zz"), Int(tagIgnoreCase, 0),
                                            Int(tagSmartSearch, 0), Int(tagFirstLine, 0), Int(tagLineCount, -1)});
    // The end tag has to come even without a match, or a client that reads until it would wait
    // forever.
    EXPECT_EQ(r.Text(tagListFileName), ".");
    EXPECT_TRUE(r.Has(tagListEnd));
    EXPECT_FALSE(r.Has(tagNumberedLine));
}

// ---------------------------------------------------------------------------------------------
// Clipboard and paste

std::string ClipboardOpen()
{
    // This open request is a fixed binary layout, not a tagged packet. Bytes not written below
    // stay zero, and the numbers are stored big-endian.
    std::string open(17, '\0');
    WriteBE32(&open[0], txOpen);
    WriteBE32(&open[4], 1);
    WriteBE32(&open[12], 32);
    return open;
}

TEST_F(HostWorkTest, CopiedTextIsReadThroughAClipboardHandle)
{
    StartServer();
    // Opening the clipboard before any copy must give 19, the same code a paste gives then.
    client.Send(ClipboardOpen());
    TReplyBody none = client.Next();
    EXPECT_EQ(none.Code(), txOpen);
    EXPECT_EQ(none.Word(4), 19);
    EXPECT_GT(none.body.size(), 56u);   // with a text

    std::string h = OpenWith("c.txt", "0123456789\nabcdefghij\nABCDEFGHIJ\n");
    // A stream copy: the start column counts on the first line, the end column on the last, and
    // lines between are taken whole. From column 7 the first line gives 789, and up to column 2
    // the last gives AB.
    TReplyBody copy = client.Call(txCopy, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 3), Int(tagStartColumn, 7),
                                           Int(tagEndColumn, 2)});
    EXPECT_EQ(copy.Code(), txCopy);
    EXPECT_EQ(copy.Error(), 0);
    client.Send(ClipboardOpen());
    TReplyBody open = client.Next();
    ASSERT_EQ(open.Word(4), 0);
    // The open reply tells how many lines were copied, so a client knows what to ask for.
    EXPECT_EQ(open.Word(6), 3);
    EXPECT_GE(open.body.size(), 56u);
    EXPECT_GT(open.Word(10), 0);
    // The handle is four raw bytes of the reply body. It is used below like the handle of a file
    // in an ordinary request for lines.
    std::string clip = open.body.substr(12, 4);
    EXPECT_NE(clip, std::string(4, '\0'));
    TReplyBody lines = client.Call(txGetLines, {Text(tagFileHandle, clip), Int(tagFirstLine, 0), Int(tagLineCount, 3),
                                                Int(tagReplyWordLimit, 3072)});
    EXPECT_EQ(lines.Int(tagLineCount), 3);
    EXPECT_EQ(lines.Values(tagLineValue), (std::vector<std::string>{"789", "abcdefghij", "AB"}));

    // A rectangle: the band of each row, padded to its width.
    client.Call(txCopy, {Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagLineCount, 2), Int(tagStartColumn, 8),
                         Int(tagEndColumn, 12), Int(tagColumnWidth, 4)});
    client.Send(ClipboardOpen());
    std::string rect = client.Next().body.substr(12, 4);
    EXPECT_NE(rect, clip);   // a new copy gets a new snapshot; the old handle still reads the old one
    // The band covers columns 8 to 11 but the rows end at 10, so two characters are followed by
    // two blanks.
    EXPECT_EQ(client.Lines(rect, 0, 2), (std::vector<std::string>{"ij  ", "IJ  "}));
    EXPECT_EQ(client.Lines(clip, 0, 1), (std::vector<std::string>{"789"}));
}

TEST_F(HostWorkTest, PasteInsertsTheClipboardAsTheClientDoes)
{
    StartServer();
    std::string src = OpenWith("src.txt", "one\ntwo\nthree\n");
    std::string h = OpenWith("dst.txt", "ABCDEF\nlast\n");
    // The end column 5 takes in all of "three", so the clipboard holds three full lines and
    // nothing cut.
    client.Call(txCopy, {Text(tagFileHandle, src), Int(tagFirstLine, 0), Int(tagLineCount, 3), Int(tagStartColumn, 0),
                         Int(tagEndColumn, 5)});

    // Into the middle of a line: it is cut, the first line joins its start, the last its end.
    TReplyBody r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagStartColumn, 2)});
    EXPECT_EQ(r.Code(), txPaste);
    EXPECT_EQ(r.Error(), 0);
    EXPECT_EQ(r.Int(tagLineCount), 2);   // the net number of lines added
    // Two lines and three pasted make four, not five, because the first and last pasted lines join
    // the halves of the line that was cut.
    EXPECT_EQ(r.Int(tagTotalLines), 4);
    EXPECT_EQ(All(h), (std::vector<std::string>{"ABone", "two", "threeCDEF", "last"}));

    // Past the end of a short line: padded with blanks to the column.
    r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 3), Int(tagStartColumn, 6)});
    EXPECT_EQ(r.Int(tagLineCount), 2);
    // The text "last" ends at column 4, so two blanks fill the gap up to column 6. Without them
    // the pasted text would start at the wrong column.
    EXPECT_EQ(All(h)[3], "last  one");

    // At the end of the file every line is appended; one undo takes a paste back.
    r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 6)});
    EXPECT_EQ(r.Int(tagLineCount), 3);
    EXPECT_EQ(r.Int(tagTotalLines), 9);
    EXPECT_EQ(client.Call(txUndo, {Text(tagFileHandle, h)}).Int(tagTotalLines), 6);

    // An empty document sends line -1.
    std::string empty = OpenWith("empty.txt", "");
    r = client.Call(txPaste, {Text(tagFileHandle, empty), Int(tagFirstLine, -1)});
    EXPECT_EQ(r.Int(tagLineCount), 3);
    EXPECT_EQ(All(empty), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(HostWorkTest, PastedLinesWiderThanTheDocumentAreWrapped)
{
    StartServer();
    // The width of a document comes from its longest line, with 80 for short ones, so the source
    // can hold a line that the target can't.
    std::string wide(100, 'w');
    std::string src = OpenWith("src.txt", "a\n" + wide + "\nz\n");   // width 100
    std::string h = OpenWith("dst.txt", "x\ny\n");                  // width 80
    client.Call(txCopy, {Text(tagFileHandle, src), Int(tagFirstLine, 0), Int(tagLineCount, 3), Int(tagStartColumn, 0),
                         Int(tagEndColumn, 1)});
    TReplyBody r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagStartColumn, 0)});
    // Three pasted lines add two, and the wrap of 100 letters into 80 and 20 adds one more. The
    // last pasted line, z, still joins the y that stood at the paste position.
    EXPECT_EQ(r.Int(tagLineCount), 3);   // the interior line became two pieces
    EXPECT_EQ(All(h), (std::vector<std::string>{"x", "a", std::string(80, 'w'), std::string(20, 'w'), "zy"}));
}

TEST_F(HostWorkTest, PasteIntoACobxFileShowingTagsStampsTheLines)
{
    ::mkdir(folder.Path("/.yarlo-hostd").c_str(), 0755);
    WriteFile(folder.Path("/.yarlo-hostd/attributes"),
              "/home/ann/prog language=4;showtags=1;datefmt=0;prefix=ANN\n");
    StartServer();
    std::string h = OpenWith("prog", "       MOVE A TO B.\n       STOP RUN.\n");
    client.Call(txCopy, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 2), Int(tagStartColumn, 7),
                         Int(tagEndColumn, 11)});
    TReplyBody r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 2)});
    EXPECT_EQ(r.Int(tagLineCount), 2);
    std::vector<std::string> lines = All(h);
    ASSERT_EQ(lines.size(), 4u);
    // The text of 12 characters is filled with 54 blanks to 66 columns, and the prefix follows,
    // padded to the tag's 8. The next line has 11 characters and needs 55. Lines that were already
    // there are not stamped.
    EXPECT_EQ(lines[2], "MOVE A TO B." + std::string(54, ' ') + "ANN     ");
    EXPECT_EQ(lines[3], std::string("       STOP") + std::string(55, ' ') + "ANN     ");
}

TEST_F(HostWorkTest, RectangularPasteReplacesTheSelectedBand)
{
    StartServer();
    std::string h = OpenWith("r.txt", "0123456789\nabcdefghij\n");
    // The column width makes this a rectangle: two rows of two columns, 01 and ab.
    client.Call(txCopy, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 2), Int(tagStartColumn, 0),
                         Int(tagEndColumn, 2), Int(tagColumnWidth, 2)});
    // The selected band is 3 wide from column 4 on one row, so efg goes and the narrower 01 takes
    // its place: abcd, 01, hij. The second row has no line to go into and gets a new one, with
    // four blanks in front to keep its column.
    TReplyBody r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagStartColumn, 4), Int(tagLineCount, 1),
                                         Int(tagColumnWidth, 3)});
    EXPECT_EQ(r.Error(), 0);
    EXPECT_EQ(r.Int(tagLineCount), 1);   // the second clipboard row went past the end of the file
    EXPECT_EQ(All(h), (std::vector<std::string>{"0123456789", "abcd01hij", "    ab"}));
}

TEST_F(HostWorkTest, PasteRefusals)
{
    StartServer();
    std::string h = OpenWith("p.txt", "abc\n");
    // Must come before the first copy in this test, while the clipboard is still empty.
    TReplyBody r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 0)});
    EXPECT_EQ(r.Error(), 19);   // nothing copied yet
    client.Call(txCopy, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 1)});
    std::string ro;
    client.Open("p.txt", kOpenReadOnly, &ro);
    // By now there is something to paste, so the refusal is about the handle and not about an
    // empty clipboard. The document is read back to make sure nothing was changed first.
    r = client.Call(txPaste, {Text(tagFileHandle, ro), Int(tagFirstLine, 0), Int(tagStartColumn, 1)});
    EXPECT_EQ(r.Code(), txPaste);
    EXPECT_EQ(r.Error(), 24);
    EXPECT_EQ(All(h), std::vector<std::string>{"abc"});
    EXPECT_EQ(client.Insert(ro, 0, {"x"}), 24);   // inserts through a read-only handle too
    // -1 is the line an empty document uses, so -2 is the first value that is below the range in
    // any case.
    EXPECT_EQ(client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, -2)}).Error(), 2);
    EXPECT_EQ(client.Call(txPaste, {Text(tagFileHandle, h)}).Error(), 23);
    EXPECT_EQ(client.Call(txCopy, {Text(tagFileHandle, h), Int(tagFirstLine, 5), Int(tagLineCount, 1)}).Error(), 3);
}

// ---------------------------------------------------------------------------------------------
// Print on host

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    // A folder that doesn't exist gives an empty list, so a missing listing shows up as a failed
    // comparison.
    if (DIR* d = ::opendir(dir.c_str())) {
        // Names with a leading dot are left out, which also drops the entries for the folder
        // itself and its parent.
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        ::closedir(d);
    }
    // The system returns names in no fixed order, and the tests compare complete lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(HostWorkTest, PrintWritesAListingForTheDevice)
{
    StartServer();
    std::string h = OpenWith("list.txt", "one\ntwo\nthree\n");
    TReplyBody r = client.Call(txPrint, {Int(tagFirstLine, 1), Int(tagLineCount, 2), Text(tagFileHandle, h),
                                         Text(tagHostDevice, "LASER"), Int(tagPrintLineNumbers, 1), Int(tagShiftListing, 1)});
    EXPECT_EQ(r.Code(), txPrint);
    EXPECT_EQ(r.Error(), 0);
    // Without a range the whole document is printed, without a device it goes to LP, and without
    // the number tag the text is written plain.
    r = client.Call(txPrint, {Text(tagFileHandle, h)});
    EXPECT_EQ(r.Error(), 0);
    std::string spool = folder.Path("/.yarlo-hostd/print/");
    ASSERT_EQ(FilesIn(spool + "LASER"), std::vector<std::string>{"000001-list.txt.lst"});
    EXPECT_EQ(ReadFile(spool + "LASER/000001-list.txt.lst"), "            2  two\n            3  three\n");
    // The number in the file name counts for each device on its own: LP starts at 000001 although
    // LASER already has a listing.
    ASSERT_EQ(FilesIn(spool + "LP"), std::vector<std::string>{"000001-list.txt.lst"});
    EXPECT_EQ(ReadFile(spool + "LP/000001-list.txt.lst"), "one\ntwo\nthree\n");
    client.Call(txPrint, {Text(tagFileHandle, h)});
    // Printing the same document again adds a listing and doesn't replace the first.
    EXPECT_EQ(FilesIn(spool + "LP").size(), 2u);

    // The device name becomes a folder name, so one that leads out of the print folder has to be
    // refused.
    EXPECT_EQ(client.Call(txPrint, {Text(tagFileHandle, h), Text(tagHostDevice, "../x")}).Error(), 40);
    EXPECT_EQ(client.Call(txPrint, {Text(tagFileHandle, h), Int(tagFirstLine, 9), Int(tagLineCount, 1)}).Error(), 3);
}

// ---------------------------------------------------------------------------------------------
// MPE host mode

TEST_F(HostWorkTest, MpeFilesAreSearchedPastedAndPrinted)
{
    StartServer(true);
    // Written in the folder of the group PUB in the account DEV that the login named, so the open
    // can use the bare file name.
    WriteFile(folder.Path("/DEV/PUB/SRC1"), "MOVE A TO B.\nMOVE C TO D.\n");
    std::string h;
    ASSERT_EQ(client.Open("SRC1", 0, &h).Error(), 0);
    TReplyBody r = Search(h, {Text(tagSearchString, "move c"), Int(tagIgnoreCase, 1), Int(tagFirstLine, 0), Int(tagLineCount, 2)});
    EXPECT_EQ(r.Int(tagFoundLine), 1);
    client.Call(txCopy, {Text(tagFileHandle, h), Int(tagFirstLine, 0), Int(tagLineCount, 1), Int(tagStartColumn, 0),
                         Int(tagEndColumn, 4)});
    r = client.Call(txPaste, {Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagStartColumn, 0)});
    // One pasted line joins both halves of the cut line, so the net number of added lines is 0
    // although text was inserted.
    EXPECT_EQ(r.Int(tagLineCount), 0);
    EXPECT_EQ(All(h)[1], "MOVEMOVE C TO D.");
    EXPECT_EQ(client.Call(txPrint, {Text(tagFileHandle, h), Text(tagHostDevice, "lp")}).Error(), 0);
    // The device was given in small letters, but the listing is found in the folder with the
    // upper-case name.
    EXPECT_EQ(FilesIn(folder.Path("/.yarlo-hostd/print/LP")), std::vector<std::string>{"000001-SRC1.lst"});
}

// ---------------------------------------------------------------------------------------------
// Host commands

TEST_F(HostWorkTest, CommandsAreRefusedUnlessAllowed)
{
    StartServer();
    TReplyBody r = client.Call(txXeqSysCmd, {Text(tagCommandLine, "touch made"), Int(tagEndOfCommands, 0)});
    EXPECT_EQ(r.Code(), txXeqSysCmd);
    EXPECT_EQ(r.Error(), 37);
    EXPECT_NE(r.Text(tagErrorText).find("not allowed"), std::string::npos);
    EXPECT_TRUE(r.Has(tagExitCode));   // the final reply: a client waiting for the end stops here
    EXPECT_NE(r.Int(tagExitCode), 0);
    r = client.Call(txSysCommand, {Text(tagCommandLine, "touch made")});
    EXPECT_EQ(r.Code(), txSysCommand);
    EXPECT_EQ(r.Error(), 37);
    // This kind of request returns its error text under a different tag from the streamed one, so
    // both forms are checked.
    EXPECT_FALSE(r.Text(tagCommandErrorText).empty());
    // A refusal in the reply is not enough; the file the command would have made shows whether it
    // ran. Commands run in the served folder, so it would be there.
    EXPECT_FALSE(Exists(folder.Path("/made")));
}

class HostCommandTest : public HostWorkTest
{
protected:
    void SetUp() override { allowCommands = true; }

    // Runs an xeq request and gathers its replies: output and error lines as the client joins
    // them (carriage control 1 holds a chunk for the next one), and the final reply.
    struct TRun
    {
        std::vector<std::string> out, err;
        // The first reply carries the command's handle and process id, the last its exit code. If
        // no final reply came, last stays empty and the tests' checks on it fail.
        TReplyBody first, last;
        int replies = 0;
    };
    TRun Run(const std::vector<TEntry>& entries, DWORD tracking = 0xFFFF0020u, int timeoutMs = 10000)
    {
        client.Send(Tagged(txXeqSysCmd, tracking, entries));
        // Sending and collecting are separate so that a test can send other requests, such as an
        // abort, before it reads the rest.
        return Collect(timeoutMs);
    }
    TRun Collect(int timeoutMs = 10000)
    {
        TRun run;
        // Held text is kept for output and errors separately, since pieces of the two can arrive
        // mixed and must not be joined with each other.
        std::string heldOut, heldErr;
        for (;;) {
            TReplyBody r = client.Next(timeoutMs);
            if (r.body.empty())
                break;
            // Replies to other requests on the same connection are passed over.
            if (r.Code() != txXeqSysCmd)
                continue;
            if (run.replies++ == 0)
                run.first = r;
            TTaggedYarloPacket p = r.Packet();
            TTaggedPacketTagIterator it(&p, 0);
            int carriage = 0;
            for (int32_t tag = it.NextTag(); tag != 0; tag = it.NextTag()) {
                CString v;
                it.NextValue(&v);
                if (tag == tagCarriageControl) {
                    // The carriage control comes before the piece it applies to, so it is
                    // remembered until that piece is read.
                    carriage = static_cast<int>(ReadBE32(v.GetString()));
                } else if (tag == tagCommandOutput || tag == tagCommandError) {
                    std::string& held = tag == tagCommandOutput ? heldOut : heldErr;
                    held += v.str();
                    // A piece with carriage control 1 is unfinished and stays held. Any other
                    // value completes the line, which is stored together with what was held before
                    // it.
                    if (carriage != 1) {
                        (tag == tagCommandOutput ? run.out : run.err).push_back(held);
                        held.clear();
                        carriage = 0;
                    }
                }
            }
            // A refused request may be recognised by its error, a finished one by its exit code;
            // waiting for only one of them could run into the time limit.
            if (r.Has(tagExitCode) || r.Error()) {
                run.last = r;
                break;
            }
        }
        return run;
    }
};

TEST_F(HostCommandTest, OutputStreamsInLinesAndTheExitCodeEndsIt)
{
    StartServer();
    // Both command lines run under one request. The text without a newline and the path printed
    // next form one output line, which shows that lines end at newlines and not where a program
    // stops writing.
    TRun run = Run({Text(tagCommandLine, "echo one; echo two >&2"), Text(tagCommandLine, "printf 'no newline'; pwd; exit 3"),
                    Int(tagEndOfCommands, 0)});
    EXPECT_TRUE(run.first.Has(tagCommandHandle));
    EXPECT_FALSE(run.first.Text(tagCommandProcessID).empty());
    EXPECT_EQ(run.out, (std::vector<std::string>{"one", "no newline" + folder.root}));   // runs in the served folder
    EXPECT_EQ(run.err, std::vector<std::string>{"two"});
    EXPECT_EQ(run.last.Int(tagExitCode), 3);
    EXPECT_EQ(run.last.Int(tagJCW), 3);
    EXPECT_EQ(run.last.Tracking(), 0xFFFF0020u);
}

TEST_F(HostCommandTest, RequestsRefusedBeforeRunningEndTheCommand)
{
    StartServer();
    std::string h = OpenWith("cmds.txt", "echo hi\n");
    struct TCase
    {
        const char* why;
        std::vector<TEntry> entries;
    } cases[] = {
        {"no command", {Int(tagEndOfCommands, 0)}},
        {"unknown handle", {Text(tagFileHandle, "\x7f\x7f\x7f\x7f")}},
        {"range past the end", {Text(tagFileHandle, h), Int(tagFirstLine, 5), Int(tagLineCount, 1)}},
    };
    for (const TCase& c : cases) {
        TReplyBody r = client.Call(txXeqSysCmd, c.entries);
        EXPECT_NE(r.Error(), 0) << c.why;
        // The exit code must be there too, because a client that waits for it would otherwise go
        // on waiting for a command that never started.
        EXPECT_TRUE(r.Has(tagExitCode)) << c.why;
    }
}

TEST_F(HostCommandTest, LongLinesArriveInPiecesTheClientJoins)
{
    StartServer();
    // Makes one line of 20000 letters. The echo behind it supplies its newline, and the last one
    // shows that the next line isn't joined to the pieces.
    TRun run = Run({Text(tagCommandLine, "head -c 20000 /dev/zero | tr '\\000' x; echo; echo after"), Int(tagEndOfCommands, 0)});
    ASSERT_EQ(run.out.size(), 2u);
    EXPECT_EQ(run.out[0], std::string(20000, 'x'));
    EXPECT_EQ(run.out[1], "after");
    EXPECT_GT(run.replies, 2);
}

TEST_F(HostCommandTest, AbortEndsTheCommandWhileKeepAlivesAreAnswered)
{
    StartServer();
    client.Send(Tagged(txXeqSysCmd, 0xFFFF0021u, {Text(tagCommandLine, "sleep 30"), Int(tagEndOfCommands, 0)}));
    // Waiting for the first reply makes sure the command has been started before the abort is
    // sent.
    TReplyBody first = client.Next();
    EXPECT_TRUE(first.Has(tagCommandHandle));
    client.Send(MakeBareHeader(txKeepAlive).str());
    EXPECT_EQ(client.Next().Code(), txKeepAlive);
    // Other requests are answered while the command runs.
    EXPECT_EQ(client.Call(txResync, {Text(tagFileHandle, std::string("\0\0\0\1", 4))}).Error(), 9);
    auto sent = std::chrono::steady_clock::now();
    // The abort uses the same request code and tracking number as the command it ends. The replies
    // that follow belong to the original command.
    client.Send(Tagged(txXeqSysCmd, 0xFFFF0021u, {Int(tagAbortCommand, 0)}));
    TRun run = Collect();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    EXPECT_EQ(run.last.Tracking(), 0xFFFF0021u);
    // 137 is 128 + 9, the usual shell form for a process ended by signal 9.
    EXPECT_EQ(run.last.Int(tagExitCode), 137);
    EXPECT_FALSE(run.err.empty());
    EXPECT_NE(run.err.back().find("aborted"), std::string::npos);
}

TEST_F(HostCommandTest, TimeAndOutputLimitsStopRunawayCommands)
{
    // Both limits are set before the start. One second is far below the 30 the command would
    // sleep, and the five allowed by the test leave room for a slow machine.
    commandTimeout = 1;
    outputLimit = 4096;
    StartServer();
    auto started = std::chrono::steady_clock::now();
    TRun slow = Run({Text(tagCommandLine, "sleep 30"), Int(tagEndOfCommands, 0)}, 0xFFFF0022u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_FALSE(slow.err.empty());
    EXPECT_NE(slow.err.back().find("longer than 1 seconds"), std::string::npos);
    EXPECT_NE(slow.last.Int(tagExitCode), 0);

    // The command prints a short line without end, so only the output limit or the time limit can
    // stop it; the message checked below shows that it was the output limit.
    TRun flood = Run({Text(tagCommandLine, "yes"), Int(tagEndOfCommands, 0)}, 0xFFFF0023u);
    size_t bytes = 0;
    for (const std::string& l : flood.out)
        bytes += l.size() + 1;
    // The loop counts a newline for every line. A last line cut off by the limit has none, so the
    // sum may be one byte above 4096.
    EXPECT_LE(bytes, 4096u + 1);
    ASSERT_FALSE(flood.err.empty());
    EXPECT_NE(flood.err.back().find("4096 bytes"), std::string::npos);
}

TEST_F(HostCommandTest, FileRangeAndSystemCommandForms)
{
    StartServer();
    std::string h = OpenWith("cmds.sh", "echo first\necho second\necho third\n");
    // The commands come from the document. The last line is cut at column 8, which leaves "echo
    // thi", so the shell prints thi.
    TRun range = Run({Text(tagFileHandle, h), Int(tagFirstLine, 1), Int(tagLineCount, 2), Int(tagStartColumn, 0), Int(tagEndColumn, 8)});
    EXPECT_EQ(range.out, (std::vector<std::string>{"second", "thi"}));   // to column 8 of the last line
    // A handle without a range runs the whole document.
    TRun whole = Run({Text(tagFileHandle, h)}, 0xFFFF0024u);
    EXPECT_EQ(whole.out, (std::vector<std::string>{"first", "second", "third"}));

    TReplyBody r = client.Call(txSysCommand, {Text(tagCommandLine, "echo hi; echo there; echo bad >&2; exit 2")});
    EXPECT_EQ(r.Code(), txSysCommand);
    EXPECT_EQ(r.Error(), 0);
    // In this reply the tag holds the exit status as a number, while in the streamed replies it
    // holds a line of error text.
    EXPECT_EQ(r.Int(tagCommandError), 2);
    // All output comes in one value: the newline between the lines stays and the one at the end is
    // dropped.
    EXPECT_EQ(r.Text(tagCommandOutput), "hi\nthere");
    EXPECT_EQ(r.Text(tagCommandErrorText), "bad");

    TReplyBody none = client.Call(txXeqSysCmd, {Int(tagEndOfCommands, 0)});
    EXPECT_EQ(none.Error(), 80);
}

} // namespace
