// Opening a host file by its "TEMPLATE:path" name through the command queue, and undoing, redoing
// and reverting host changes, against the stand-in host server run as a child process. The
// application's idle passes do the work: the login command logs in and posts the open, the open
// command makes the document, and the document's replies fill its lines.
#include "tests/hostlivetest.h"

#include "documents/cmdqueue.h"
#include "documents/commands.h"
#include "documents/remopen.h"
#include "host/connlist.h"
#include "host/logindia.h"
#include "resources/dialogs.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace conntest;

namespace {

// A change made on the host as one undo unit: lines inserted after a line. Undo and redo ask the
// host, in flush mode (the cache is refilled from the host afterwards).
class TInsertOnHost : public TEditorCommand {
public:
    TInsertOnHost(CTarnvaleDoc* document, long after, std::vector<std::string> lines)
        : fAfter(after), fNewLines(std::move(lines))
    {
        fTarget = document;
        fUndoable = 1;
        fChangesDocument = 1;
        fUndoText = "insert";
        fCommandState = kcsConstructed;
    }
    int DoIt() override
    {
        std::vector<char> body(24);
        for (const std::string& line : fNewLines) {
            body.push_back(static_cast<char>((line.size() >> 8) & 0xFF));
            body.push_back(static_cast<char>(line.size() & 0xFF));
            body.insert(body.end(), line.begin(), line.end());
            if (line.size() & 1)
                body.push_back(0);
        }
        fTarget->FillTXHeader(reinterpret_cast<DWORD*>(body.data()), txInsertLines, kTXHeaderWord1, fTarget);
        auto* bytes = reinterpret_cast<unsigned char*>(body.data());
        std::memcpy(bytes + 12, fTarget->GetFileHandle(), 4);
        WriteBE32(bytes + 16, static_cast<uint32_t>(fAfter));
        WriteBE32(bytes + 20, static_cast<uint32_t>(fNewLines.size()));
        fTarget->BeginTransaction();
        fTarget->SendRequest(body.data(), static_cast<int>(body.size()));
        fTarget->EndTransaction(0);
        fCommandState = kcsDone;
        return 1;
    }
    void UndoIt() override
    {
        fTarget->ServerUndo(0, -1, 0);
        fCommandState = kcsUndone;
    }
    void RedoIt() override
    {
        fTarget->ServerRedo(0, -1, 0);
        fCommandState = kcsDone;
    }

private:
    long fAfter;
    std::vector<std::string> fNewLines;
};

class OpenHostLive : public THostLiveTest {
protected:
    void SetUp() override
    {
        THostLiveTest::SetUp();
        // The server: HP-UX user ann with a.txt of 30 lines in her home.
        ASSERT_TRUE(StartServer(false, {{"/home/ann/a.txt", Lines(30), ""}}));
        fAnswer = [this](const TModalRequest& r, int* answer) {
            auto* openDialog = dynamic_cast<RemoteOpenDialog*>(r.dialog);
            if (!openDialog)
                return false;
            fDialogs.push_back(r.id);
            if (fInOpenDialog)
                fInOpenDialog(*openDialog);
            *answer = fInOpenDialog ? IDOK : IDCANCEL;
            return true;
        };
    }

    // Waits (through idle passes) until the line is in the cache.
    static bool WaitForLine(CTarnvaleDoc* document, long line)
    {
        return PumpMessagesUntil(
            [&] {
                if (document->GetLineReference(line))
                    return true;
                document->GetLinesIntoCache(line, 1, 1);
                return false;
            },
            5000);
    }
    // Opens a.txt by name and waits for its first lines.
    CTarnvaleDoc* OpenByName() { return THostLiveTest::OpenByName("/home/ann/a.txt"); }

    std::function<void(RemoteOpenDialog&)> fInOpenDialog;
};

TEST_F(OpenHostLive, AFullyQualifiedNameLogsInOpensTheFileAndFillsItsFirstLines)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    ASSERT_EQ(app.FindConnection("Demo"), nullptr);
    CTarnvaleDoc* document = OpenByName();
    ASSERT_NE(document, nullptr) << (fBoxes.empty() ? "" : fBoxes.back());
    EXPECT_EQ(fDialogs, (std::vector<UINT>{IDD_LOGIN}));
    CKServerConnection* connection = app.FindConnection("demo");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(document->GetConnection(), connection);
    EXPECT_EQ(document->GetActualFilename(), "/home/ann/a.txt");
    EXPECT_EQ(document->GetLineCount(), 30);
    EXPECT_EQ(LineOf(document, 0), "line 0");
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();

