// The application object between messages: the idle pass, loss of activation, the Exit and Save
// All sequences, scripts run from the application, and the clean-up at the end.
#include "app/tarnvaleapp.h"

#include "app/cmdline.h"
#include "app/endrequest.h"
#include "documents/dociter.h"
#include "app/hostprefs.h"
#include "app/mainfrm.h"
#include "app/timerhelper.h"
#include "documents/clipmgr.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "documents/tarnldoc.h"
#include "host/logindia.h"
#include "host/procmon.h"
#include "foundation/charset.h"
#include "foundation/errtexts.h"
#include "foundation/filecode.h"
#include "foundation/icc.h"
#include "foundation/memreserve.h"
#include "foundation/msgformat.h"
#include "host/ksvrconn.h"
#include "host/syscmdres.h"
#include "platform/core/cfile.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/winsock.h"
#include "script/appproxy.h"
#include "script/script.h"
#include "script/scripterror.h"
#include "script/scriptdlgs.h"
#include "script/scriptmgr.h"
#include "view/docwindow.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

// The test harness's report of the visible state (app/statereport.cpp).
void WriteStateReportIfAsked();

namespace {

const char* const kExitInstance = "CTarnvaleApp::ExitInstance";

const UINT kStrLocalCopySaved = 1405;     // "The text of %1 was saved in the local file %2."
const UINT kStrLinesMissing = 1406;       // "The editor did not hold these lines, ...: %1."
const UINT kStrCannotWriteLocal = 1408;   // "Unable to write the local file %1."

// How long one idle pass may run script lines before it gives the message loop its turn: a
// frame of the display, so that input and painting still come every frame while a script
// computes, and a script that computes for less than that ends before the windows are painted
// again (painting the main window the first time takes longer than many short scripts).
constexpr std::chrono::milliseconds kScriptSliceLength{16};
std::chrono::milliseconds gScriptSlice = kScriptSliceLength;
// Reading the clock costs about as much as running a short line.
constexpr unsigned kLinesPerClockReading = 16;

// The window a script's error belongs to: that of the open document the script was made from
// (its compiled script, or the document itself, bears the script's name), else the main window.
CWnd* ScriptErrorWindow(const CScriptError& error)
{
    if (!error.fScriptName.IsEmpty()) {
        CDocumentIterator documents;
        while (CTarnvaleDoc* document = documents.GetNextDocument()) {
            const bool named = (document->fCompiledScript && error.fScriptName == document->fCompiledScript->GetName()) ||
                               error.fScriptName == document->GetUIName();
            if (!named)
                continue;
            POSITION pos = document->GetFirstViewPosition();
            if (CView* view = pos ? document->GetNextView(pos) : nullptr)
                if (CFrameWnd* frame = view->GetParentFrame())
                    return frame;
        }
    }
    return AfxGetMainWnd();
}

// A window that shows work under way and ends by itself when the work is done (a login, lines
// fetched for a copy): it asks nobody anything.
bool ShowsWorkOnly(const TModalRequest& request)
{
    return request.kind == TModalRequest::Dialog &&
           (dynamic_cast<CServerProcessMonitor*>(request.dialog) || dynamic_cast<CLoginDialog*>(request.dialog));
}

} // namespace

int CTarnvaleApp::Run()
{
    // An exception escaping the loop is written to the fatal-error log, the user is told where
    // it is, and the program ends.
    CString reason;
    try {
        return CWinApp::Run();
    } catch (const std::exception& exception) {
        reason = CString("Unhandled exception: ") + exception.what();
    } catch (...) {
        reason = "Unhandled exception";
    }
    ReportFatalError(reason);
    return 0;
}

