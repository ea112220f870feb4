// A find-all on a host document whose reply comes wrong (the stand-in server's --findall-reply):
// under another transaction code, with an error code (26, not found, or another), with a line
// value too short to hold its numbers, or with a file name not followed by the file's code. Each
// ends the find-all with its own message, or (the bare name) is taken as a file without error;
// the document is free afterwards and a second find-all on the same connection is answered.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include "documents/cmdsearch.h"
#include "documents/tarnedoc.h"
#include "host/procmon.h"
#include "platform/ui/msgbox.h"
#include "resources/dialogs_edit.h"
#include "script/scriptrecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace conntest;

namespace {

const CScriptRecord* RecordAt(const CScriptRecord* record, int index)
{
    const CScriptRecordItem* item = record ? record->GetAt(index) : nullptr;
    return item && item->fType == kSymRecord ? item->fValue.fRecord : nullptr;
}

std::string TextOf(const CScriptRecord* record, const char* name)
{
    const CScriptRecordItem* item = record ? record->GetAt(name) : nullptr;
    return item && item->fType == kSymString && item->fValue.fString ? item->fValue.fString->StringRef() : "<none>";
}

int32_t NumberOf(const CScriptRecord* record, const char* name)
{
    const CScriptRecordItem* item = record ? record->GetAt(name) : nullptr;
    return item && item->fType == kSymInteger ? item->fValue.fInteger : -999;
}

int LineCount(const CScriptRecord* file)
{
    const CScriptRecordItem* item = file ? file->GetAt("Lines") : nullptr;
    return item && item->fType == kSymRecord && item->fValue.fRecord ? item->fValue.fRecord->GetCount() : -1;
}

class FindAllReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
        fHostDocs.Install();
        // The progress monitor runs its own loop; message boxes are recorded.
        fPrevious = SetModalResponder([this](const TModalRequest& request) {
            if (request.kind == TModalRequest::Dialog && request.id == IDD_PROCESS_MONITOR)
                return request.run();
            boxes.push_back(request.text.GetString());
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPrevious);
        fHostDocs.Restore();
        ResetApplication();
        WSACleanup();
    }
    // A find-all of "match" over the whole document; its result record (null: none).
    static std::unique_ptr<CScriptRecord> FindAll(CTarnvaleDoc* document)
    {
        TEditorFindAllCommand command(document);
        command.fSearchText = "match";
        command.fFirstLine = 0;
        command.fLastLine = document->GetLineCount() - 1;
        command.DoIt();
        return std::unique_ptr<CScriptRecord>(document->TakeFindAllResult());
    }

    std::vector<std::string> boxes;
    std::unique_ptr<THostd> fServer;
    TRemoteTemplateSwap fHostDocs;
    TModalResponder fPrevious;
};

TEST_F(FindAllReplies, AWrongReplyEndsTheFindAllWithItsMessageAndTheNextOneIsAnswered)
{
    struct TCase {
        const char* option;
        std::vector<std::string> boxes;   // what the user is told
        int lines;                        // lines in the result of the spoiled find-all; -1: no result
    };
    const TCase cases[] = {
        {"code", {"An unknown server error occurred ()."}, -1},
        {"error:26", {"String not found."}, -1},
        {"error:9", {"Internal error: bad file handle. (Server error 9)"}, -1},
        {"short-line", {"The information returned by the server has a format error."}, -1},
        // The file's code is taken as 0 and its lines stay its own.
        {"bare-name", {}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.option);
        fHostDocs.Restore();
        fHostDocs.Install();
        ResetApplication();
        boxes.clear();
        fServer = StartAnnServer("findall-replies-", false,
                                 {{"/home/ann/list.txt", "one\nmatch two\nthree\nmatch four\n", ""}},
                                 {std::string("--findall-reply=") + c.option});
        ASSERT_GT(fServer->port, 0);
        ASSERT_NE(LogInAndWait(fServer->port, false), nullptr);
        CTarnvaleDoc* document = fHostDocs.Open("/home/ann/list.txt");
        ASSERT_TRUE(fHostDocs.WaitUntilOpen(document));
        ASSERT_TRUE(AllLinesCached(document));

        std::unique_ptr<CScriptRecord> spoiled = FindAll(document);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_FALSE(document->IsBusy());
        if (c.lines < 0) {
            EXPECT_EQ(spoiled, nullptr);
        } else {
            ASSERT_NE(spoiled, nullptr);
            ASSERT_EQ(spoiled->GetCount(), 1);
            EXPECT_EQ(TextOf(RecordAt(spoiled.get(), 0), "Filename"), "/home/ann/list.txt");
            EXPECT_EQ(NumberOf(RecordAt(spoiled.get(), 0), "ErrorCode"), 0);
            EXPECT_EQ(LineCount(RecordAt(spoiled.get(), 0)), c.lines);
        }

        // Only the session's first find-all reply is spoiled: the next one lists both lines.
        boxes.clear();
        std::unique_ptr<CScriptRecord> next = FindAll(document);
        ASSERT_NE(next, nullptr);
        ASSERT_EQ(next->GetCount(), 1);
        EXPECT_EQ(LineCount(RecordAt(next.get(), 0)), 2);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
}

} // namespace
