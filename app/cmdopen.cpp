// The application's requests to open and create files: each becomes a command posted to the
// queue, wrapped in a login command when the connection it needs is not live. Every command gets
// its own copy of the connection template; the application's templates are never handed out.
#include "documents/dociter.h"
#include "app/tarnvaleapp.h"
#include "documents/commands.h"
#include "documents/docservices.h"
#include "documents/remopen.h"
#include "documents/tarnedoc.h"
#include "foundation/msgformat.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "host/newremote.h"
#include "platform/ui/msgbox.h"
#include "script/appproxy.h"

#include <cstring>

namespace {

// Posts the request, or a login command carrying it when the connection is not live (the
// template copy then goes to the login command, the request keeps its own).
void PostWithLogin(CTarnvaleApp& app, TEditorCommand* request, CConnectionTemplate* loginCopy)
{
    app.PostCommand(new TEditorLoginCommand(loginCopy, request));
}

} // namespace

// Splits the text at its first colon and looks the left part up among the saved connections. TRUE
// comes back only when that connection exists. On FALSE connectionName is empty but path is still
// set: "Gamma:/u/a.txt" with no Gamma gives "/u/a.txt", without the prefix.
BOOL CTarnvaleApp::ParseFullyQualifiedName(const char* text, CString& connectionName, CString& path)
{
    connectionName.Empty();
    CString whole = text ? text : "";
    int colon = whole.Find(':');
    // Catches both no colon (-1) and a leading one (0). An empty connection name is never looked
    // up, so ":/u/a.txt" stays whole, colon included.
    if (colon <= 0) {
        path = whole;
        return FALSE;
    }
    path = whole.Mid(colon + 1);
    CString name = whole.Left(colon);
    CConnectionTemplate* found = FindConnectionByName(name);
    if (!found)
        return FALSE;
    // The template's own spelling is returned, not the typed one: "alpha:/u/a.txt" gives "Alpha".
    connectionName = found->fName;
    return TRUE;
}

// TRUE means that the text named a known connection, not that an open was posted: a cancelled
// password prompt also ends in TRUE. FALSE leaves the queue untouched.
BOOL CTarnvaleApp::TryToOpenFullyQualifiedFilename(const char* text)
{
    CString connectionName, path;
    if (!ParseFullyQualifiedName(text, connectionName, path))
        return FALSE;
    CConnectionTemplate* found = FindConnectionByName(connectionName);
    if (!found)
        return FALSE;
    auto* open = new TEditorOpenCommand(new CConnectionTemplate(*found), path, 0, 0, 0, 0, 0, 0, 0, 0);
    if (FindConnection(found->fName)) {
        PostCommand(open);
        return TRUE;
    }
    // Passwords typed at the prompt go into this copy, so the saved template is not changed by
    // them. Until PostWithLogin takes both objects nothing else owns them, which is why a
    // cancelled prompt deletes each one here.
    auto* loginCopy = new CConnectionTemplate(*found);
    if (!loginCopy->FillPromptedPasswords()) {
        delete loginCopy;
        delete open;
        return TRUE;
    }
    PostWithLogin(*this, open, loginCopy);
    return TRUE;
}

// Makes the active document's connection the current one before the dialog runs. If the dialog is
// cancelled that name stays; a posted request replaces it with the chosen connection.
void CTarnvaleApp::OnOpenRemote()
{
    EndTyping();
    if (CTarnvaleDoc* active = GetActiveDocument())
        if (CKServerConnection* connection = active->GetConnection())
            WriteCurrentConnectionName(connection->GetConnectionName());
    DoOpenRemote(FALSE);
}