BOOL CTarnvaleApp::OnIdle(LONG count)
{
    // Before start-up (or after the end) there is nothing of the program's own to do.
    if (!fInstanceStarted)
        return CWinApp::OnIdle(count);

    // 1. The out-of-memory reserve.
    if (fOwnsMemoryAlert)
        TryToRecoverRainyDayFund();

    // 2. The one-second timer, when the system gave none.
    if (fTimerNumber == 0 && fTimerHelper && fTimerHelper->GetSafeHwnd())
        fTimerNumber = fTimerHelper->StartTimer(1000);

    // 3. Connections that asked for attention.
    AttendToConnections();

    // The document database, when a document asked for it in a pass before this one
    // (SaveWhenIdle): a file opened then is on the screen by now.
    if (fDocArchiveList && fDocArchiveList->SaveWanted())
        fDocArchiveList->Save();

    // 4. One posted command.
    BOOL more = DispatchCommand();

    // 5. The script windows.
    if (gScriptManager)
        gScriptManager->UpdateUI();

    // 6. The running script, when nothing is queued and it is not paused. One pass runs line
    // after line while nothing else asks for the loop (see ScriptMayRunOn); single-stepping runs
    // one line and pauses.
    if (fPendingCommands.IsEmpty() && !fCurrentCommand && gScriptManager && gScriptManager->Running() && !fPaused) {
        try {
            if (fSingleStep) {
                ResumeScript();
                fPaused = TRUE;
            } else {
                ResumeScriptSlice();
            }
        } catch (const CEditError& error) {
            if (error.fScriptOption == scoAbort) {
                fScriptStoppedAtError = TRUE;
                AbortScript();
            }
            ReportEditError(error, mdoShowNow);
        } catch (const std::bad_alloc&) {
            fScriptStoppedAtError = TRUE;
            AbortScript();
            ReportEditError(CEditError(yeOutOfMemory, 144, scoAbort), mdoShowNow);
        } catch (const CMemoryException&) {
            fScriptStoppedAtError = TRUE;
            AbortScript();
            ReportEditError(CEditError(yeOutOfMemory, 144, scoAbort), mdoShowNow);
        }
        if (gScriptManager && gScriptManager->Running())
            more = TRUE;
    }

    // 7. With no script running: the documents' idle work, then the end after a -q script. The
    // end runs the Exit sequence, so that no document is dropped unsaved; it waits until every
    // posted command (the -r script's among them) has been dispatched.
    if (!(gScriptManager && gScriptManager->Running())) {
        CDocumentIterator documents;
        while (CTarnvaleDoc* document = documents.GetNextDocument())
            if (IsOpenDocument(document))
                document->OnIdle();
        // A request from the system to end the program that came meanwhile ends it instead (once
        // the event loop takes it up), and says the run was cut short.
        if (fQuitAfterScript && fPendingCommands.IsEmpty() && !fCurrentCommand && !EndRequested()) {
            fQuitAfterScript = 0;
            BeginUnattendedEnd();
        }
    } else {
        // While a script runs, only the waits for the host: the reply time-out ends them as it
        // does for the user, and the script's method then returns the error. Edits the host
        // leaves unanswered are kept as they are for the user, so that the save or close after
        // them does not wait for answers that will not come.
        CheckHostWaits();
    }

    // A command that waits for lines the host does not send ends after the reply time-out, with
    // or without a script: nothing else runs while it waits.
    {
        CDocumentIterator documents;
        while (CTarnvaleDoc* document = documents.GetNextDocument())
            if (IsOpenDocument(document))
                document->CheckCommandLinesWait(fCurrentCommand && fCurrentCommand->GetTarget() == document);
    }

    // 8. The status bars of the document windows; the main window's toolbar and indicators.
    UpdateDocumentWindows();
    if (count == 0) {
        if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd))
            frame->OnIdleUpdateCmdUI();
        WriteStateReportIfAsked();
    }

    // A save asked for in this pass runs in the next one.
    if (fDocArchiveList && fDocArchiveList->SaveWanted())
        more = TRUE;
    return (more || CWinApp::OnIdle(count)) ? TRUE : FALSE;
}

void CTarnvaleApp::UpdateDocumentWindows()
{
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument()) {
        if (!IsOpenDocument(document))
            continue;
        for (POSITION pos = document->GetFirstViewPosition(); pos;) {
            CView* view = document->GetNextView(pos);
            if (auto* window = dynamic_cast<CTarnvaleDocWindow*>(view->GetParentFrame()))
                window->UpdateStatusBar();
        }
    }
}