    // A second request for the open file activates it instead of opening it again, and a name
    // whose template is live posts the open directly (no second login).
    EXPECT_EQ(app.OpenFile("Demo", "/home/ann/a.txt", 0, 0, 0, 0, 0), document);
    // Host paths compare exactly: another case is another file.
    EXPECT_EQ(app.OpenFile("Demo", "/home/ann/A.txt", 0, 0, 0, 0, 0), nullptr);
    ASSERT_EQ(TAppPeek::Pending().GetCount(), 1);
    app.FlushPendingCommands(nullptr);
    EXPECT_TRUE(app.TryToOpenFullyQualifiedFilename("DEMO:/home/ann/a.txt"));
    ASSERT_EQ(TAppPeek::Pending().GetCount(), 1);
    app.FlushPendingCommands(nullptr);
}

TEST_F(OpenHostLive, TheOpenHostFileDialogOpensTheChosenFile)
{
    fInOpenDialog = [](RemoteOpenDialog& d) {
        d.ChooseDlgItem(IDC_RO_CONNECTION, d.ComboFindStringExact(IDC_RO_CONNECTION, "Demo"));
        d.TypeDlgItemText(IDC_RO_FILENAME, "/home/ann/a.txt");
        d.ClickDlgItem(IDOK);
    };
    GetTarnvaleApp().OnOpenRemote();
    CTarnvaleDoc* document = nullptr;
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            document = OnlyDocument();
            return document && document->GetDocState() == kdsOpenOnRemote && document->GetLineReference(0);
        },
        10000));
    EXPECT_EQ(fDialogs, (std::vector<UINT>{102, IDD_LOGIN}));
    EXPECT_EQ(document->GetLineCount(), 30);
    EXPECT_EQ(LineOf(document, 0), "line 0");
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();
}

TEST_F(OpenHostLive, HostChangesAreUndoneRedoneAndRevertedByTheHost)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    CTarnvaleDoc* document = OpenByName();
    ASSERT_NE(document, nullptr) << fTemplate->GetDocumentCount() << " " << fDialogs.size() << " "
                                 << (fBoxes.empty() ? "" : fBoxes.back());

    app.PostCommand(new TInsertOnHost(document, 1, {"new A", "new B"}));
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->NextUndoCommand() != nullptr; }, 5000));

    // Undo: the host takes the unit back; the line count comes from the host's reply.
    app.CommandQueue().Undo(document);
    EXPECT_TRUE(document->IsBusy());
    // While the host works no further undo or redo is started.
    EXPECT_FALSE(document->NextRedoCommand()->RedoReady());
    ASSERT_TRUE(PumpMessagesUntil([&] { return !document->IsBusy(); }, 5000));
    EXPECT_EQ(document->GetLineCount(), 30);
    ASSERT_TRUE(WaitForLine(document, 2));
    EXPECT_EQ(LineOf(document, 2), "line 2");
    // Its only change undone, the document is the file as opened again.
    EXPECT_FALSE(document->IsModified());

    // Redo puts the two lines back.
    ASSERT_TRUE(document->NextRedoCommand()->RedoReady());
    app.CommandQueue().Redo(document);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !document->IsBusy(); }, 5000));
    EXPECT_EQ(document->GetLineCount(), 32);
    ASSERT_TRUE(WaitForLine(document, 2));
    ASSERT_TRUE(WaitForLine(document, 3));
    EXPECT_EQ(LineOf(document, 2), "new A");
    EXPECT_EQ(LineOf(document, 3), "new B");
    EXPECT_NE(document->NextUndoCommand(), nullptr);
    EXPECT_TRUE(document->IsModified());

    // Revert, as a queued command: back to the file as opened, nothing left to undo, unmodified.
    app.PostCommand(new TEditorRevertCommand(document));
    ASSERT_TRUE(PumpMessagesUntil([&] { return document->fRevertInProgress; }, 5000));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !document->IsBusy(); }, 5000));
    EXPECT_EQ(document->GetLineCount(), 30);
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->NextUndoCommand(), nullptr);
    EXPECT_EQ(document->NextRedoCommand(), nullptr);
    ASSERT_TRUE(WaitForLine(document, 2));
    EXPECT_EQ(LineOf(document, 2), "line 2");
    EXPECT_TRUE(fBoxes.empty()) << fBoxes.front();

    // Nothing left to undo on the host: its refusal is shown and the document resynchronises.
    document->ServerUndo(0, -1, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !fBoxes.empty(); }, 5000));
    EXPECT_EQ(fBoxes.back(), "Undo error. (Server error 18)");
    EXPECT_TRUE(PumpMessagesUntil([&] { return document->GetDocState() == kdsOpenOnRemote; }, 5000));
    EXPECT_EQ(document->GetLineCount(), 30);
}

} // namespace