// Runs the dialog and turns its answer into one posted command. Each early return leaves both the
// queue and the current connection name as they were.
void CTarnvaleApp::DoOpenRemote(BOOL recovery)
{
    if (!GetFirstDocTemplate())
        return;
    EndTyping();
    RemoteOpenDialog dialog(nullptr);
    dialog.SetRecoveryMode(recovery);
    int result = dialog.DoModal();
    // The template is reached through the dialog, a local object, while the posted commands
    // outlive this call. They must therefore get copies and not this pointer.
    CConnectionTemplate* chosen = dialog.fTemplate;
    if (!chosen || result == IDCANCEL)
        return;
    // An empty file name is accepted only with the directory button; OK with an empty name posts
    // nothing.
    const bool directory = result == kDirectoryButton;
    if ((dialog.fFileName.IsEmpty() && !directory) || dialog.fConnectionName.IsEmpty())
        return;
    // Looked up once, because the same answer decides whether to prompt and, further down, whether
    // the request needs a login around it.
    const bool live = FindConnection(chosen->fName) != nullptr;
    // The prompted passwords go into the dialog's copy, from which every command copy is made.
    if (!live && !chosen->FillPromptedPasswords())
        return;

    TEditorCommand* request;
    // OK on "src/main.c" opens a file. OK on "src/" and the directory button with whatever name
    // both take the other branch and list a directory.
    if (result == IDOK && dialog.fFileName.Right(1) != "/") {
        request = new TEditorOpenCommand(new CConnectionTemplate(*chosen), dialog.fFileName, dialog.fOpenCopy,
                                         dialog.fReadOnly, dialog.fForceUnnumbered, 0, dialog.fRecordLength, 0, 0, 0);
    } else {
        request = new TEditorOpenDirCommand(new CConnectionTemplate(*chosen), dialog.fFileName, dialog.fOpenCopy,
                                            dialog.fReadOnly, dialog.fWildcard);
    }
    if (live)
        PostCommand(request);
    else
        PostWithLogin(*this, request, new CConnectionTemplate(*chosen));
    WriteCurrentConnectionName(dialog.fConnectionName);
}

void CTarnvaleApp::OnNewRemoteFile()
{
    EndTyping();
    if (CTarnvaleDoc* active = GetActiveDocument())
        if (CKServerConnection* connection = active->GetConnection())
            WriteCurrentConnectionName(connection->GetConnectionName());
    DoNewRemoteFile();
}

// Works like DoOpenRemote, but the request carries an empty path together with the language and
// record length chosen in the dialog. The passwords are again asked for before the first template
// copy is made, so both copies hold them.
void CTarnvaleApp::DoNewRemoteFile()
{
    CNewRemoteDialog dialog(nullptr);
    if (dialog.DoModal() != IDOK || dialog.fConnectionName.IsEmpty() || !dialog.fTemplate)
        return;
    CConnectionTemplate* chosen = dialog.fTemplate;
    const bool live = FindConnection(chosen->fName) != nullptr;
    if (!live && !chosen->FillPromptedPasswords())
        return;
    auto* request = new TEditorOpenCommand(new CConnectionTemplate(*chosen), "", 0, 0, 0, dialog.fLanguageCode,
                                           dialog.fRecordLength, 0, 0, 0);
    if (live)
        PostCommand(request);
    else
        PostWithLogin(*this, request, new CConnectionTemplate(*chosen));
    WriteCurrentConnectionName(dialog.fConnectionName);
}

// Returns a document only when the file is already open; that document is activated and the open
// options are ignored. Null covers the rest: a command was posted, the connection is unknown or
// the password prompt was cancelled. A caller can't tell these apart by the result.
CTarnvaleDoc* CTarnvaleApp::OpenFile(const char* connectionName, const char* path, BOOL openCopy, BOOL readOnly,
                                     BOOL forceUnnumbered, BOOL minimised, BOOL keepOutOfRecent)
{
    const char* name = connectionName ? connectionName : "";
    if (CTarnvaleDoc* document = DocAlreadyOpen(name, path)) {
        ActivateDocument(document);
        return document;
    }
    if (!*name) {
        // The local command takes readOnly before openCopy, the host command below takes openCopy
        // before readOnly. Swapping them would still compile.
        PostCommand(new TEditorOpenLocalCommand(path, readOnly, openCopy, minimised ? 1 : 0,
                                                keepOutOfRecent ? 1 : 0, 0));
        return nullptr;
    }
    CConnectionTemplate* found = FindConnectionByName(name);
    if (!found)
        return nullptr;
    auto* open = new TEditorOpenCommand(new CConnectionTemplate(*found), path, openCopy, readOnly, forceUnnumbered, 0,
                                        0, minimised ? 1 : 0, keepOutOfRecent ? 1 : 0, 0);
    if (FindConnection(found->fName)) {
        PostCommand(open);
        return nullptr;
    }
    // The login command takes the open command before the prompt runs, so one delete is enough on
    // cancel. The prompt fills the login's template copy in place.
    auto* login = new TEditorLoginCommand(new CConnectionTemplate(*found), open);
    if (login->GetTemplate()->FillPromptedPasswords())
        PostCommand(login);
    else
        delete login;   // with the open command and both copies
    return nullptr;
}