void CTarnvaleApp::LosingControl()
{
    if (fExiting)
        return;
    EndTyping();
    PostAllDocuments();
    if (fDocArchiveList)
        fDocArchiveList->Save();
}

void CTarnvaleApp::OnAppExit()
{
    if (fStartingUp) {
        fExitRequestedDuringStartUp = TRUE;   // run once start-up has finished
        return;
    }
    // One close sequence at a time: an Exit or a connection close already under way owns the
    // close list.
    if (fExiting || fClosingOneConnection || fCloseList)
        return;
    CDocumentIterator documents;
    EndTyping();
    AbortCurrentCommand(nullptr);
    AbortScript();
    while (CTarnvaleDoc* document = documents.GetNextDocument())
        if (IsOpenDocument(document))
            document->UpdateDocArchive();
    fCloseList = new CDocumentIterator;
    fExiting = TRUE;
    NextShutdownStep();
}

void CTarnvaleApp::NextShutdownStep()
{
    if (!fExiting && !fClosingOneConnection)
        return;
    if (fCloseList) {
        // A document closed meanwhile (by the user, or with its connection) is skipped.
        while (CTarnvaleDoc* document = fCloseList->GetNextDocument()) {
            if (IsOpenDocument(document)) {
                document->DoFileClose();
                return;
            }
        }
        delete fCloseList;
        fCloseList = nullptr;
    }
    if (fExiting) {
        if (m_pMainWnd)
            m_pMainWnd->SendMessage(WM_CLOSE);
        else
            PostQuitMessage(0);
    } else if (fConnectionToClose) {
        CKServerConnection* connection = fConnectionToClose;
        fConnectionToClose = nullptr;
        fClosingOneConnection = FALSE;
        connection->Close(1);
    }
}

void CTarnvaleApp::AbortShutdown()
{
    delete fCloseList;
    fCloseList = nullptr;
    fExiting = FALSE;
    fClosingOneConnection = FALSE;
    fConnectionToClose = nullptr;
}

void CTarnvaleApp::SayUnattended(const char* text)
{
    CEditorApp::SayUnattended(text);
    if (gScriptManager) {
        const CString line = CString(text) + "\n";
        gScriptManager->WriteLog(line.GetString(), line.GetLength());
    }
}

void CTarnvaleApp::AnswerForNobody()
{
    if (fAnsweringForNobody)
        return;
    fAnsweringForNobody = TRUE;
    TUnattendedAnswers answers;
    answers.tell = [this](const TModalRequest& request) {
        if (ShowsWorkOnly(request))
            return false;
        CString text = request.text.IsEmpty() ? request.caption : request.text;
        // The script's own question says what it asks.
        if (auto* prompt = dynamic_cast<CGenericDialog*>(request.dialog))
            text = prompt->fMessage;
        SayUnattended(text);
        return true;
    };
    answers.screen = HasScreen();
    answers.bound = 2 * CTarnvaleDoc::HostReplyTimeout();
    SetUnattendedAnswers(std::move(answers));
}

int CTarnvaleApp::UnattendedRunExitCode() const
{
    const int code = UnattendedExitCode();
    if (code == 4)
        return code;
    return fScriptStoppedAtError ? 5 : code;
}

void CTarnvaleApp::BeginUnattendedEnd()
{
    if (fUnattendedExit)
        return;
    fUnattendedExit = TRUE;
    fUnattendedEndStart = GetTickCount();
    // Each wait of a window for the host ends after the reply time-out, and the end after it
    // (the window then goes without the host) is bounded as well.
    fUnattendedEndBound = 2 * CTarnvaleDoc::HostReplyTimeout();
    // Every question from here on is answered as the one who started the run would want it
    // without a word from them: a text is never dropped before it was kept aside, a file never
    // written over. What a box would have said goes to standard error and the Script Control log.
    fOwnResponder = TRUE;
    fAttendedResponder = SetModalResponder([this](const TModalRequest& request) -> int {
        if (request.kind == TModalRequest::MessageBox) {
            SayUnattended(request.text);
            return AnswerThatChangesNothing(request.type);
        }
        // A progress window (lines fetched for a copy) is no question: it runs.
        if (request.kind == TModalRequest::Dialog && request.run && ShowsWorkOnly(request))
            return request.run();
        return IDCANCEL;
    });
    // The steps run from the start: lines fetched for a copy may wait for a host that does not
    // answer them.
    fUnattendedEndTimer = new QTimer(qApp);
    fUnattendedEndTimer->setInterval(200);
    QObject::connect(fUnattendedEndTimer, &QTimer::timeout, [this] { UnattendedEndStep(); });
    fUnattendedEndTimer->start();
    KeepAsideChangedTexts(false);
    OnAppExit();
}

