// The commands that change no text: opening and closing files, directory windows, confirmations
// and messages, moving the caret or the selection once the needed lines are cached, view layouts,
// printing on the host and scripts. None of them is undoable.
#include "documents/editorapp.h"
#include "documents/commands.h"
#include "documents/docscripts.h"
#include "documents/doctmpl.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/msgbox.h"
#include "documents/seldesc.h"

#include <algorithm>

// --- Open commands --------------------------------------------------------------------------------

TEditorOpenCommand::TEditorOpenCommand(CConnectionTemplate* templateCopy, const char* path, int a, int b, int c,
                                       long d, long e, BYTE f, BYTE g, BYTE h)
    : fTemplate(templateCopy), fPath(path ? path : ""), fOpenCopy(a), fReadOnly(b), fForceUnnumbered(c),
      fRecordLength(e), fLanguage(d), fMinimised(f), fKeepOutOfRecent(g), fNoSavePrompt(h)
{
    // The two long parameters swap places in the initialiser list: d goes to fLanguage and e to
    // fRecordLength.
    fCommandState = kcsConstructed;
}

TEditorOpenCommand::~TEditorOpenCommand()
{
    // The command owns the template copy it was given, so the caller must not delete it. The
    // directory commands derived from this class inherit that ownership.
    delete fTemplate;
}

CString TEditorOpenCommand::GetFullName() const
{
    // The template's name and the path are joined by a colon: "HOST" and "a.txt" give
    // "HOST:a.txt". Without a template the name starts with the colon.
    CString name = fTemplate ? fTemplate->fName : CString();
    name += ":";
    name += fPath;
    return name;
}

int TEditorOpenCommand::DoIt()
{
    CEditorApp& app = GetEditorApp();
    // The cast gives null both when there is no template and when the first one is not a remote
    // template, so one test covers both cases.
    auto* remote = dynamic_cast<CRemoteDocTemplate*>(app.GetFirstDocTemplate());
    if (!remote) {
        ICC_Check(kICCShowAndContinue, "No document templates.");
        return 0;
    }
    CString name = GetFullName();
    // Applies just to a run that is not interactive and whose named connection is gone. In an
    // interactive run, or without a template, the open goes on to OpenDocumentFile even if no
    // connection is found.
    if (fTemplate && !app.FindConnection(fTemplate->fName) && !app.IsInteractive()) {
        // The session this open came after (its login) has ended already: a script waiting for
        // the open gets the failed open, which it may trap, instead of waiting for ever.
        fCommandState = kcsDone;
        CString text;
        text.Format("The connection %s ended before the open of %s was sent.", fTemplate->fName.GetString(),
                    fPath.GetString());
        app.FinishDocOpen(CEditError(yeOpenFailed, 0, scoNothing, &text), nullptr, FALSE, FALSE);
        return 0;
    }
    CTarnvaleDoc* document = remote->OpenDocumentFile(name, fReadOnly, fOpenCopy, fForceUnnumbered, 0, fLanguage,
                                                       fRecordLength, fMinimised != 0, fKeepOutOfRecent != 0,
                                                       fNoSavePrompt != 0);
    // The command counts as done whether or not a document came back; the return value alone tells
    // the two cases apart.
    fCommandState = kcsDone;
    return document ? 1 : 0;
}

TEditorOpenDirCommand::TEditorOpenDirCommand(CConnectionTemplate* templateCopy, const char* path, int openCopy,
                                             int readOnly, const char* directoryText)
    : TEditorOpenCommand(templateCopy, path, openCopy, readOnly, 0, 0, 0, 0, 0, 0),
      fDirectoryText(directoryText ? directoryText : "")
{
}

int TEditorOpenDirCommand::DoIt()
{
    // Set first, so that the early return for a missing connection also leaves the command done.
    fCommandState = kcsDone;
    CKServerConnection* connection = fTemplate ? GetEditorApp().FindConnection(fTemplate->fName) : nullptr;
    if (!connection)
        return 0;
    connection->OpenDirectoryWindow(fPath, fDirectoryText);
    return 1;
}

TEditorSaveDirCommand::TEditorSaveDirCommand(CConnectionTemplate* templateCopy, CTarnvaleDoc* document,
                                             const char* path)
    : TEditorOpenCommand(templateCopy, path, 0, 0, 0, 0, 0, 0, 0, 0)
{
    fTarget = document;
}

