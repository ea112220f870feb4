/*
 * Keeps the loaded scripts in a linked list of hooks and drives one virtual machine that runs
 * them. A file, open document or host file becomes a CScript through a line source or a compiled
 * load; AddScript then hooks it into the list and renumbers the menu commands, and a chosen
 * command leads back to a script and an instruction index. RunMachine passes each result to
 * ApplyRunningRule, which decides whether the script is still alive. fRunning, fInRun and
 * fResetAfterRun together describe the run, so that an abort from inside a step clears the machine
 * only after that step.
 */
#include "script/datetimeproxy.h"
#include "script/scriptmgr.h"

#include "documents/editorapp.h"
#include "documents/tarnedoc.h"
#include "foundation/icc.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/logindia.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/sound.h"
#include "script/docsource.h"
#include "script/linesource.h"
#include "script/script.h"
#include "script/scriptdlgs.h"
#include "script/scriptpanel.h"
#include "script/scriptproxy.h"
#include "script/scriptvm.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <strings.h>

CScriptManager* gScriptManager = nullptr;

namespace {

// A null name counts as an empty one, so the two compare as equal.
bool SameName(const char* a, const char* b)
{
    return TDynString(a ? a : "").Ustrcmp(TDynString(b ? b : "")) == 0;
}

bool PathExists(const char* path)
{
    std::error_code ignored;
    // The error_code overload makes a failed lookup count as not existing instead of throwing.
    return path && *path && std::filesystem::exists(std::filesystem::path(path), ignored);
}

} // namespace

// --- Hooks and the iterator -------------------------------------------------------------------------

CScriptHookInfo::CScriptHookInfo(CScript* script) : fScript(script)
{
    // The hook is the payload of its own element; walks over fScripts get it back as a void
    // pointer and cast it to CScriptHookInfo.
    fElement.Init(this);
}

CScriptHookInfo::~CScriptHookInfo()
{
    delete fCommandMenu;
    fCommandMenu = nullptr;
    // An element that is in no list has no owner, so a hook can be deleted whether or not it was
    // added.
    if (CLLMom* list = fElement.GetOwner())
        list->Remove(&fElement);
}

void* CScriptIterator::Next()
{
    auto* hook = static_cast<CScriptHookInfo*>(CLLIterator::Next());
    return hook ? hook->GetScript() : nullptr;
}

// --- The manager --------------------------------------------------------------------------------------

CScriptManager::CScriptManager(CScriptProxyObject* application, int dumpPCode)
    : fVM(new CScriptVM(this)), fApplication(application), fDumpPCode(dumpPCode)
{
    RegisterDateTimeProxyMaker();
}

CScriptManager::~CScriptManager()
{
    // The machine goes first, while the scripts it may still refer to are alive.
    delete fVM;
    fVM = nullptr;
    delete fControlPanel;
    fControlPanel = nullptr;
    while (CLLChild* element = fScripts.GetFirstElement()) {
        auto* hook = static_cast<CScriptHookInfo*>(element->GetPayload());
        // The script is fetched before the hook goes, because the hook does not delete it.
        // Deleting the hook unlinks its element, which is what lets the loop reach the next one
        // and end.
        CScript* script = hook->GetScript();
        delete hook;
        delete script;
    }
    FreeRetiredScripts();
}

CScriptHookInfo* CScriptManager::FindHook(const CScript* script) const
{
    CLLIterator it(&fScripts);
    while (auto* hook = static_cast<CScriptHookInfo*>(it.Next()))
        if (hook->GetScript() == script)
            return hook;
    return nullptr;
}

// On 1 the manager has the script; on 0 the caller still owns it and must delete it, as
// LoadScriptFile does. A null script or one already loaded gives 1 and changes nothing, so adding
// twice makes no second hook.
int CScriptManager::AddScript(CScript* script)
{
    if (!script || FindHook(script))
        return 1;
    CScriptHookInfo* same = nullptr;
    CLLIterator it(&fScripts);
    while (auto* hook = static_cast<CScriptHookInfo*>(it.Next()))
        if (SameName(hook->GetScript()->GetName(), script->GetName())) {
            same = hook;
            break;
        }
    if (same) {
        if (fRunning && fVM->IsScriptActive(same->GetScript()))
            return 0;
        // Swapping the script inside its hook keeps its place in the list, and with it its turn in
        // name searches and in the numbering of menu commands.
        delete same->fScript;
        same->fScript = script;
    } else {
        fScripts.AddHead(&(new CScriptHookInfo(script))->fElement);
    }
    script->Initialize();
    PrepareCommandMenus();
    return 1;
}

