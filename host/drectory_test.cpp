// The directory browser against a scripted server on a socket pair: replies that arrive in parts
// while the user sorts or closes the window, refused and spoiled replies, a first open that fails.
#include "host/conntesthelp.h"

#include "host/drectory.h"

#include <gtest/gtest.h>

using namespace conntest;

namespace {

std::string Line(int32_t type, int32_t size, const std::string& name)
{
    std::string value;
    for (int32_t f : {type, size, 0, 0, 20260101, 120000, 0}) {
        unsigned char b[4];
        WriteBE32(b, static_cast<uint32_t>(f));
        value.append(reinterpret_cast<char*>(b), 4);
    }
    return value + " " + name;
}

class BrowserReplies : public ::testing::Test {
protected:
    // The next request the browser sent.
    std::string Request()
    {
        std::string prefix = pair.Read(4);
        if (prefix.size() != 4)
            return "";
        return pair.Read(ReadBE32(prefix.data()));
    }
    void Reply(int32_t code, const std::vector<TTag>& tags) { pair.Write(Framed(Tagged(code, fTracking, tags))); }
    // Opens the browser on "/u/" with the total announced and answers the open.
    CDirectoryDialog* Open(int32_t total)
    {
        pair.connection->OpenDirectoryWindow("/u/", "");
        CDirectoryDialog* browser = pair.connection->GetDirectoryBrowser();
        std::string open = Request();
        EXPECT_EQ(CodeOf(open), txOpenFile);
        fTracking = TrackingOf(open);
        Reply(txOpenFile, {IntTag(tagOpenFlags, 0), IntTag(tagTotalLines, total), IntTag(tagEntryFieldCount, 7),
                           TextTag(tagFileHandle, "HAND"), TextTag(tagPathName, "/u/")});
        return browser;
    }
    static std::vector<std::string> Rows(CDirectoryDialog* browser)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < browser->ListGetCount(IDC_DIR_LIST); ++i)
            rows.emplace_back(browser->GetRowEntry(i) ? browser->GetRowEntry(i)->name : "..");
        return rows;
    }

    TPairedConnection pair;
    TBoxRecorder boxes;
    DWORD fTracking = 0;
};

TEST_F(BrowserReplies, LinesInPartsWhileTheUserSortsAndClosesFinishTheListing)
{
    CDirectoryDialog* browser = Open(4);
    ASSERT_NE(browser, nullptr);
    std::string lines = Request();
    ASSERT_EQ(CodeOf(lines), txGetLines);
    EXPECT_TRUE(browser->IsTalking());

    Reply(txGetLines, {IntTag(tagLineCount, 2), TextTag(tagLineValue, Line(1, 50, "b")),
                       TextTag(tagLineValue, Line(1, 900, "a"))});
    ASSERT_TRUE(PumpMessagesUntil([&] { return browser->GetRemoteDirectory()->GetFileCount() == 2; }, 2000));
    // The user sorts by size, largest first, and closes the window before the rest arrives.
    browser->SendMessage(WM_COMMAND, ID_DIR_SORT_SIZE);
    browser->SendMessage(WM_COMMAND, ID_DIR_SORT_DESCENDING);
    browser->ClickDlgItem(IDC_DIR_CLOSE);
    EXPECT_FALSE(browser->IsWindowVisible());
    EXPECT_TRUE(browser->IsTalking());

    // An empty line is not an entry: the total drops to 3.
    Reply(txGetLines, {IntTag(tagLineCount, 2), TextTag(tagLineValue, ""), TextTag(tagLineValue, Line(6, 10, "dir"))});
    ASSERT_TRUE(PumpMessagesUntil([&] { return !browser->IsTalking(); }, 2000));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "dir", "a", "b"}));
    EXPECT_TRUE(browser->IsDlgItemEnabled(IDC_DIR_PRINT));
    EXPECT_TRUE(pair.connection->GetBrowserInitialized());
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(BrowserReplies, RefusedSpoiledAndStrangeRepliesLeaveTheBrowserSound)
{
    CDirectoryDialog* browser = Open(1);
    ASSERT_EQ(CodeOf(Request()), txGetLines);
    Reply(txGetLines, {IntTag(tagLineCount, 1), TextTag(tagLineValue, Line(1, 5, "only"))});
    ASSERT_TRUE(PumpMessagesUntil([&] { return !browser->IsTalking(); }, 2000));

    // A reply of a kind the browser never asks for is logged and dropped.
    Reply(txUpdateAttribute, {});
    PumpFor(100);
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "only"}));

    // A refused change of directory changes nothing.
    browser->ChangeDirectory("sub", "");
    std::string cd = Request();
    ASSERT_EQ(CodeOf(cd), txChangeDirectory);
    CString target;
    TTaggedYarloPacket(cd.data(), static_cast<int32_t>(cd.size())).RetrieveValue(tagDirectoryPath, &target);
    EXPECT_EQ(target, CString("/u/sub/"));
    Reply(txChangeDirectory, {IntTag(tagErrorCode, 33), TextTag(tagErrorText, "No such directory")});
    ASSERT_TRUE(PumpMessagesUntil([&] { return !browser->IsTalking(); }, 2000));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Unable to get the directory listing. No such directory.");
    EXPECT_EQ(browser->GetCurrentPath(), CString("/u/"));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "only"}));

    // A path longer than the host takes is refused before anything is sent.
    browser->ChangeDirectory(std::string(1100, 'x').c_str(), "");
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_FALSE(browser->IsTalking());

    // A refresh whose reply lacks the line count hides the browser.
    browser->ShowWindow(SW_SHOW);
    browser->ClickDlgItem(IDC_DIR_REFRESH);
    ASSERT_EQ(CodeOf(Request()), txRefresh);
    Reply(txRefresh, {IntTag(tagEntryFieldCount, 7)});
    ASSERT_TRUE(PumpMessagesUntil([&] { return !browser->IsWindowVisible(); }, 2000));
    EXPECT_FALSE(browser->IsTalking());
}