int TEditorSaveDirCommand::DoIt()
{
    fCommandState = kcsDone;
    // The connection is looked up by name when the command runs, not kept as a pointer from its
    // creation. One that has ended in the meantime is simply not found, and nothing is saved.
    CKServerConnection* connection = fTemplate ? GetEditorApp().FindConnection(fTemplate->fName) : nullptr;
    if (!connection)
        return 0;
    connection->SaveDirectoryWindow(fTarget);
    return 1;
}

TEditorOpenLocalCommand::TEditorOpenLocalCommand(const char* path, int readOnly, int openCopy, BYTE minimised,
                                                 BYTE keepOutOfRecent, BYTE noSavePrompt)
    : fPath(path ? path : ""), fReadOnly(readOnly), fOpenCopy(openCopy), fMinimised(minimised),
      fKeepOutOfRecent(keepOutOfRecent), fNoSavePrompt(noSavePrompt)
{
    fCommandState = kcsConstructed;
}

int TEditorOpenLocalCommand::DoIt()
{
    fCommandState = kcsDone;
    // Null when there is no local template or it is of another class; both end in the same message
    // and a 0.
    auto* local = dynamic_cast<CLocalDocTemplate*>(GetEditorApp().GetLocalDocTemplate());
    if (!local) {
        ICC_Check(kICCShowAndContinue, "No document templates.");
        return 0;
    }
    return local->OpenDocumentFile(fPath, fReadOnly, fOpenCopy, fMinimised != 0, fKeepOutOfRecent != 0,
                                   fNoSavePrompt != 0)
               ? 1
               : 0;
}

TEditorInitiateRemoteOpenCommand::TEditorInitiateRemoteOpenCommand(BYTE recovery) : fRecovery(recovery)
{
    fCommandState = kcsConstructed;
}

int TEditorInitiateRemoteOpenCommand::DoIt()
{
    fCommandState = kcsDone;
    // The result is 1 however the remote open turns out, since nothing is taken back from the
    // call.
    GetEditorApp().DoOpenRemote(fRecovery);
    return 1;
}

// --- Messages and confirmations ---------------------------------------------------------------------

TEditorInteractCommand::TEditorInteractCommand()
{
    fCommandState = kcsConstructed;
}

TEditorInteractCommand::TEditorInteractCommand(const CString& text) : fMessageText(text)
{
    fCommandState = kcsConstructed;
}

TEditorInteractCommand::TEditorInteractCommand(const char* text) : fMessageText(text ? text : "")
{
    fCommandState = kcsConstructed;
}

TEditorInteractCommand::TEditorInteractCommand(UINT stringID)
{
    // The string is loaded when the command is made, so DoIt shows the text as it was at that
    // time.
    fMessageText.LoadString(stringID);
    fCommandState = kcsConstructed;
}

int TEditorInteractCommand::DoIt()
{
    // One idle pass of the framework first, so that windows are up to date behind the box.
    GetEditorApp().CWinApp::OnIdle(0);
    // The box returns when the user has answered it, so the command is not marked done while the
    // box is still open.
    AfxMessageBox(fMessageText, MB_OK);
    fCommandState = kcsDone;
    return 1;
}

TEditorCloseConfirmCommand::TEditorCloseConfirmCommand(const CString& text, CTarnvaleDoc* document)
    : TEditorInteractCommand(text)
{
    fTarget = document;
}