BOOL CScriptManager::RemoveScript(CScript* script)
{
    CScriptHookInfo* hook = FindHook(script);
    if (!hook)
        return TRUE;
    if (fRunning && fVM->IsScriptActive(script))
        return FALSE;
    // Takes the hook and its popup away. The other scripts keep their command numbers until the
    // next PrepareCommandMenus.
    delete hook;
    return TRUE;
}

// Unlike the overload that takes a script, this one gives FALSE for an unknown name, so FALSE
// means either not found or still active.
BOOL CScriptManager::RemoveScript(const char* name)
{
    CScript* script = FindScript(name);
    return script ? RemoveScript(script) : FALSE;
}

CScript* CScriptManager::FindScript(const char* name)
{
    CScriptIterator it(&fScripts);
    while (auto* script = static_cast<CScript*>(it.Next()))
        if (SameName(script->GetName(), name))
            return script;
    return nullptr;
}

// A given *script confines the search to that script, with no fallback to the others. Otherwise
// the script nearest the head of the list wins when several have the subroutine, and *script is
// written only on a hit.
CSymbolTableEntry* CScriptManager::FindSubroutine(const char* name, CScript** script)
{
    if (!script)
        return nullptr;
    if (*script)
        return (*script)->FindSubroutine(name);
    CScriptIterator it(&fScripts);
    while (auto* candidate = static_cast<CScript*>(it.Next()))
        if (CSymbolTableEntry* sub = candidate->FindSubroutine(name)) {
            *script = candidate;
            return sub;
        }
    return nullptr;
}

CSymbolTableEntry* CScriptManager::FindScriptProperty(const char* scriptName, const char* propertyName)
{
    CScript* script = FindScript(scriptName);
    if (!script)
        return nullptr;
    const int32_t id = script->FindSymbol(propertyName, kSpaceProperty, kFindInSpace);
    return id == kSymbolNotFound ? nullptr : script->SymbolByID(id);
}

// --- Running ---------------------------------------------------------------------------------------------

CScriptError CScriptManager::ApplyRunningRule(const CScriptError& error)
{
    // A pending or stopped run can be resumed, so the script counts as running; with any other
    // number it is over, its waiting object is forgotten and the scripts put aside meanwhile are
    // freed.
    fRunning = error.fNumber == kVMPending || error.fNumber == kVMStopped;
    if (!fRunning) {
        fSuspendedObject = nullptr;
        FreeRetiredScripts();
    }
    return error;
}

CScriptError CScriptManager::RunMachine()
{
    // While this is set, AbortScript only marks the run for clearing, since it may have been
    // called from inside fVM->Run.
    fInRun = true;
    CScriptError error = fVM->Run(kStepLine);
    fInRun = false;
    if (!fResetAfterRun)
        return ApplyRunningRule(error);
    // Something the step did ended the script (a failed login, an error that aborts scripts):
    // the machine is cleared now that nothing of it is in use. An error of the step itself is
    // still the script's end; otherwise the script ends without one of its own, as aborted.
    fResetAfterRun = false;
    fVM->Reset();
    // Numbers above 0 are passed on as the script's own error. A pending or stopped result left in
    // place here would make ApplyRunningRule set fRunning again for a machine that has just been
    // reset.
    if (error.fNumber <= 0)
        error = CScriptError(kVMCancelled, 0);
    return ApplyRunningRule(error);
}

// The index is the instruction to begin at: 0 for the outer block, or a handler's address from its
// menu item. If BeginExecution fails, nothing runs and fRunning stays as it was.
CScriptError CScriptManager::StartScriptExecution(CScript* script, int32_t index)
{
    CScriptError error = fVM->BeginExecution(script, index);
    if (fControlPanel)
        fControlPanel->ClearLog();
    if (error.Error())
        return error;
    return RunMachine();
}

// Begins at instruction 0 without touching the list, so the script gets no hook and no menu
// command, and FindScript does not see it.
CScriptError CScriptManager::RunTransientScript(CScript* script)
{
    if (!script)
        return CScriptError();
    if (fRunning)
        AbortScript();   // one machine runs one script: the old one is ended properly first
    if (fControlPanel)
        fControlPanel->ClearLog();
    script->Initialize();
    CScriptError error = fVM->BeginExecution(script, 0);
    if (error.Error())
        return error;
    return RunMachine();
}