TEST_F(BrowserReplies, AFirstOpenThatFailsTakesTheBrowserAway)
{
    pair.connection->OpenDirectoryWindow("/nowhere/", "");
    ASSERT_NE(pair.connection->GetDirectoryBrowser(), nullptr);
    std::string open = Request();
    fTracking = TrackingOf(open);
    Reply(txOpenFile, {IntTag(tagErrorCode, 33)});
    ASSERT_TRUE(PumpMessagesUntil([&] { return pair.connection->GetDirectoryBrowser() == nullptr; }, 2000));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind("Unable to get the directory listing. ", 0), 0u);
    EXPECT_TRUE(pair.connection->GetBrowserInitialized());
}

} // namespace

namespace {

// The wildcard of a request: its tag 72, or "<none>" when it has none.
std::string WildcardOf(const std::string& request)
{
    TTaggedYarloPacket packet(request.data(), static_cast<int32_t>(request.size()));
    if (!packet.HasTag(tagWildcard))
        return "<none>";
    CString text;
    packet.RetrieveValue(tagWildcard, &text);
    return text.GetString();
}

// The wildcard goes to the host with the open and with every refresh, and the host's rules decide
// what is listed: the browser shows the entries the host sent, whether or not they match the
// pattern as this program would read it (a host may know character classes or take "@" as a
// plain character), and drops nothing itself. Emptying the wildcard (Refresh) sends none, and the
// host's whole listing, folders and all, comes back.
TEST_F(BrowserReplies, TheWildcardGoesToTheHostWhoseListingIsShownAsItCame)
{
    pair.connection->OpenDirectoryWindow("/u/", "[ab]*.c");
    CDirectoryDialog* browser = pair.connection->GetDirectoryBrowser();
    ASSERT_NE(browser, nullptr);
    std::string open = Request();
    ASSERT_EQ(CodeOf(open), txOpenFile);
    EXPECT_EQ(WildcardOf(open), "[ab]*.c");
    fTracking = TrackingOf(open);
    Reply(txOpenFile, {IntTag(tagOpenFlags, 0), IntTag(tagTotalLines, 2), IntTag(tagEntryFieldCount, 7),
                       TextTag(tagFileHandle, "HAND"), TextTag(tagPathName, "/u/")});
    ASSERT_EQ(CodeOf(Request()), txGetLines);
    Reply(txGetLines, {IntTag(tagLineCount, 2), TextTag(tagLineValue, Line(1, 5, "a1.c")),
                       TextTag(tagLineValue, Line(1, 5, "b2.c"))});
    ASSERT_TRUE(PumpMessagesUntil([&] { return !browser->IsTalking(); }, 2000));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "a1.c", "b2.c"}));

    // The user types another wildcard and presses Directory: a refresh with it.
    browser->TypeDlgItemText(IDC_DIR_WILDCARD, "@#");
    ASSERT_TRUE(browser->IsDlgItemEnabled(IDC_DIR_DIRECTORY));
    browser->ClickDlgItem(IDC_DIR_DIRECTORY);
    std::string refresh = Request();
    ASSERT_EQ(CodeOf(refresh), txRefresh);
    EXPECT_EQ(WildcardOf(refresh), "@#");
    // This host takes "@" and "#" as plain characters, and hides the folders.
    Reply(txRefresh, {IntTag(tagLineCount, 1), IntTag(tagEntryFieldCount, 7), TextTag(tagDirectoryPath, "/u/"),
                      TextTag(tagDirectoryGroupAccount, "")});
    ASSERT_EQ(CodeOf(Request()), txGetLines);
    Reply(txGetLines, {IntTag(tagLineCount, 1), TextTag(tagLineValue, Line(1, 5, "@#"))});
    ASSERT_TRUE(PumpMessagesUntil([&] { return !browser->IsTalking(); }, 2000));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "@#"}));

    // Refresh empties the wildcard: none is sent, and the folders come back.
    browser->ClickDlgItem(IDC_DIR_REFRESH);
    EXPECT_EQ(browser->GetDlgItemText(IDC_DIR_WILDCARD), CString(""));
    refresh = Request();
    ASSERT_EQ(CodeOf(refresh), txRefresh);
    EXPECT_EQ(WildcardOf(refresh), "<none>");
    Reply(txRefresh, {IntTag(tagLineCount, 3), IntTag(tagEntryFieldCount, 7), TextTag(tagDirectoryPath, "/u/"),
                      TextTag(tagDirectoryGroupAccount, "")});
    ASSERT_EQ(CodeOf(Request()), txGetLines);
    Reply(txGetLines, {IntTag(tagLineCount, 3), TextTag(tagLineValue, Line(6, 0, "src")),
                       TextTag(tagLineValue, Line(1, 5, "@#")), TextTag(tagLineValue, Line(1, 5, "a1.c"))});
    ASSERT_TRUE(PumpMessagesUntil([&] { return !browser->IsTalking(); }, 2000));
    EXPECT_EQ(Rows(browser), (std::vector<std::string>{"..", "src", "@#", "a1.c"}));
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