int TEditorCloseConfirmCommand::DoIt()
{
    fCommandState = kcsDone;
    // An unattended run must not stop at a box nobody can answer, so this branch comes before the
    // question and does the closing by itself.
    if (GetEditorApp().IsUnattendedExit()) {
        // The end of a -q run: the host's message is said, a text it did not take is kept aside,
        // and the window goes.
        GetEditorApp().SayUnattended(fMessageText);
        CTarnvaleDoc* document = fTarget;
        fTarget = nullptr;
        if (document) {
            // A document without changes has nothing to keep aside. Once fKeepAsideFailed is set,
            // the copy is not tried again.
            if (document->IsModified() && !document->fKeepAsideFailed)
                document->SaveLocalCopy(true);
            document->OnCloseDocument(-1);
        }
        return 1;
    }
    // Every answer but OK keeps the document open. A program exit under way has to be called off
    // too, or it would carry on past a window the user wants to keep.
    if (AfxMessageBox(fMessageText, MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
        GetEditorApp().AbortShutdown();
        return 0;
    }
    CTarnvaleDoc* document = fTarget;
    // The document goes away with the close: the command must not touch it afterwards.
    fTarget = nullptr;
    if (document)
        document->OnCloseDocument(-1);
    return 1;
}

TEditorRefusedSaveCommand::TEditorRefusedSaveCommand(const CString& text, CTarnvaleDoc* document)
    : TEditorInteractCommand(text)
{
    fTarget = document;
}

int TEditorRefusedSaveCommand::DoIt()
{
    fCommandState = kcsDone;
    if (GetEditorApp().IsUnattendedExit()) {
        // The end of a -q run: Yes without asking. The text goes to the Recovered folder (named
        // on standard error, or said there when it cannot be written) and the window goes.
        GetEditorApp().SayUnattended(fMessageText);
        CTarnvaleDoc* document = fTarget;
        fTarget = nullptr;
        if (!document)
            return 0;
        // Unlike the close confirmation, this branch does not ask IsModified first: the text is
        // kept aside unless that has failed before.
        if (!document->fKeepAsideFailed)
            document->SaveLocalCopy(true);
        document->OnCloseDocument(-1);
        return 1;
    }
    // Yes, the default, keeps the text in a local file; only No drops it.
    const int answer = AfxMessageBox(fMessageText, MB_YESNOCANCEL | MB_ICONWARNING);
    CTarnvaleDoc* document = fTarget;
    if (!document)
        return 0;
    // No skips the block and closes without a copy. Yes calls SaveLocalCopy and closes if it
    // succeeds. Yes with a failed copy, and Cancel, enter the block and keep the window. The order
    // of the tests matters: SaveLocalCopy runs for Yes alone.
    if (answer != IDNO && (answer != IDYES || !document->SaveLocalCopy())) {
        // The window stays with every change; a program exit stops here.
        GetEditorApp().AbortShutdown();
        return 0;
    }
    // The document goes away with the close: the command must not touch it afterwards.
    fTarget = nullptr;
    document->OnCloseDocument(-1);
    return 1;
}

TEditorOverwriteConfirmCommand::TEditorOverwriteConfirmCommand(const CString& text, long saveAsFlags,
                                                               CTarnvaleDoc* document)
    : TEditorCloseConfirmCommand(text, document), fSaveAsFlags(saveAsFlags)
{
}

int TEditorOverwriteConfirmCommand::DoIt()
{
    fCommandState = kcsDone;
    if (AfxMessageBox(fMessageText, MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
        GetEditorApp().AbortShutdown();
        return 0;
    }
    // The stored flags are passed on with the lowest bit set as well: 4 becomes 5, and 5 stays 5.
    // A missing target is skipped and still counts as success.
    if (fTarget)
        fTarget->DoFileSaveAs(fSaveAsFlags | 1, nullptr);
    return 1;
}

// Closes without asking: the first flag saves the changes first, the second drops them.
TEditorCloseCommand::TEditorCloseCommand(long firstFlag, long secondFlag, CTarnvaleDoc* document)
    : fFirstFlag(firstFlag), fSecondFlag(secondFlag)
{
    fTarget = document;
    fCommandState = kcsConstructed;
}

int TEditorCloseCommand::DoIt()
{
    fCommandState = kcsDone;
    if (!fTarget)
        return 0;
    // The document may go with the close (at once, or when the host answers): the command must
    // not touch it afterwards.
    CTarnvaleDoc* document = fTarget;
    fTarget = nullptr;
    // DoFileClose takes the flags in the reverse order of this class's constructor: first the one
    // that drops the changes, then the one that saves them. Swapping them here would turn a save
    // into a loss of the text.
    document->DoFileClose(static_cast<int>(fSecondFlag), static_cast<int>(fFirstFlag));
    return 1;
}

TEditorRevertCommand::TEditorRevertCommand(CTarnvaleDoc* document)
{
    fTarget = document;
    fCommandState = kcsConstructed;
}

int TEditorRevertCommand::DoIt()
{
    fCommandState = kcsDone;
    // Without a target there is nothing to revert and the result is still 1, whereas the close
    // command returns 0 in that case.
    if (fTarget)
        fTarget->DoRevert();
    return 1;
}

// --- Navigation ----------------------------------------------------------------------------------

TEditorGotoLineCommand::TEditorGotoLineCommand(long line, long targetClass, CTarnvaleDoc* document)
    : fLine(line), fTargetClass(targetClass)
{
    fTarget = document;
    fCommandState = kcsConstructed;
}

int TEditorGotoLineCommand::DoIt()
{
    fCommandState = kcsDone;
    // The line number goes to Goto as it was given; no limit is applied here.
    if (fTarget)
        fTarget->Goto(fLine, fTargetClass);
    return 1;
}

TEditorGotoEndCommand::TEditorGotoEndCommand(CTarnvaleDoc* document)
{
    fTarget = document;
    fCommandState = kcsConstructed;
}

int TEditorGotoEndCommand::Preflight()
{
    long count = fTarget ? fTarget->GetLineCount() : 0;
    if (count <= 0 || fTarget->GetLinesIntoCache(count - 1, 1, 0)) {
        fCommandState = kcsReady;
        return TRUE;
    }
    fCommandState = kcsWaiting;
    return FALSE;
}

namespace {

// The end of the document's last line; false (after an internal check) when it is not cached.
bool EndOfLastLine(CTarnvaleDoc* document, const char* operation, TRCAddress& end)
{
    // Callers check for at least one line first; an empty document would give line -1 here.
    long last = document->GetLineCount() - 1;
    const TCoreRorudLine* line = document->GetLineReference(last);
    if (!line) {
        ICC_Check(kICCShowAndContinue, "%s: Ending line %ld not in cache after preflight.", operation, last);
        return false;
    }
    end = {static_cast<int32_t>(last), static_cast<int32_t>(line->GetLength())};
    return true;
}

} // namespace

int TEditorGotoEndCommand::DoIt()
{
    fCommandState = kcsDone;
    // The line count is asked for again instead of being carried over from Preflight. An empty
    // document has no end to go to, and that is not an error.
    if (!fTarget || fTarget->GetLineCount() <= 0)
        return 1;
    TRCAddress end;
    if (EndOfLastLine(fTarget, "TEditorGotoEndCommand::DoIt", end))
        fTarget->SetSelectionTo(end);
    return 1;
}

TEditorSelectAllCommand::TEditorSelectAllCommand(CTarnvaleDoc* document) : TEditorGotoEndCommand(document) {}

int TEditorSelectAllCommand::DoIt()
{
    fCommandState = kcsDone;
    if (!fTarget)
        return 1;
    TRCAddress end;
    if (fTarget->GetLineCount() > 0 && EndOfLastLine(fTarget, "TEditorSelectAllCommand::DoIt", end))
        fTarget->SetSelectionTo(CSelectionDescriptor(TRCAddress{0, 0}, end, 0, -1), nullptr);
    // Reached for an empty document and for a last line that is not cached as well, so the script
    // proxy is told whenever there is a target.
    fTarget->NotifyScriptProxy();
    return 1;
}

TEditorSetSelectionCommand::TEditorSetSelectionCommand(CTarnvaleDoc* document, const CSelectionDescriptor& selection)
    : fSelection(selection)
{
    // Normalised once here, before Preflight and DoIt limit the start and the end separately.
    fSelection.Normalize();
    fTarget = document;
    fCommandState = kcsConstructed;
}

int TEditorSetSelectionCommand::Preflight()
{
    // Ready is the starting assumption, which also holds for a missing target or an empty
    // document; the branches that must wait overwrite it.
    fCommandState = kcsReady;
    // A document still opening has no lines yet, which says nothing about the file: wait.
    if (fTarget && fTarget->IsOpening()) {
        fCommandState = kcsWaiting;
        return FALSE;
    }
    long count = fTarget ? fTarget->GetLineCount() : 0;
    if (count <= 0)
        return TRUE;
    const TRCAddress pastEnd = {static_cast<int32_t>(count - 1), static_cast<int32_t>(kEndOfLineColumn)};
    if (fSelection.fStart.line > count - 1)
        fSelection.fStart = pastEnd;
    if (fSelection.fEnd.line > count - 1)
        fSelection.fEnd = pastEnd;
    // If the start line is missing, the end line is not asked for in this pass. Repeating the
    // limits above in a later pass changes nothing that is already in range.
    if (!fTarget->GetLinesIntoCache(fSelection.fStart.line, 1, 0) ||
        !fTarget->GetLinesIntoCache(fSelection.fEnd.line, 1, 0)) {
        fCommandState = kcsWaiting;
        return FALSE;
    }
    return TRUE;
}

int TEditorSetSelectionCommand::DoIt()
{
    fCommandState = kcsDone;
    if (!fTarget)
        return 1;
    long count = fTarget->GetLineCount();
    if (count > 0) {
        const char* operation = "TEditorSetSelectionCommand::DoIt";
        fSelection.fStart.line = static_cast<int32_t>(std::min<long>(fSelection.fStart.line, count - 1));
        fSelection.fEnd.line = static_cast<int32_t>(std::min<long>(fSelection.fEnd.line, count - 1));
        // Stream columns are cut to the line, so column 50 on a line of 12 becomes 12. A rectangle
        // keeps its columns, since cutting them to a short first or last line would narrow the
        // whole block.
        const bool stream = !fSelection.IsRectangular();
        const TCoreRorudLine* startLine = fTarget->GetLineReference(fSelection.fStart.line);
        if (!startLine) {
            ICC_Check(kICCShowAndContinue, "%s: starting line %ld not in cache after preflight.", operation,
                      static_cast<long>(fSelection.fStart.line));
        } else {
            if (stream)
                fSelection.fStart.column = std::min<int32_t>(fSelection.fStart.column, startLine->GetLength());
            const TCoreRorudLine* endLine = fTarget->GetLineReference(fSelection.fEnd.line);
            if (!endLine) {
                ICC_Check(kICCShowAndContinue, "%s: Ending line %ld not in cache after preflight.", operation,
                          static_cast<long>(fSelection.fEnd.line));
            } else {
                if (stream)
                    fSelection.fEnd.column = std::min<int32_t>(fSelection.fEnd.column, endLine->GetLength());
                fTarget->SetSelectionTo(fSelection, nullptr);
            }
        }
    }
    // Sent even when a line was missing and no selection was set, so a script is told of the end
    // of the command in that case too.
    fTarget->NotifyScriptProxy();
    return 1;
}

TEditorSetViewsCommand::TEditorSetViewsCommand(CTarnvaleDoc* document, const char* configuration)
    : fConfiguration(configuration ? configuration : "")
{
    fTarget = document;
    fCommandState = kcsConstructed;
}

int TEditorSetViewsCommand::DoIt()
{
    fCommandState = kcsDone;
    // A null configuration was turned into an empty string by the constructor and is passed on
    // like any other.
    if (fTarget)
        fTarget->SetViewConfiguration(fConfiguration);
    return 1;
}

TEditorPrintOnHostCommand::TEditorPrintOnHostCommand(CTarnvaleDoc* document, const char* listCommand,
                                                     long firstLine, long lastLine, int lineNumbers, int shift)
    : fListCommand(listCommand ? listCommand : ""), fLineNumbers(lineNumbers), fShift(shift)
{
    fTarget = document;
    fInitialRange.fStart.line = static_cast<int32_t>(firstLine);
    fInitialRange.fEnd.line = static_cast<int32_t>(lastLine);
    fCommandState = kcsConstructed;
}

TEditorPrintOnHostCommand::~TEditorPrintOnHostCommand()
{
    // A print command that is destroyed before it ran tells the document so, and kcsDone is what
    // marks one that did run. The target must therefore be null or a living document at this
    // point.
    if (fTarget && fCommandState != kcsDone)
        fTarget->PrintCommandDropped();
}

int TEditorPrintOnHostCommand::DoIt()
{
    // Marked done before the request is sent, so that the destructor does not report this print as
    // dropped.
    fCommandState = kcsDone;
    if (fTarget)
        fTarget->SendListCommand(fListCommand, fInitialRange.fStart.line, fInitialRange.fEnd.line, fLineNumbers,
                                 fShift, 0, 0);
    return 1;
}

TEditorPrintLocalCommand::TEditorPrintLocalCommand(CTarnvaleDoc* document, long firstLine, long lastLine,
                                                   std::unique_ptr<CPrinterDC> dc, void* deviceMode)
    : fDC(std::move(dc)), fDeviceMode(deviceMode)
{
    fTarget = document;
    fInitialRange.fStart.line = static_cast<int32_t>(firstLine);
    // The last line is held to the document's end: with 100 lines, a request up to 500 ends at 99.
    // Without a document the given value stays. The first line is taken as it is.
    const long lastDocumentLine = document ? document->GetLineCount() - 1 : lastLine;
    fInitialRange.fEnd.line = static_cast<int32_t>(std::min(lastLine, lastDocumentLine));
    fCommandState = kcsConstructed;
}

TEditorPrintLocalCommand::~TEditorPrintLocalCommand()
{
    // The document hears about a local print that did not get to run, just as with printing on the
    // host.
    if (fTarget && fCommandState != kcsDone)
        fTarget->PrintCommandDropped();
}

int TEditorPrintLocalCommand::DoIt()
{
    fCommandState = kcsDone;
    // The printer context is handed over to StartPrinting, so the command cannot print a second
    // time. Without a context nothing is printed, though the command still ends as done.
    if (fTarget && fDC)
        fTarget->StartPrinting(fInitialRange.fStart.line, fInitialRange.fEnd.line, std::move(fDC), fDeviceMode);
    return 1;
}

// --- Scripts -----------------------------------------------------------------------------------------

TEditorRunDocBasedScriptCommand::TEditorRunDocBasedScriptCommand(CTarnvaleDoc* document, int compileAndGo)
    : fCompileAndGo(compileAndGo)
{
    fTarget = document;
    fCommandState = kcsConstructed;
}

int TEditorRunDocBasedScriptCommand::Preflight()
{
    // CompileAsScript takes 1 for "compile only".
    int compiled = fTarget ? fTarget->CompileAsScript(fCompileAndGo == 1 ? 0 : 1) : FALSE;
    // A failed compile is recorded in the state, not in the return value: TRUE means there is
    // nothing to wait for. DoIt then sees kcsRefused and runs nothing.
    fCommandState = compiled ? kcsReady : kcsRefused;
    return TRUE;
}

int TEditorRunDocBasedScriptCommand::DoIt()
{
    // The state has to be read before it is set to done below. A command that was meant to compile
    // alone, or whose compile failed, ends here without running the script.
    if (fCommandState == kcsReady && fCompileAndGo == 1 && fTarget)
        fTarget->RunScript();
    fCommandState = kcsDone;
    return 1;
}

TEditorSaveDocBasedScriptCommand::TEditorSaveDocBasedScriptCommand(CTarnvaleDoc* document, const char* fileName)
    : fFileName(fileName ? fileName : "")
{
    fTarget = document;
    fCommandState = kcsConstructed;
}

int TEditorSaveDocBasedScriptCommand::Preflight()
{
    // The && binds before the ?:, so a missing target gives kcsRefused without a compile. The
    // argument 0 asks for a full compile, not for "compile only".
    fCommandState = fTarget && fTarget->CompileAsScript(0) ? kcsReady : kcsRefused;
    CScript* script = fTarget ? fTarget->GetCompiledScript() : nullptr;
    CDocumentScriptObserver* scripts = GetDocumentScriptObserver();
    if (!script || !scripts)
        return TRUE;   // the compile error has been shown
    if (scripts->GetScriptName(script).IsEmpty()) {
        // A script must have a name to be saved in compiled form.
        fCommandState = kcsRefused;
        GetEditorApp().ReportEditError(CEditError(yeCommandFailed, 423, scoAbort), mdoShowNow);
        return TRUE;
    }
    // The path is asked for when the command was made without one, and the answer is stored in
    // fFileName for DoIt. If no path is given, the save is refused.
    if (fFileName.IsEmpty() && !scripts->AskCompiledScriptPath(fFileName))
        fCommandState = kcsRefused;
    return TRUE;
}

int TEditorSaveDocBasedScriptCommand::DoIt()
{
    // A refusal in Preflight, be it for a failed compile, a nameless script or a missing path,
    // skips the save, and the command still ends as done.
    if (fCommandState == kcsReady && fTarget)
        fTarget->SaveScript(fFileName);
    fCommandState = kcsDone;
    return 1;
}

TEditorRunFileBasedScriptCommand::TEditorRunFileBasedScriptCommand(const CString& fileName) : fFileName(fileName)
{
    fCommandState = kcsConstructed;
}

int TEditorRunFileBasedScriptCommand::DoIt()
{
    fCommandState = kcsDone;
    CDocumentScriptObserver* scripts = GetDocumentScriptObserver();
    // This command works on a file and needs no target document. Without a script observer, or
    // when the file does not run, the result is 0.
    return scripts && scripts->RunScriptFile(fFileName) ? 1 : 0;
}