CScriptError CScriptManager::ResumeScript()
{
    if (!fRunning)
        return CScriptError();
    CScriptError error = RunMachine();
    if (error.fLine == 0)
        error.fLine = fVM->CurrentLine();
    return error;
}

CScriptError CScriptManager::ResumeScriptWhile(bool (*runOn)(void* context), void* context)
{
    if (!fRunning)
        return CScriptError();
    // The destructor takes the gate off on return, so a later plain ResumeScript does not call a
    // runOn whose context may be gone.
    struct TGate {
        CScriptVM* vm;
        ~TGate() { vm->SetLineGate(nullptr, nullptr); }
    } gate{fVM};
    fVM->SetLineGate(runOn, context);
    return ResumeScript();
}

void CScriptManager::AbortScript()
{
    if (fRunning) {
        CScriptProxyObject* waiting = fSuspendedObject;
        // Cleared before the call, so that a MethodAborted that comes back into the manager finds
        // no waiting object and is not told twice.
        fSuspendedObject = nullptr;
        if (waiting)
            waiting->MethodAborted();
        // The machine's stack and frames are in use while it runs a step (an object's method
        // may end the script from inside its call): they are cleared when the step is over.
        if (fInRun)
            fResetAfterRun = true;
        else
            fVM->Reset();
    }
    fRunning = false;
    // In the middle of a step the retired scripts must outlive the step; RunMachine resets the
    // machine first and then has them freed through ApplyRunningRule.
    if (!fInRun)
        FreeRetiredScripts();
}

void CScriptManager::ReportClientCompletion()
{
    if (fSuspendedObject)
        fSuspendedObject->MethodFinished();
}

long CScriptManager::CurrentLine()
{
    return fRunning ? fVM->CurrentLine() : 0;
}

const char* CScriptManager::CurrentScriptName()
{
    return fRunning ? fVM->CurrentScriptName() : nullptr;
}

CScriptProxyObject* CScriptManager::ProxySuspending(CScriptProxyObject* object)
{
    CScriptProxyObject* previous = fSuspendedObject;
    fSuspendedObject = object;
    return previous;
}

void CScriptManager::DisposeOfScript(CScript* script)
{
    if (!script)
        return;
    if (fRunning && fVM->IsScriptActive(script)) {
        // A second entry for the same script would make FreeRetiredScripts delete it twice.
        if (std::find(fRetired.begin(), fRetired.end(), script) == fRetired.end())
            fRetired.push_back(script);
        return;
    }
    delete script;
}

void CScriptManager::FreeRetiredScripts()
{
    std::vector<CScript*> retired;
    // The member is emptied before the deletes, so a destructor that gives up a further script
    // adds to a fresh list and not to the one being walked.
    retired.swap(fRetired);
    for (CScript* script : retired)
        delete script;
}

void CScriptManager::UpdateUI()
{
    if (!fPanelVisible || !fControlPanel)
        return;
    fControlPanel->UpdateUI();
    if (GetEditorApp().IsScriptPaused())
        fControlPanel->SetScriptAndLine(fRunning ? fVM->CurrentScript() : nullptr, fVM->CurrentLine());
}

// --- Script menu -----------------------------------------------------------------------------------

void CScriptManager::PrepareCommandMenus()
{
    // Numbers are dealt out in list order, 256 in all. If the first script has an outer block and
    // the handlers A and B, the outer block gets 0xA500, A 0xA501 and B 0xA502, and the next
    // script goes on at 0xA503.
    UINT next = kFirstScriptMenuCommand;
    bool exhausted = false;
    CLLIterator it(&fScripts);
    while (auto* hook = static_cast<CScriptHookInfo*>(it.Next())) {
        delete hook->fCommandMenu;
        hook->fCommandMenu = nullptr;
        hook->fOuterBlockCommand = 0;
        // The walk goes on after the numbers run out, so that the remaining hooks still lose their
        // old popups and commands, which would otherwise clash with the new numbers.
        if (exhausted)
            continue;
        CScript* script = hook->GetScript();
        if (script->HasOB()) {
            if (next > kLastScriptMenuCommand) {
                exhausted = true;
                continue;
            }
            hook->fOuterBlockCommand = next++;
        }
        // In the order the handlers were declared; each goes on top, so the popup lists the last
        // one first.
        std::unique_ptr<CScript::CSubroutineIterator> subs(script->GetSubroutineIterator());
        while (auto* symbol = static_cast<CSymbolTableEntry*>(subs->Prev())) {
            if (symbol->fType != kSymCommandHandler)
                continue;
            if (next > kLastScriptMenuCommand) {
                exhausted = true;
                break;
            }
            if (!hook->fCommandMenu) {
                hook->fCommandMenu = new CMenu;
                hook->fCommandMenu->CreatePopupMenu();
            }
            const char* name = symbol->fName.StringRef() ? symbol->fName.StringRef() : "";
            // The first three characters of the stored name are left out of the menu text; a name
            // of three characters or fewer gives an empty text.
            const char* text = std::strlen(name) > 3 ? name + 3 : "";
            hook->fCommandMenu->InsertMenu(0, MF_BYPOSITION | MF_STRING, next, text);
            // The item carries the handler's instruction index, which DoScriptedCommand reads back
            // by command number. The cast through uint32_t keeps the 32 bits as they are: -1 is
            // stored as 0xFFFFFFFF and read back as -1.
            hook->fCommandMenu->SetMenuItemData(next, static_cast<DWORD_PTR>(static_cast<uint32_t>(symbol->fValue.fInteger)));
            ++next;
        }
    }
}

