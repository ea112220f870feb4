// The application's requests to open host files by name and through the Open Host File dialog:
// the open posted behind a login, fully qualified names, the end of a failed open and new files.
#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "documents/doctmpl.h"
#include "documents/remopentesthelp.h"
#include "host/conntmpl.h"
#include "platform/ui/msgbox.h"
#include "script/appproxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace remopentest;

// Runs the dialog once per row and looks at the queue instead of opening anything. No connection
// is live, so each request must arrive inside a login command.
TEST_F(OpenHostDialog, OpenHostPostsAFileOrADirectoryOpenBehindALogin)
{
    struct {
        const char* name;
        int button;
        bool directory;
    } cases[] = {
        {"src/main.c", IDOK, false},
        {"src/", IDOK, true},   // a name ending in "/" asks for the directory
        {"", IDC_RO_DIRECTORY, true},
    };
    WriteCurrentConnectionName("Alpha");
    CTarnvaleApp& app = GetTarnvaleApp();
    // DoOpenRemote returns at once when there is no first document template, so a host template is
    // put in the first slot. It is a local object, and the saved pointer goes back after the loop.
    CTarnvaleDocTemplate* saved = app.fDocTemplates[0];
    CRemoteDocTemplate hostDocuments;
    app.fDocTemplates[0] = &hostDocuments;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Plays the user: types the name, presses the row's button and returns it as the dialog's
        // result.
        fAct = [&](RemoteOpenDialog& d) {
            d.TypeDlgItemText(IDC_RO_FILENAME, c.name);
            d.ClickDlgItem(c.button);
            return c.button;
        };
        GetTarnvaleApp().DoOpenRemote(FALSE);
        CObList& pending = TQueuePeek::Pending();
        // One entry, not two: the open travels inside the login as its follow-up.
        ASSERT_EQ(pending.GetCount(), 1);
        auto* login = dynamic_cast<TEditorLoginCommand*>(pending.GetHead());
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->GetTemplate()->fName, "Alpha");
        auto* open = dynamic_cast<TEditorOpenCommand*>(login->GetFollowUp());
        ASSERT_NE(open, nullptr);
        // A directory open is also a TEditorOpenCommand, so the cast above succeeds for all rows
        // and only this one tells the two kinds apart.
        EXPECT_EQ(dynamic_cast<TEditorOpenDirCommand*>(open) != nullptr, c.directory);
        EXPECT_EQ(open->GetFullName(), CString("Alpha:") + c.name);
        // Every command has its own template copy.
        EXPECT_NE(open->GetTemplate(), login->GetTemplate());
        EXPECT_NE(open->GetTemplate(), fAlpha);
        // Empties the queue, so that the count of 1 holds for the next row too.
        GetTarnvaleApp().FlushPendingCommands(nullptr);
    }
    app.fDocTemplates[0] = saved;
    EXPECT_EQ(GetCurrentConnectionName(), "Alpha");
}

// The rows cover a name in another case, an empty path, further colons in the path ("C:x:y" stays
// whole), a leading colon, no colon and an unknown connection. In the last one the path still
// loses its prefix.
TEST_F(OpenHostDialog, FullyQualifiedNamesSplitAtTheFirstColon)
{
    struct {
        const char* text;
        BOOL result;
        const char* connection;
        const char* path;
    } cases[] = {
        {"alpha:/u/a.txt", TRUE, "Alpha", "/u/a.txt"},
        {"Alpha:", TRUE, "Alpha", ""},
        {"Alpha:C:x:y", TRUE, "Alpha", "C:x:y"},
        {":/u/a.txt", FALSE, "", ":/u/a.txt"},
        {"/u/a.txt", FALSE, "", "/u/a.txt"},
        {"Gamma:/u/a.txt", FALSE, "", "/u/a.txt"},
    };
    for (const auto& c : cases) {
        // Starts with a leftover value to show that a failed parse clears the connection name.
        CString connection = "stale", path;
        EXPECT_EQ(GetTarnvaleApp().ParseFullyQualifiedName(c.text, connection, path), c.result) << c.text;
        EXPECT_EQ(connection, c.connection) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
    }
    // An unknown connection is refused before a command is made, so the queue stays empty.
    EXPECT_FALSE(GetTarnvaleApp().TryToOpenFullyQualifiedFilename("Gamma:/u/a.txt"));
    EXPECT_TRUE(TQueuePeek::Pending().IsEmpty());
}