void CTarnvaleApp::KeepAsideChangedTexts(bool heldOnly)
{
    // The workers of list includes read the local documents' editors.
    CWKLocalDoc::StopListIncludes();
    EndTyping();
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument()) {
        if (!IsOpenDocument(document) || !document->IsModified() || document->IsTemporary() ||
            document->fKeepAsideFailed || document->fKeptAside)
            continue;
        // A live file with a name holds every change already: nothing of it needs keeping.
        if (document->IsLive() && !document->IsNewFile())
            continue;
        document->EndTyping();
        if (!heldOnly) {
            document->SaveLocalCopy(true);
            continue;
        }
        // The host is not asked again: the lines the window holds, and those it lacks named.
        CString path;
        CString missing;
        const BOOL written = document->WriteRecoveredCopy(&path, &missing, true);
        NoteTextKeptAside(written != FALSE);
        document->fKeepAsideFailed = !written;
        document->fKeptAside = written != FALSE;
        CString message;
        if (!written) {
            WKFormatMessage(message, kStrCannotWriteLocal, path);
            SayUnattended(message);
            continue;
        }
        WKFormatMessage(message, kStrLocalCopySaved, document->GetUIName(), path);
        if (!missing.IsEmpty()) {
            CString gaps;
            WKFormatMessage(gaps, kStrLinesMissing, missing);
            message += "\n" + gaps;
        }
        SayUnattended(message);
        document->fLastLocalCopyPath = path;
        document->SetModifiedFlag(FALSE);
    }
}

void CTarnvaleApp::UnattendedEndStep()
{
    if (!fInstanceStarted)
        return;
    const bool overdue = TicksSince(fUnattendedEndStart, GetTickCount()) >= fUnattendedEndBound;
    if (GetModalDepth() > 0 || QThread::currentThread()->loopLevel() > 1) {
        // A window that waits in a loop of its own (lines fetched for a copy) is ended once the
        // end is overdue.
        if (overdue)
            if (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        return;
    }
    if (overdue) {
        ForceUnattendedEnd();
        return;
    }
    // Waits for the host end after the reply time-out, as they do while a script runs.
    CheckHostWaits();
    // A document stopped the Exit (a refusal, a question answered with Cancel): what it holds is
    // kept aside, and the Exit starts again.
    if (!fExiting && !fCloseList && !fClosingOneConnection && !CommandsPending()) {
        KeepAsideChangedTexts(false);
        OnAppExit();
    }
}

void CTarnvaleApp::CheckHostWaits()
{
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument()) {
        if (!IsOpenDocument(document))
            continue;
        if (document->WaitsForHost())
            document->CheckHostWait();
        else
            document->CheckLineEditsAnswered();
    }
}

void CTarnvaleApp::ForceUnattendedEnd()
{
    if (fUnattendedEndTimer) {
        fUnattendedEndTimer->stop();
        fUnattendedEndTimer->deleteLater();
        fUnattendedEndTimer = nullptr;
    }
    SayUnattended("The host did not let every window close in time: the windows close without it.");
    KeepAsideChangedTexts(true);
    // No document's close walks on to the next one meanwhile.
    AbortShutdown();
    FlushPendingCommands(nullptr);
    AbortCurrentCommand(nullptr);
    std::vector<CTarnvaleDoc*> open;
    {
        CDocumentIterator documents;
        while (CTarnvaleDoc* document = documents.GetNextDocument())
            open.push_back(document);
    }
    // A document may take others with it: each is checked before it is closed.
    for (CTarnvaleDoc* document : open)
        if (IsOpenDocument(document))
            document->OnCloseDocument();
    fExiting = TRUE;
    NextShutdownStep();
}