// Creates an empty document by posting an open with an empty path. Unlike OpenFile it throws for
// an unknown connection. With no connection name the document is local, and languageCode and
// recordLength are not used.
void CTarnvaleApp::NewFile(const char* connectionName, long languageCode, long recordLength, BOOL minimised,
                           BOOL noSavePrompt)
{
    const char* name = connectionName ? connectionName : "";
    if (!*name) {
        PostCommand(new TEditorOpenLocalCommand("", 0, 0, minimised ? 1 : 0, 0, noSavePrompt ? 1 : 0));
        return;
    }
    CConnectionTemplate* found = FindConnectionByName(name);
    if (!found) {
        CString argument = name;
        throw CEditError(yeNoSuchConnection, 335, scoAbort, nullptr, &argument);
    }
    auto* open = new TEditorOpenCommand(new CConnectionTemplate(*found), "", 0, 0, 0, languageCode, recordLength,
                                        minimised ? 1 : 0, 0, noSavePrompt ? 1 : 0);
    if (FindConnection(found->fName)) {
        PostCommand(open);
        return;
    }
    // Without a user to answer, a needed password prompt becomes an error instead of a box. The
    // check comes before the login command exists, so the open command has no owner yet and must
    // be deleted before the throw.
    if (found->NeedPasswordPrompt() && !IsInteractive()) {
        delete open;
        CString argument = name;
        throw CEditError(yeWouldPrompt, 336, scoComplete, nullptr, &argument);
    }
    auto* login = new TEditorLoginCommand(new CConnectionTemplate(*found), open);
    if (login->GetTemplate()->FillPromptedPasswords())
        PostCommand(login);
    else
        delete login;
}

// Compares connection name and path with those of every open document; null counts as empty. The
// loop runs to the end, so of several matches the last one in iteration order is returned.
CTarnvaleDoc* CTarnvaleApp::DocAlreadyOpen(const char* connectionName, const char* path)
{
    const CString wantedName = connectionName ? connectionName : "";
    const CString wantedPath = path ? path : "";
    CTarnvaleDoc* match = nullptr;
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument()) {
        CKServerConnection* connection = document->GetConnection();
        CString name = connection ? connection->GetConnectionName() : CString();
        CString actual = document->GetActualFilename();
        // As soon as either side has a connection name, both name and path must agree. A local
        // "/u/a.txt" therefore never matches a request for the same path on a host.
        if (!name.IsEmpty() || !wantedName.IsEmpty()) {
            if (name == wantedName && actual == wantedPath)
                match = document;
        } else if (actual == wantedPath) {
            // Local files: compared exactly, as the file system does.
            match = document;
        }
    }
    return match;
}

void CTarnvaleApp::FinishDocOpen(const CEditError& error, CScriptProxyObject* proxy, BOOL noScriptNotification,
                                 BOOL reopenDialog)
{
    // A script that waits for this open takes its outcome: a failure ends the script's open
    // call with the error, which the script may recover from (or, when it does not, is shown
    // once as the script's error). So it neither ends the script here nor shows a box.
    const bool scriptTakesIt = !noScriptNotification && fAppProxy && fAppProxy->IsOpenPending() && !IsInteractive();
    if (!noScriptNotification && fAppProxy)
        fAppProxy->FinishPendingOpen(error, proxy);
    // The prefix and the script option are changed in a copy. The script proxy has received the
    // plain error, and the test for reopening the dialog below also uses the original.
    CEditError report = error;
    // Puts the file named on the command line in front of the message: with "a.txt" there, "Error
    // opening x." becomes "a.txt: Error opening x."
    if (report.fType != yeNoError && !fCommandLineFile.IsEmpty())
        report.fReadyText = fCommandLineFile + ": " + report.GetErrorMessage();
    if (scriptTakesIt)
        report.fScriptOption = scoNothing;
    ReportEditError(report, mdoShowNow);
    // The dialog returns only after a real failure, with a user present, when notification was not
    // switched off and the caller asked for it. It is posted, so it runs from the queue and not
    // inside this call.
    if (error.fType != yeNoError && IsInteractive() && !noScriptNotification && reopenDialog)
        PostCommand(new TEditorInitiateRemoteOpenCommand(1));
}

// The same command that NewFile posts without a connection name, with every option off.
void CTarnvaleApp::OnFileNew()
{
    PostCommand(new TEditorOpenLocalCommand("", 0, 0, 0, 0, 0));
}