// Both ways of opening by name drop their commands when the prompt is cancelled. They report it
// differently: the first still returns TRUE because it recognised the name, while OpenFile returns
// null as it also does after posting.
TEST_F(OpenHostDialog, ACancelledPasswordPromptPostsNothing)
{
    fAlpha->SetFlag("PU", TRUE);   // the user's password is asked at each login
    fAct = nullptr;                // the prompt is cancelled
    EXPECT_TRUE(GetTarnvaleApp().TryToOpenFullyQualifiedFilename("Alpha:/u/a.txt"));
    EXPECT_EQ(GetTarnvaleApp().OpenFile("Alpha", "/u/a.txt", 0, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(TQueuePeek::Pending().IsEmpty());
}

// Only the first row brings the dialog back. Each of the others changes one condition: the reopen
// request, the script notification or the error itself.
TEST_F(OpenHostDialog, AFailedOpenBringsTheDialogBackInRecoveryMode)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    struct {
        etYarloError type;
        BOOL noScriptNotification;
        BOOL reopen;
        bool posted;
    } cases[] = {
        {yeOpenFailed, FALSE, TRUE, true},
        {yeOpenFailed, FALSE, FALSE, false},
        {yeOpenFailed, TRUE, TRUE, false},
        {yeNoError, FALSE, TRUE, false},
    };
    // Stands in for the script's application object and only counts how often it is told of an
    // open's end.
    struct TAppObject : CAppProxyObject {
        TAppObject() : CAppProxyObject(nullptr) {}
        void FinishPendingOpen(const CEditError&, CScriptProxyObject*) override { ++fFinished; }
        int fFinished = 0;
    } appObject;
    CAppProxyObject* savedProxy = app.fAppProxy;
    app.fAppProxy = &appObject;
    for (const auto& c : cases) {
        fBoxes.clear();
        appObject.fFinished = 0;
        CString text = "Error opening x.";
        app.FinishDocOpen(CEditError(c.type, 0, scoAbort, &text), nullptr, c.noScriptNotification, c.reopen);
        // The error box depends on the error alone: it appears even when the script notification
        // is switched off.
        EXPECT_EQ(fBoxes.size(), c.type == yeNoError ? 0u : 1u);
        CObList& pending = TQueuePeek::Pending();
        // The empty test comes first, so GetHead is called only on a queue that has an entry.
        EXPECT_EQ(!pending.IsEmpty() && dynamic_cast<TEditorInitiateRemoteOpenCommand*>(pending.GetHead()), c.posted);
        // A script waiting for the open is told, unless the open asked for no notification.
        EXPECT_EQ(appObject.fFinished, c.noScriptNotification ? 0 : 1);
        app.FlushPendingCommands(nullptr);
    }
    app.fAppProxy = savedProxy;
}

// An unknown name must throw, with the name inside the message. A known one must post an open with
// an empty path behind a login.
TEST_F(OpenHostDialog, NewFileRefusesUnknownConnectionsAndOpensNewFilesOtherwise)
{
    CTarnvaleApp& app = GetTarnvaleApp();
    try {
        app.NewFile("Gamma", 9, 80, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (CEditError& error) {
        EXPECT_EQ(error.fType, yeNoSuchConnection);
        EXPECT_EQ(error.GetErrorMessage(), "There is no connection named \"Gamma\".");
    }
    // Lower case on purpose: the lookup finds "Alpha" all the same. The values 9, 80 and the final
    // 1 are distinct, so the checks below would notice arguments passed in the wrong order.
    app.NewFile("alpha", 9, 80, 0, 1);
    ASSERT_EQ(TQueuePeek::Pending().GetCount(), 1);
    auto* login = dynamic_cast<TEditorLoginCommand*>(TQueuePeek::Pending().GetHead());
    ASSERT_NE(login, nullptr);
    auto* open = dynamic_cast<TEditorOpenCommand*>(login->GetFollowUp());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetPath(), "");
    EXPECT_EQ(open->fLanguage, 9);
    EXPECT_EQ(open->fRecordLength, 80);
    EXPECT_EQ(open->fNoSavePrompt, 1);
}

} // namespace