void CTarnvaleApp::OnFileSaveAll()
{
    // A Save All under way is not started again.
    if (fSaveAllList)
        return;
    fSaveAllList = new CDocumentIterator;
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument())
        if (!document->IsModified() || document->IsLive())
            fSaveAllList->Remove(document);
    EndTyping();
    NextSaveAllStep();
}

void CTarnvaleApp::OnUpdateFileSaveAll(CCmdUI* cmdUI)
{
    BOOL enable = FALSE;
    if (!fSaveAllList) {
        CDocumentIterator documents;
        while (CTarnvaleDoc* document = documents.GetNextDocument()) {
            if (document->IsModified() && !document->IsLive()) {
                enable = TRUE;
                break;
            }
        }
    }
    // Menus are built afresh each time they open: the state is always given.
    cmdUI->Enable(enable);
    if (enable != fSaveAllLastEnabled) {
        fSaveAllLastEnabled = enable;
    }
}

void CTarnvaleApp::NextSaveAllStep()
{
    if (!fSaveAllList)
        return;
    // A document closed since the list was made is skipped.
    while (CTarnvaleDoc* document = fSaveAllList->GetNextDocument()) {
        if (IsOpenDocument(document)) {
            document->FileSave();
            return;
        }
    }
    delete fSaveAllList;
    fSaveAllList = nullptr;
}

void CTarnvaleApp::AbortSaveAll()
{
    delete fSaveAllList;
    fSaveAllList = nullptr;
}

void CTarnvaleApp::HandleScriptMenu(UINT command)
{
    // A script menu command while a script runs would drop the running one without ending it.
    if (gScriptManager && gScriptManager->Running())
        return;
    EndTyping();
    PostAllDocuments();
    if (fAppProxy)
        fAppProxy->ScriptStarting();
    if (gScriptManager)
        ReportScriptError(gScriptManager->DoScriptedCommand(command));
}

void CTarnvaleApp::RunTransientScript(CScript* script)
{
    PostAllDocuments();
    if (fAppProxy)
        fAppProxy->ScriptStarting();
    if (!gScriptManager)
        return;
    CScriptError error = gScriptManager->RunTransientScript(script);
    if (error.fNumber > 0)
        ReportScriptError(error);
}

void CTarnvaleApp::SetScriptSliceForTesting(long milliseconds)
{
    gScriptSlice = milliseconds < 0 ? kScriptSliceLength : std::chrono::milliseconds(milliseconds);
}

// The state of one idle pass's run of script lines.
struct CTarnvaleApp::TScriptSlice {
    const CTarnvaleApp* app;
    const CScriptManager* manager;
    std::chrono::steady_clock::time_point until;
    unsigned linesToClock;   // lines left before the clock is read again
};

bool CTarnvaleApp::ScriptMayRunOn(void* context)
{
    // Before each further line, the same conditions as before a pass's first: no command queued
    // or current, not paused or single-stepping, the script not being ended (while the machine
    // runs, an end shows as the manager's ending it); and the pass gives the loop back once its
    // time is up (the clock costs about as much as a line: it is read every few lines).
    auto* slice = static_cast<TScriptSlice*>(context);
    const CTarnvaleApp& app = *slice->app;
    if (!app.fPendingCommands.IsEmpty() || app.fCurrentCommand || app.fPaused || app.fSingleStep ||
        slice->manager->IsEndingScript())
        return false;
    if (--slice->linesToClock != 0)
        return true;
    slice->linesToClock = kLinesPerClockReading;
    return std::chrono::steady_clock::now() < slice->until;
}

void CTarnvaleApp::ResumeScriptSlice()
{
    if (!gScriptManager || !gScriptManager->Running())
        return;
    TScriptSlice slice{this, gScriptManager, std::chrono::steady_clock::now() + gScriptSlice, kLinesPerClockReading};
    CScriptError error = gScriptManager->ResumeScriptWhile(&CTarnvaleApp::ScriptMayRunOn, &slice);
    if (error.fNumber > 0)
        ReportScriptError(error);
}

