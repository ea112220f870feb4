// A find-all on a host document whose reply comes wrong (the stand-in server's --findall-reply):
// under another transaction code, with an error code (26, not found, or another), with a line
// value too short to hold its numbers, or with a file name not followed by the file's code. Each
// ends the find-all with its own message, or (the bare name) is taken as a file without error;
// the document is free afterwards and a second find-all on the same connection is answered. And
// what a script's FindAll gets for an error: error 26 (nothing found) is no error for the
// script, whose call returns 0 and goes on; any other error is the script's error, which it can
// trap, with the host's text.
#include "documents/hostdocfixture.h"
#include "app/tarnvaleapp.h"

#include "documents/cmdsearch.h"
#include "documents/tarnedoc.h"
#include "host/procmon.h"
#include "platform/ui/msgbox.h"
#include "resources/dialogs_edit.h"
#include "script/appproxy.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptmgr.h"
#include "script/scriptpanel.h"
#include "script/scriptrecord.h"
#include "tests/viewtesthelp.h"

#include <QTimer>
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

class FindAllScript : public TDocWindowTest {
protected:
    void SetUp() override
    {
        TDocWindowTest::SetUp();
        // The scripts' Application object and their manager, as start-up makes them.
        fApplication = new CAppProxyObject(&GetTarnvaleApp());
        ASSERT_TRUE(fApplication->InitTables());
        fPreviousManager = gScriptManager;
        fManager = new CScriptManager(fApplication);
        gScriptManager = fManager;
        // The progress monitor runs its own loop; other boxes are recorded.
        fPreviousResponder = SetModalResponder([this](const TModalRequest& request) {
            if (request.kind == TModalRequest::Dialog && request.id == IDD_PROCESS_MONITOR)
                return request.run();
            return fPreviousResponder(request);
        });
    }
    void TearDown() override
    {
        SetModalResponder(fPreviousResponder);
        if (fManager->Running())
            fManager->AbortScript();
        gScriptManager = fPreviousManager;
        delete fManager;
        fApplication->Release();
        TDocWindowTest::TearDown();
    }
    // Runs the script as the idle passes do (a pass resumes it once no command is queued) until it
    // ends; its WRITELOG lines. A pass that moved the script on asks for the next pass at once, as
    // the idle loop does, instead of waiting for the next event.
    std::vector<std::string> RunScript(const std::string& text)
    {
        CTarnvaleApp& app = GetTarnvaleApp();
        CMemoryScriptLineSource source(text.c_str());
        auto script = std::make_unique<CScript>();
        if (script->CompileFromLineSource(nullptr, &source).Error()) {
            ADD_FAILURE() << "the script does not compile";
            return {};
        }
        script->Initialize();
        app.RunTransientScript(script.get());
        long line = -1;
        long logged = -1;
        const bool ended = PumpMessagesUntil(
            [&] {
                app.DispatchCommand();
                if (!app.CommandsPending())
                    app.ResumeScript();
                if (!fManager->Running())
                    return true;
                const long nowLine = fManager->CurrentLine();
                const long nowLogged = fManager->GetControlPanel()->GetLogger().GetLineCount();
                if (nowLine != line || nowLogged != logged || app.CommandsPending())
                    QTimer::singleShot(0, [] {});
                line = nowLine;
                logged = nowLogged;
                return false;
            },
            30000);
        EXPECT_TRUE(ended);
        if (!ended)
            fManager->AbortScript();
        std::vector<std::string> lines;
        CLogger& log = fManager->GetControlPanel()->GetLogger();
        for (long i = 0; i < log.GetLineCount(); ++i)
            lines.push_back(log.GetLine(i).str());
        return lines;
    }

    CAppProxyObject* fApplication = nullptr;
    CScriptManager* fManager = nullptr;
    CScriptManager* fPreviousManager = nullptr;
    TModalResponder fPreviousResponder;
};

struct TFindAllCase {
    const char* reply;                // how the host answers the first find-all of the session
    std::vector<std::string> log;     // what the script writes
    std::vector<std::string> boxes;   // what the user is told
};

class FindAllScriptReplies : public FindAllScript, public ::testing::WithParamInterface<TFindAllCase> {};

// A script's FindAll that the host answers with error 26 returns 0 and the script goes on;
// another error ends the script (it cannot go on from a failed host request) and the user is
// told the host's reason.
TEST_P(FindAllScriptReplies, NothingFoundReturnsZeroAndAnyOtherErrorEndsTheScript)
{
    const TFindAllCase& c = GetParam();
    ASSERT_TRUE(StartServer("findall-script-", false, {{"/home/ann/list.txt", "one\nmatch two\nthree\n", ""}}, false,
                            {std::string("--findall-reply=") + c.reply}));
    TShownDocument shown = OpenShown("/home/ann/list.txt");
    ASSERT_NE(shown.view, nullptr);
    fBoxes.texts.clear();
    const std::string script = "d = YARLO.activefile;\n"
                               "TRY\n"
                               "  r = d.FindAll(\"match\");\n"
                               "  WRITELOG \"returned \", r;\n"
                               "RECOVER (e)\n"
                               "  WRITELOG e.ErrorNumber, \" \", e.MessageText;\n"
                               "ENDTRY\n"
                               "WRITELOG \"went on\";\n";
    EXPECT_EQ(RunScript(script), c.log);
    EXPECT_FALSE(fManager->Running());
    EXPECT_EQ(fBoxes.texts, c.boxes);
    EXPECT_FALSE(shown.document->IsBusy());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FindAllScriptReplies,
    ::testing::Values(TFindAllCase{"error:26", {"returned 0", "went on"}, {}},
                      TFindAllCase{"error:9", {}, {"Internal error: bad file handle. (Server error 9)"}}));

} // namespace