void CScriptManager::CommandMenusWereTrashedByWindows()
{
    // The main frame took its Script menu apart with the popups in it: they are its to free now.
    CLLIterator it(&fScripts);
    while (auto* hook = static_cast<CScriptHookInfo*>(it.Next()))
        hook->fCommandMenu = nullptr;
}

CScriptError CScriptManager::DoScriptedCommand(UINT command)
{
    // A command while a script runs or waits would take the one machine from it without ending
    // it, leaving its waiting object registered: refused.
    if (fRunning)
        return CScriptError();
    CLLIterator it(&fScripts);
    while (auto* hook = static_cast<CScriptHookInfo*>(it.Next())) {
        if (command == hook->GetOuterBlockCommand())
            return StartScriptExecution(hook->GetScript(), 0);
        CMenu* menu = hook->GetCommandMenu();
        if (!menu)
            continue;
        for (int position = menu->GetMenuItemCount() - 1; position >= 0; --position) {
            if (menu->GetMenuItemID(position) != command)
                continue;
            const auto index = static_cast<int32_t>(menu->GetMenuItemData(command));
            // The index must lie inside the script's code: with 40 instructions, 0 to 39 are
            // accepted. Anything else is logged and starts nothing.
            if (index >= 0 && index < hook->GetScript()->GetInstructionCount())
                return StartScriptExecution(hook->GetScript(), index);
            ICC_Check(kICCLogOnly, "A script menu command had an invalid code address (%d).\n", index);
            return CScriptError();
        }
    }
    return CScriptError();
}

// --- Making scripts ------------------------------------------------------------------------------------

CScriptError CScriptManager::LoadScriptFile(const char* path, CScript** out)
{
    CScriptError error;
    CScript* script = MakeScriptFromFile(path, error);
    if (script && !error.Error() && !AddScript(script)) {
        error = CScriptError(137, 0);
        error.fStringParameter = path ? path : "";
        delete script;
        script = nullptr;
    }
    if (!error.Error() && out)
        *out = script;
    return error;
}

CScript* CScriptManager::MakeScriptFromFile(const char* path, CScriptError& error)
{
    error.Clear();
    const char* whole = path ? path : "";
    auto script = std::make_unique<CScript>();
    CEditorApp& app = GetEditorApp();
    CString host, file;
    // "X:rest" is a host file only when X names a connection template and the name is not a
    // local file that exists.
    bool onHost = app.ParseFullyQualifiedName(whole, host, file) && !PathExists(whole) && !PathExists(file);
    if (!onHost) {
        // The parser may have split a local name at its colon, so the whole name is put back as
        // the file, with no host.
        host.Empty();
        file = whole;
    }
    std::unique_ptr<CScriptLineSource> source;
    // An open document comes before the stored file, for local and host names alike, so a host
    // file that is open needs no login here.
    if (CTarnvaleDoc* document = app.DocAlreadyOpen(host, file)) {
        source.reset(document->GetScriptLineSource());
        script->SetName(document->GetUIName());
    } else if (!onHost) {
        const char* dot = std::strrchr(whole, '.');
        const char* slash = std::strrchr(whole, '/');
        // The dot counts only after the last slash: in dir.ksc/run it belongs to the folder, and
        // the file is read as source. Letter case is ignored, so run.KSC is loaded as compiled
        // code.
        if (dot && (!slash || dot > slash) && strcasecmp(dot + 1, "ksc") == 0) {
            error = script->Load(whole);
            return error.Error() ? nullptr : script.release();
        }
        auto local = std::make_unique<CLocalFileScriptLineSource>();
        if (!local->InitializeWithPath(whole, error)) {
            // A failure without a reason still needs an error, or LoadScriptFile would report
            // success with a null script.
            if (!error.Error())
                error = CScriptError(138, 0);
            return nullptr;
        }
        source = std::move(local);
        script->SetName(whole);
    } else {
        source.reset(MakeHostLineSource(host, file, error));
        if (!source) {
            if (!error.Error())
                error = CScriptError(kVMCancelled, 0);   // the login was cancelled
            return nullptr;
        }
        script->SetName(whole);
    }
    error = script->CompileFromLineSource(this, source.get());
    // On an error the unique_ptr deletes the unfinished script; otherwise it passes to the caller.
    // The line source is freed either way.
    return error.Error() ? nullptr : script.release();
}