void CTarnvaleApp::ResumeScript()
{
    if (!gScriptManager || !gScriptManager->Running())
        return;
    CScriptError error = gScriptManager->ResumeScript();
    if (error.fNumber > 0)
        ReportScriptError(error);
}

void CTarnvaleApp::AbortScript()
{
    if (fAppProxy)
        fAppProxy->ScriptAborting();
    if (gScriptManager)
        gScriptManager->AbortScript();
    fSingleStep = FALSE;
    fPaused = FALSE;
}

void CTarnvaleApp::ReportScriptError(const CScriptError& error)
{
    if (error.fNumber <= 0)
        return;
    CString line;
    line.Format("%ld", error.fLine + 1);
    CString position = line;
    if (!error.fScriptName.IsEmpty())
        WKFormatMessage(position, 398, line, error.fScriptName);
    CString message = error.fMessageText;
    if (message.IsEmpty()) {
        UINT id = static_cast<UINT>(3000 + error.fNumber);
        CString probe;
        if (!probe.LoadString(id))
            id = 3219;
        WKFormatMessage(message, id, position, error.fStringParameter);
    } else if (!error.fScriptName.IsEmpty() && message.Left(5) != "Line ") {
        // A ready text (a method's, a file's) gets the script and line it comes from as well.
        message = "Line " + position + ": " + message;
    }
    fScriptStoppedAtError = TRUE;
    // The Script Control log keeps the error for whoever opens the panel after the box is gone
    // (in a -q run, the box's own text goes there and to standard error).
    if (gScriptManager && !fAnsweringForNobody)
        gScriptManager->WriteLog(message.GetString(), message.GetLength());
    AfxMessageBoxOver(ScriptErrorWindow(error), message, MB_OK);
}

BOOL CTarnvaleApp::SetSingleStepFlag(BOOL value)
{
    BOOL previous = fSingleStep;
    fSingleStep = value;
    return previous;
}

CString CTarnvaleApp::GetScriptParameters() const
{
    return fCmdLine ? fCmdLine->GetParameters() : CString();
}

BOOL CTarnvaleApp::SetPauseFlag(BOOL value)
{
    BOOL previous = fPaused;
    fPaused = value;
    return previous;
}

void CTarnvaleApp::OnShowScriptControlPanel()
{
    if (!gScriptManager)
        return;
    if (gScriptManager->IsControlPanelVisible())
        gScriptManager->HideControlPanel();
    else
        gScriptManager->ShowControlPanel();
}

void CTarnvaleApp::OnUpdateShowScriptControlPanel(CCmdUI* cmdUI)
{
    cmdUI->Enable(TRUE);
    cmdUI->SetCheck(gScriptManager && gScriptManager->IsControlPanelVisible() ? 1 : 0);
}

void CTarnvaleApp::OnManageScripts()
{
    if (!gScriptManager || gScriptManager->Running())
        return;
    CScriptManagementDialog dialog(m_pMainWnd);
    dialog.DoModal();
}

void CTarnvaleApp::OnUpdateManageScripts(CCmdUI* cmdUI)
{
    cmdUI->Enable(gScriptManager && gScriptManager->Running() ? FALSE : TRUE);
}

int CTarnvaleApp::ExitInstance()
{
    auto trace = [this](const char* format) {
        if (fTraceWindowControl)
            DebugMessage(format, kExitInstance);
    };

    // 1-2. The document database.
    fExiting = TRUE;
    delete fUnattendedEndTimer;
    fUnattendedEndTimer = nullptr;

    trace("%s: Beginning shutdown.\n");
    trace("%s: Saving document archive.\n");
    if (fDocArchiveList) {
        fDocArchiveList->Save();
        delete fDocArchiveList;
        fDocArchiveList = nullptr;
    }

    // 3. The command line's result files.
    trace("%s: Shutting down command line.\n");
    bool resultsWritten = true;
    if (fCmdLine) {
        fCmdLine->ExitInstance();
        resultsWritten = fCmdLine->ResultsWritten();
        delete fCmdLine;
        fCmdLine = nullptr;
    }

    // 4. The live connections.
    trace("%s: Closing connections.\n");
    std::vector<CKServerConnection*> connections;
    for (POSITION pos = fLiveConnections.GetHeadPosition(); pos;)
        connections.push_back(static_cast<CKServerConnection*>(fLiveConnections.GetNext(pos)));
    fLiveConnections.RemoveAll();
    for (CKServerConnection* connection : connections) {
        connection->Close(1);
        delete connection;
    }

    // 5. The saved connection templates.
    trace("%s: Releasing connection list.\n");
    FreeConnectionTemplates();

    // 6. The command queues.
    trace("%s: Releasing command queues.\n");
    while (!fUndoQueue.IsEmpty())
        delete fUndoQueue.RemoveHead();
    while (!fRedoQueue.IsEmpty())
        delete fRedoQueue.RemoveHead();
    while (!fPendingCommands.IsEmpty())
        delete fPendingCommands.RemoveHead();
    delete fCurrentCommand;
    fCurrentCommand = nullptr;
    delete fCloseList;
    fCloseList = nullptr;
    delete fSaveAllList;
    fSaveAllList = nullptr;

    // 7. Windows Sockets.
    trace("%s: Shutting down winsock.\n");
    if (fSocketsStarted) {
        WSACleanup();
        fSocketsStarted = FALSE;
    }

    // 8-10. The process-wide managers start-up made.
    trace("%s: Releasing clipboard.\n");
    if (fOwnsClipboardManager) {
        delete gClipboardManager;
        gClipboardManager = nullptr;
        fOwnsClipboardManager = FALSE;
    }
    trace("%s: Releasing translator manager.\n");
    if (fOwnsTranslatorManager) {
        delete gTranslatorManager;
        gTranslatorManager = nullptr;
        fOwnsTranslatorManager = FALSE;
    }
    trace("%s: Releasing script manager.\n");
    if (fOwnsScriptManager) {
        delete gScriptManager;
        gScriptManager = nullptr;
        fOwnsScriptManager = FALSE;
    }

    // 11. The scripts' Application object and the timer window (with the main window, when it
    // is still there).
    trace("%s: Releasing script proxy.\n");
    if (fAppProxy)
        fAppProxy->Release();
    fAppProxy = nullptr;
    delete fTimerHelper;
    fTimerHelper = nullptr;
    fTimerNumber = 0;
    if (CWnd* frame = m_pMainWnd) {
        m_pMainWnd = nullptr;
        frame->DestroyWindow();
    }

    // 12. Preferences and what they made.
    trace("%s: Releasing preferences and preference resources.\n");
    fDirectoryFontValid = FALSE;
    delete fFilecode;
    fFilecode = nullptr;
    delete fSystemCommandResult;
    fSystemCommandResult = nullptr;
    for (CHostPreferences*& prefs : fHostPreferences) {
        delete prefs;
        prefs = nullptr;
    }
    for (CTarnvaleDocTemplate*& docTemplate : fDocTemplates) {
        delete docTemplate;
        docTemplate = nullptr;
    }

    // 13. The out-of-memory reserves.
    trace("%s: Releasing rainy day fund.\n");
    if (fOwnsMemoryAlert) {
        ReleaseMemoryAlert();
        fOwnsMemoryAlert = FALSE;
    }

    trace("%s: shutdown complete.\n");
    fInstanceStarted = FALSE;
    if (fOwnResponder) {
        SetModalResponder(std::move(fAttendedResponder));
        fOwnResponder = FALSE;
    }
    if (fAnsweringForNobody) {
        SetUnattendedAnswers({});
        fAnsweringForNobody = FALSE;
    }
    // A -q run that ended by itself says how: a text kept aside or lost, a script stopped at
    // an error.
    int code = CWinApp::ExitInstance();
    code = code == 0 && fUnattendedExit ? UnattendedRunExitCode() : code;
    // A -x run whose result files could not be written says so.
    return code == 0 && !resultsWritten ? kExitResultsNotWritten : code;
}