CScriptLineSource* CScriptManager::MakeHostLineSource(const char* host, const char* file, CScriptError& error)
{
    CEditorApp& app = GetEditorApp();
    CKServerConnection* connection = app.FindConnection(host);
    if (!connection) {
        CConnectionTemplate* found = FindConnectionByName(host);
        if (!found) {
            error = CScriptError(143, 0);
            error.fStringParameter = host;
            return nullptr;
        }
        // The dialog is given a copy, so the login does not write to the stored template.
        CConnectionTemplate copy(*found);
        // A login that fails ends at once: the script is told why (error 144).
        CLoginDialog login;
        login.Initialize(&copy, TRUE, TRUE);
        const int answer = login.DoModal();
        if (answer == 0) {
            error = CScriptError(144, 0);
            // The reason ends the message, which brings its own full stop.
            CString reason = login.GetErrorString();
            // Takes off one full stop: "Password expired." goes into the message as "Password
            // expired".
            if (reason.GetLength() > 0 && reason[reason.GetLength() - 1] == '.')
                reason = reason.Left(reason.GetLength() - 1);
            error.fStringParameter = reason;
            return nullptr;
        }
        connection = answer == IDOK ? login.GetConnection() : nullptr;
        if (!connection)
            return nullptr;   // cancelled: the caller reports the silent cancel
    }
    return new CTempRemoteDocScriptLineSource(file, connection);
}

// --- Windows and the machine's services ----------------------------------------------------------------

CScriptControlPanel* CScriptManager::GetControlPanel()
{
    if (!fControlPanel)
        fControlPanel = new CScriptControlPanel(this);
    return fControlPanel;
}

void CScriptManager::ShowControlPanel()
{
    if (fPanelVisible)
        return;
    CScriptControlPanel* panel = GetControlPanel();
    // The window is made once and afterwards only shown and hidden; the panel object can exist
    // earlier, because WriteLog asks for it too.
    if (!panel->GetSafeHwnd())
        panel->Create(RECT{});
    if (!panel->RestoreWindowState())
        panel->ShowWindow(SW_SHOW);
    fPanelVisible = true;
}

void CScriptManager::HideControlPanel()
{
    if (!fPanelVisible)
        return;
    if (fControlPanel)
        fControlPanel->ShowWindow(SW_HIDE);
    fPanelVisible = false;
}

void CScriptManager::WriteLog(const char* text, int length)
{
    GetControlPanel()->WriteLog(text, length);
}

void CScriptManager::ShowStopMessage(const char* text)
{
    AfxMessageBox(text ? text : "", MB_OK);
}

void CScriptManager::Beep(const char* soundFile)
{
    // The message beep, or the file played without waiting; a file that cannot be played is
    // no error of the script.
    if (soundFile)
        PlaySound(soundFile, nullptr, SND_ASYNC | SND_FILENAME);
    else
        MessageBeep(1);
}

int CScriptManager::ShowPromptDialog(const char* message, bool cancel, bool edit, TDynString& text)
{
    CGenericDialog dialog(nullptr);
    dialog.fMessage = message ? message : "";
    dialog.fShowCancel = cancel ? 1 : 0;
    dialog.fShowEdit = edit ? 1 : 0;
    dialog.fEditText = text.StringRef() ? text.StringRef() : "";
    const int answer = dialog.DoModal();
    // On Cancel the caller's text stays as it was passed in.
    if (answer == IDOK)
        text = TDynString(dialog.fEditText.GetString(), dialog.fEditText.GetLength());
    return answer == IDOK ? 1 : 2;
}
