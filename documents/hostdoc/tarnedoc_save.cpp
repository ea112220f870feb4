// Saving and closing a host document, Save As on the host, the per-document settings kept in the
// document database, the automatic save, and a document whose connection was lost.
#include "documents/tarnedoc.h"

#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/heldcopy.h"
#include "foundation/editerror.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "host/hostsaveas.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/msgbox.h"
#include "protocol/taggedpacket.h"
#include "resources/strings.h"
#include "documents/decorator.h"
#include "syntax/langmgr.h"
#include "documents/language.h"
#include "documents/docview.h"
#include "documents/updatehint.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const UINT kStrErrorClosing = 6;           // "Error closing %s: %s. Close anyway? ..."
const UINT kStrNameOnConnection = 8;       // "%1 on %2"
const UINT kStrAlwaysSaved = 22;           // "Always saved"
const UINT kStrOverwrite = 180;            // "File %1 already exists. Overwrite?"
const UINT kStrSaveItem = 195;             // "&Save"
const UINT kStrCurrentGroup = 218;         // "Current group: %1"
const UINT kStrDirectory = 212;            // "Directory: %1"
const UINT kStrClosing = 232;              // "Closing..."
const UINT kStrSaving = 240;               // "Saving..."
const UINT kStrErrorSaving = 260;          // "Error saving %s: %s."
const UINT kStrSaveChanges = 61699;        // "Save changes to %1?"
const UINT kStrHostError = 1402;           // "The host reported error %2 for %1."
const UINT kStrDisconnectedTitle = 1404;   // "%1 (disconnected)"
const UINT kStrLocalCopySaved = 1405;      // "The text of %1 was saved in the local file %2."
const UINT kStrLinesMissing = 1406;        // "The editor did not hold these lines, ...: %1."
const UINT kStrOfferLocalCopy = 1407;      // "The connection was lost. Save the text of %1 as a local file?"
const UINT kStrCannotWriteLocal = 1408;    // "Unable to write the local file %1."
const UINT kStrCannotSaveNow = 1409;       // "%1 cannot be saved now: ..."
const UINT kStrDisconnected = 1410;        // "Disconnected"

constexpr int32_t kStandardCapacity = 100;    // words of most tagged requests
constexpr int32_t kTabUpdateCapacity = 1122;  // words of an attribute update with tab stops
constexpr long kLastServerErrorString = 92;
constexpr int kSaveAsNameWidth = 34;

bool ClearSyntaxColoringFunction(long, TCoreRorudLine* line, void*)
{
    if (line)
        line->SetRunInformation(nullptr);
    return true;
}

CString Extension(const CString& path)
{
    const int slash = path.ReverseFind('/');
    const int dot = path.ReverseFind('.');
    return dot > slash ? path.Mid(dot + 1) : CString();
}

CString FileNamePart(const CString& path)
{
    const int slash = path.ReverseFind('/');
    return slash >= 0 ? path.Mid(slash + 1) : path;
}

} // namespace

// --- Close ------------------------------------------------------------------------------------

void CTarnvaleDoc::OnFileClose()
{
    EndTyping();
    CheckAssertions();
    CEditorApp& app = GetEditorApp();
    switch (fDocState) {
    case kdsOpenOnRemote: break;
    case kdsClosing:
        // A close or save is outstanding: the force-close question.
        OnCloseDocument(0);
        return;
    case kdsOpening:
    case kdsResyncing:
        // The user will not wait for the host's answer: an open is abandoned (the window goes),
        // a reload is given up and the close goes on.
        if (fDocState == kdsOpening) {
            EndHostWait(kWaitStopped);
            return;
        }
        EndHostWait(kWaitStopped);
        break;
    default:
        if (fDisconnected && !OfferLocalCopy()) {
            app.AbortShutdown();
            return;
        }
        OnCloseDocument(-1);
        return;
    }
    if (fKeptGivenUp) {
        // The host's copy lacks lines the window holds: they are offered as a local file, and
        // the host's copy is closed as it was saved last.
        if (!OfferLocalCopy()) {
            app.AbortShutdown();
            return;
        }
        OnCloseDocument(kCloseDiscard);
        return;
    }
    // At the end of a -q run nobody answers: a text the host has not saved was kept aside in
    // the Recovered folder, and the host's copy stays as it was saved last. A live file with a
    // name holds every change already: it is closed as it always is.
    const bool live = fLive && !fNewFile;
    const bool keptAside = app.IsUnattendedExit() && !live && (!fLastLocalCopyPath.IsEmpty() || fKeepAsideFailed);
    if (!IsModified()) {
        OnCloseDocument(fDiscardOnClose || keptAside ? kCloseDiscard | (keptAside ? VariableCloseFlags() : 0) : 0);
        return;
    }
    // A live file that has a name keeps every change on the host already. A file never saved is
    // never dropped without asking, whatever it was opened with.
    if (live) {
        OnCloseDocument(0);
        return;
    }
    if (app.IsUnattendedExit()) {
        // The script did not save these changes: they are not written over the host's file (nor
        // under a name nobody gave), but kept aside; a text that cannot be written anywhere is
        // said on standard error and the end goes on.
        if (!fKeepAsideFailed)
            SaveLocalCopy(true);
        OnCloseDocument(kCloseDiscard | VariableCloseFlags());
        return;
    }
    CString text;
    WKFormatMessage(text, kStrSaveChanges, GetUIName());
    switch (AfxMessageBox(text, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        if (fNewFile) {
            if (!QueryFileSaveAs())
                app.AbortShutdown();
        } else {
            OnCloseDocument(VariableCloseFlags() | kCloseSaveFirst);
        }
        break;
    case IDNO: OnCloseDocument(kCloseDiscard); break;
    default: app.AbortShutdown(); break;
    }
}

int CTarnvaleDoc::DoFileClose(int discard, int save)
{
    if (fDocState == kdsOpening) {
        EndHostWait(kWaitStopped);   // the window goes
        return 1;
    }
    if (fDocState == kdsResyncing)
        EndHostWait(kWaitStopped);
    if (fDisconnected) {
        // No host to ask: the text is kept locally unless the caller drops it.
        if (!discard && IsModified())
            OfferLocalCopy();
        OnCloseDocument(-1);
        return 1;
    }
    if (fKeptGivenUp && fDocState == kdsOpenOnRemote) {
        if (!discard && IsModified())
            OfferLocalCopy();
        OnCloseDocument(kCloseDiscard | VariableCloseFlags());
        return 0;
    }
    long flags = 0;
    // Save and discard together make no sense to the host: discard wins. Changes the host has not
    // saved are never dropped unless the caller says so: they are saved first, as a local
    // document does (a live file holds every change already).
    if (IsModified()) {
        if (discard)
            flags = kCloseDiscard;
        else if (save || !fLive || fNewFile)
            flags = kCloseSaveFirst;
    }
    const bool wasOpen = fDocState == kdsOpenOnRemote;
    OnCloseDocument(flags | VariableCloseFlags());
    return wasOpen ? 0 : 1;
}

// --- Save ----------------------------------------------------------------------------------------

void CTarnvaleDoc::FileSave()
{
    fModifiedTick = GetTickCount();
    OnFileSave();
}

void CTarnvaleDoc::OnFileSave()
{
    CheckAssertions();
    CEditorApp& app = GetEditorApp();
    if (!IsModified() || fDocState != kdsOpenOnRemote) {
        // Nothing to send: a Save All goes on with its next document.
        app.NextSaveAllStep();
        return;
    }
    EndTyping();
    if (fNewFile) {
        OnFileSaveAs();
        return;
    }
    OnCloseDocument(VariableCloseFlags() | kCloseSaveFirst | kCloseStayOpen);
}

void CTarnvaleDoc::OnFileSaveAs()
{
    if (fDocState != kdsOpenOnRemote) {
        GetEditorApp().AbortSaveAll();
        return;
    }
    CheckAssertions();
    if (!DoFileSaveAsDialog(kCloseStayOpen))
        GetEditorApp().AbortSaveAll();
}

int CTarnvaleDoc::QueryFileSaveAs()
{
    if (fDocState != kdsOpenOnRemote)
        return 0;
    CheckAssertions();
    return DoFileSaveAsDialog(0) != 0 ? 1 : 0;
}

int CTarnvaleDoc::DoFileSaveAsDialog(unsigned long flags)
{
    EndTyping();
    Activate();
    CKServerConnection* connection = LiveConnection();
    CHostSaveAsDialog dialog;
    if (connection) {
        const CString directory = ShortenFilenameForDisplay(connection->GetCWD() + "/", kSaveAsNameWidth);
        if (!connection->GetGroupAccount().IsEmpty())
            WKFormatMessage(dialog.fDirectoryText, kStrCurrentGroup, connection->GetGroupAccount());
        else
            WKFormatMessage(dialog.fDirectoryText, kStrDirectory, directory);
        if (const CConnectionTemplate* original = connection->GetOriginalTemplate())
            dialog.fConnectionName = original->fName;
        else
            dialog.fConnectionName = connection->GetConnectionName();
    }
    dialog.fNoNewlineDelimiters = fNoNewlines ? 1 : 0;
    const CString language = fLanguage ? fLanguage->GetLanguageName() : CString();
    // The language definitions spell their names in their own case ("COBOL").
    dialog.fFixedLengthAllowed = (language.CompareNoCase(LoadResourceText(902)) == 0 || language.CompareNoCase(LoadResourceText(904)) == 0 ||
                                  language.CompareNoCase(LoadResourceText(914)) == 0)
                                     ? 1
                                     : 0;
    switch (dialog.DoModal()) {
    case IDOK:
        if (dialog.fOverwrite)
            flags |= kCloseSaveFirst;
        if (dialog.fSaveAsWorkfile)
            flags |= kCloseSaveAsWorkfile;
        if (dialog.fNoNewlineDelimiters)
            flags |= kCloseNoNewlines;
        if (dialog.fFixedLengthRecords)
            flags |= kCloseFixedLength;
        DoFileSaveAs(static_cast<long>(flags), dialog.fFileName);
        return 1;
    case IDC_HSA_DIRECTORY:
        if (connection && connection->GetOriginalTemplate())
            GetEditorApp().PostCommand(
                new TEditorSaveDirCommand(new CConnectionTemplate(*connection->GetOriginalTemplate()), this, ""));
        return 0;
    default: return 0;
    }
}

void CTarnvaleDoc::DoFileSaveAs(long flags, const char* name)
{
    if (fDocState != kdsOpenOnRemote || fBusy) {
        // Reached later from the directory browser or the overwrite question: the document may
        // be closing or waiting for the host by then.
        CString text;
        WKFormatMessage(text, kStrCannotSaveNow, GetUIName());
        GetEditorApp().PostCommand(new TEditorInteractCommand(text));
        GetEditorApp().AbortSaveAll();
        return;
    }
    // Typed lines go to the host before the save request, so that they are in the saved file.
    EndTyping();
    const CString target = name ? CString(name) : fSaveAsName;
    // Every edit must have reached the host before it saves the file under the new name.
    if (HoldCloseForLineEdits(flags, &target))
        return;
    TTaggedYarloPacket packet(txCloseFile, kTXHeaderWord1, 0, kStandardCapacity + (target.GetLength() + 3) / 4);
    packet.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    packet.AddTaggedValue(tagCloseFlags, static_cast<int32_t>(flags | kCloseSaveAs));
    packet.AddTaggedValue(tagPathName, target);
    if (!SendPacket(packet, fTracker))
        return;
    NoteSaveSent();
    NoteCloseSent(flags | kCloseSaveAs);
    fCloseReplyDue = true;
    if (name)
        fSaveAsName = name;
    fActivityString = LoadResourceText((flags & kCloseStayOpen) ? kStrSaving : kStrClosing);
    fBusy = TRUE;
    fCloseFlags = flags | kCloseSaveAs;
}

void CTarnvaleDoc::OnUpdateFileSave(CCmdUI* cmdUI)
{
    if (!cmdUI)
        return;
    cmdUI->SetText(LoadResourceText(kStrSaveItem));
    if (fDocState != kdsOpenOnRemote || !CommandsAllowed()) {
        cmdUI->Enable(FALSE);
        return;
    }
    if (fLive) {
        cmdUI->SetText(LoadResourceText(kStrAlwaysSaved));
        cmdUI->Enable(FALSE);
        return;
    }
    cmdUI->Enable(IsModified());
}

void CTarnvaleDoc::OnUpdateFileSaveAs(CCmdUI* cmdUI)
{
    if (cmdUI)
        cmdUI->Enable(fDocState == kdsOpenOnRemote);
}

// --- The host's answer to a close or save ---------------------------------------------------------

int CTarnvaleDoc::ProcessCloseResponse(long* body, long bytes, TTXTracker* tracker)
{
    if (bytes < 16)
        return ProcessCloseReturn(-1, CString(), tracker);
    const char* raw = reinterpret_cast<const char*>(body);
    const long error = static_cast<int32_t>(ReadBE32(raw + 12));
    CString text;
    if (bytes > 24)
        text = CString(std::string(raw + 24, static_cast<size_t>(bytes - 24)).c_str());
    return ProcessCloseReturn(error, text, tracker);
}

int CTarnvaleDoc::ProcessCloseFileResponse(long* body, long bytes, TTXTracker* tracker)
{
    TTaggedYarloPacket reply(reinterpret_cast<const char*>(body), static_cast<int32_t>(bytes));
    int32_t error = 0;
    reply.RetrieveValue(tagErrorCode, &error);
    CString text;
    reply.RetrieveValue(tagErrorText, &text);
    if (reply.HasTag(tagFileHandle)) {
        // The new handle must be exactly the 4 bytes a handle has.
        unsigned char handle[4] = {0, 0, 0, 0};
        int32_t length = 0;
        if (reply.RetrieveValue(tagFileHandle, handle, 4, &length) && length == 4) {
            std::memcpy(fFileHandle, handle, 4);
            InvalidateOutstandingRequests();
        } else {
            ICC_Check(kICCLogOnly, "%s: file handle of %ld bytes in %s.\n", "CTarnvaleDoc::ProcessCloseFileResponse",
                      static_cast<long>(length), GetTitle().GetString());
        }
    }
    CString path;
    if (reply.RetrieveValue(tagPathName, &path) && !path.IsEmpty())
        fSaveAsName = path;
    return ProcessCloseReturn(error, text, tracker);
}

bool CTarnvaleDoc::AwaitsCloseReply()
{
    if (fTemporary || fDocState == kdsClosing)
        return true;
    // A save (or a Save As) leaves the document open and busy until the host answers it; giving
    // the wait up ends the busy state and clears the status text.
    if (!fBusy || fDocState != kdsOpenOnRemote)
        return false;
    return fCloseReplyDue || fActivityString == LoadResourceText(kStrSaving) ||
           fActivityString == LoadResourceText(kStrClosing);
}

void CTarnvaleDoc::NoteCloseSent(long flags)
{
    TCloseOut out;
    out.flags = flags;
    out.changeCount = fSaveChangeCount;
    out.saveDepth = fSaveDepth;
    out.saveReachable = fSaveReachable;
    fClosesOut.push_back(out);
}

bool CTarnvaleDoc::GivenUpCloseOut() const
{
    return std::any_of(fClosesOut.begin(), fClosesOut.end(), [](const TCloseOut& out) { return out.givenUp; });
}

int CTarnvaleDoc::ProcessCloseReturn(long error, const CString& text, TTXTracker* tracker)
{
    DebugMessage("ProcessCloseReturn: closeError = %ld File = %s.\n", error, fActualFilename.GetString());
    CEditorApp& app = GetEditorApp();
    // An answer that comes after its wait was given up (the user was told, and may have edited,
    // saved again or started a script since) resumes no script, ends no other request's wait
    // and moves no Save All on.
    // The answer is that of the oldest close or save still unanswered.
    const bool tracked = !fClosesOut.empty();
    TCloseOut request;
    if (tracked) {
        request = fClosesOut.front();
        fClosesOut.pop_front();
    }
    const bool late = tracked ? request.givenUp : !AwaitsCloseReply();
    const long flags = tracked ? request.flags : fCloseFlags;
    fCloseReplyDue = std::any_of(fClosesOut.begin(), fClosesOut.end(), [](const TCloseOut& out) { return !out.givenUp; });

    if (error != 0) {
        if (!late) {
            fBusy = FALSE;
            fDocState = kdsOpenOnRemote;
            EndForceClosePrompt(IDCANCEL);   // the close it asks about is over
        }
        CString name = fActualFilename;
        if (HasFileHandle())
            WKFormatMessage(name, kStrNameOnConnection, (flags & kCloseSaveAs) ? fSaveAsName : fActualFilename,
                            ConnectionName());
        if (error == 6) {
            if (!late)
                FinishScriptMethod(tracker);
            CString question;
            WKFormatMessage(question, kStrOverwrite, name);
            app.PostCommand(new TEditorOverwriteConfirmCommand(question, flags, this));
            return 1;
        }
        if (!late)
            app.AbortSaveAll();
        CString message;
        const bool saving = (flags & kCloseStayOpen) != 0;
        // What the host said: its text, else the text of its error code; either way the user
        // learns which file was not saved or closed.
        CString said;
        if (!text.IsEmpty())
            said = TextBeforeStop(text);
        else if (error >= 1 && error <= kLastServerErrorString)
            said = TextBeforeStop(ServerErrorText(error));
        if (!said.IsEmpty())
            message.Format(LoadResourceText(saving ? kStrErrorSaving : kStrErrorClosing).GetString(), name.GetString(),
                           said.GetString());
        else
            WKFormatMessage(message, kStrHostError, name, CString(std::to_string(error).c_str()));
        if (!late && !app.IsInteractive()) {
            // A script waits for this save or close: the refusal is the error its call ends
            // with (it may trap it), left for it before it resumes. The window keeps every change.
            // The answer may have come under another request's tracking word: it is the answer
            // to the save or close all the same.
            CString reason = message;
            if (!said.IsEmpty() && !saving)
                // nobody to ask
                reason.Format("Error closing %s: %s.", name.GetString(), said.GetString());
            app.ReportHostFault(reason, true, this);
            return 1;
        }
        if (!late)
            FinishScriptMethod(tracker);
        if (late || fTemporary || saving) {
            // While a script runs, a refusal nobody waits for any more is this window's.
            app.ReportHostFault(message, false, this);
        } else if (IsModified() && !(flags & kCloseDiscard)) {
            // Dropping the window now would lose the changes the host did not save: the user is
            // told so, and the answer that needs no thought keeps them in a local file.
            CString reason = message;
            if (!said.IsEmpty())
                reason.Format(LoadResourceText(kStrErrorSaving).GetString(), name.GetString(), said.GetString());
            CString question;
            question.Format("%s\nThe changes to %s were not saved. Save its text as a local file before the window "
                            "closes? No closes the window and the changes are lost; Cancel keeps it open.",
                            reason.GetString(), name.GetString());
            app.PostCommand(new TEditorRefusedSaveCommand(question, this));
        } else {
            app.PostCommand(new TEditorCloseConfirmCommand(message, this));
        }
        return 1;
    }

    if (!late)
        FinishScriptMethod(tracker);
    if (!(flags & kCloseStayOpen)) {
        // A close answered after its wait was given up, or after the window changed, must not
        // take the window and its changes with it.
        if (late || (tracked && request.changeCount != fChangeCount)) {
            KeepAfterHostClosedFile(request, tracked);
            return 1;
        }
        CleanupOnClose();
        return 1;
    }

    if (flags & kCloseSaveAs) {
        const CString oldExtension = Extension(fActualFilename);
        fActualFilename = fSaveAsName;
        const CString newExtension = Extension(fActualFilename);
        if (oldExtension.CompareNoCase(newExtension) != 0 && fActualFilename.Find('/') >= 0 &&
            (fLanguageCode == kLanguageText || fLanguageCode == kLanguageData)) {
            const CLanguageAnalyzer* analyzer =
                newExtension.IsEmpty() ? nullptr : gLanguageManager.LanguageForFilename(FileNamePart(fActualFilename));
            ReplaceLanguage(analyzer ? new CLanguage(this, analyzer) : new CLanguage(this, static_cast<int>(fLanguageCode)));
            if (fDocArchive && fLanguage)
                fDocArchive->SetLanguageName(fLanguage->GetLanguageName());
            if (fLineCache)
                fLineCache->Apply(ClearSyntaxColoringFunction, nullptr);
            ForceAnalysis();
            UpdateAllViews(nullptr, kHintEverything, nullptr);
        }
        CString title;
        title.Format("%s: %s", ConnectionName().GetString(), fActualFilename.GetString());
        SetTitle(title);
        fUIName = title;
        SetPathName(title, !fMRUInhibit);
        if (!fActualFilename.IsEmpty())
            if (CDocArchiveList* list = app.GetDocArchiveList())
                fDocArchive = list->Add(ConnectionName(), fActualFilename, fDocArchive, kShuffleToHead);
        if (flags & kCloseSaveAsWorkfile)
            fLive = TRUE;
        fReadOnly = FALSE;
    }

    fDocState = kdsOpenOnRemote;
    fNewFile = 0;
    fDiscardOnClose = FALSE;
    if (!fLive) {
        // What this save wrote: the document as it was when it went out.
        if (tracked) {
            fSaveDepth = request.saveDepth;
            fSaveReachable = request.saveReachable;
            fSaveChangeCount = request.changeCount;
        }
        SaveWritten();
    }
    if (!late) {
        fBusy = FALSE;
        app.NextSaveAllStep();
    }
    fLastSaveTick = GetTickCount();
    fKeyCount = 0;
    return 1;
}

// --- Per-document settings -----------------------------------------------------------------------

long CTarnvaleDoc::GetPrefSystemType()
{
    CKServerConnection* connection = LiveConnection();
    if (!connection || !IsServerDocument())
        return 3;
    const CConnectionTemplate* original = connection->GetOriginalTemplate();
    const long type = original ? original->fType : 0;
    switch (type) {
    case 0: return 1;
    case 1:
    case 3: return 2;
    default:
        // An unknown type is logged and treated as HP-UX; the document goes on.
        ICC_Check(kICCLogOnly, "%s called with unknown system type %ld.", "CTarnvaleDoc::GetPrefSystemType", type);
        return 1;
    }
}

void CTarnvaleDoc::InitializeDocOptions()
{
    CEditorApp& app = GetEditorApp();
    long wrap = 0, convertTabs = 0, autoindent = 0, detabbed = 0, width = fDocumentWidth, trailing = 1, term = 0;
    CString scheme;
    app.GetDefaultDocOptions(GetPrefSystemType(), wrap, convertTabs, autoindent, detabbed, width, trailing, scheme, term);
    fWrapOption = wrap ? kWrapAtWidth : kWrapNone;
    fConvertTabsToSpaces = convertTabs != 0;
    fAutoindent = autoindent != 0;
    fDisplayDetabbedColumn = detabbed != 0;
    if (width > 0 && width <= kMaxDocumentWidth)
        fDocumentWidth = width;
    fTrailingBlanksSignificant = trailing != 0;
    fShowInvisibles = app.fAlwaysShowInvisibles != 0;
    if (!scheme.IsEmpty() && fDecorator) {
        const CString text = app.GetColorSchemeFromName(scheme);
        if (!text.IsEmpty())
            fDecorator->SetFromString(text);
    }
}

void CTarnvaleDoc::SetTabsFromConnection()
{
    CKServerConnection* connection = LiveConnection();
    CServerGlobals* globals = connection ? connection->GetSafeServerGlobals() : nullptr;
    if (!globals)
        return;
    if (globals->fTabInterval > 0) {
        std::memset(fTabBitmap, 0, sizeof fTabBitmap);
        for (long c = globals->fTabInterval; c < kMaxDocumentWidth; c += globals->fTabInterval)
            fTabBitmap[c / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
    } else if (!globals->fTabArray.empty()) {
        // The server information keeps the host's 0-based columns plus 1; the bitmap counts from 0.
        std::memset(fTabBitmap, 0, sizeof fTabBitmap);
        for (int32_t stop : globals->fTabArray) {
            const long c = static_cast<long>(stop) - 1;
            if (c > 0 && c < kMaxDocumentWidth)
                fTabBitmap[c / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
        }
    }
}

void CTarnvaleDoc::BeginCacheSetup(etCacheState state)
{
    if (state == kcsSetup && fLineCache) {
        // Typed lines live only in the cache until the typing sequence ends and sends them.
        EndTyping();
        fLineCache->FlushCache();
    }
    fCacheSetupState = kcsSetup;
}

CString CTarnvaleDoc::GetFavoriteLocation() { return fDocArchive ? fDocArchive->GetFavoriteLocation() : CString(); }

void CTarnvaleDoc::UpdateDocArchive()
{
    if (!fDocArchive)
        return;
    fDocArchive->SetCurrentLine(fSelection.fStart.line);
    fDocArchive->SetSelection(fSelection);
    fDocArchive->SetViewConfiguration(GetViewConfiguration());
}

void CTarnvaleDoc::UpdateDocArchiveTabs()
{
    if (fDocArchive) {
        fDocArchive->SetTabsChanged(TRUE);
        fDocArchive->SetTabs(fTabBitmap, kTabBitmapBytes);
    }
    if (!IsServerDocument() || fDocState != kdsOpenOnRemote)
        return;
    unsigned char compressed[kTabBitmapBytes];
    const int length = CompressTabs(compressed, fTabBitmap, kTabBitmapBytes);
    if (length <= 0)
        return;
    TTaggedYarloPacket update(txUpdateAttribute, kTXHeaderWord1, 0, kTabUpdateCapacity);
    update.AddTaggedValue(tagFileHandle, fFileHandle, 4);
    update.AddTaggedValue(tagCompressedTabs, compressed, length);
    if (SendPacket(update, fTracker)) {
        fActivityString = LoadResourceText(273);
        fBusy = TRUE;
        ++fAttributeRepliesDue;
    }
}

void CTarnvaleDoc::UpdateDocArchiveGuides()
{
    if (fDocArchive) {
        fDocArchive->SetGuidesChanged(TRUE);
        fDocArchive->SetGuides(fGuideBitmap, kTabBitmapBytes);
    }
}

void CTarnvaleDoc::SetTabBitmap(const unsigned char* bitmap)
{
    if (!bitmap)
        return;
    std::memcpy(fTabBitmap, bitmap, sizeof fTabBitmap);
    UpdateDocArchiveTabs();
}

void CTarnvaleDoc::SetGuidesBitmap(const unsigned char* bitmap)
{
    if (!bitmap)
        return;
    std::memcpy(fGuideBitmap, bitmap, sizeof fGuideBitmap);
    UpdateDocArchiveGuides();
}

void CTarnvaleDoc::ForceAnalysis()
{
    // The start of the document is analysed now (as far as the cache holds lines), not as the
    // lines come into view.
    if (fLanguage && fLanguage->HasAnalyzer() && fDocumentLineCount > 0)
        fLanguage->AnalyzeRange(0, std::min(fDocumentLineCount, fMaxCacheLines));
}

CString CTarnvaleDoc::GetViewConfiguration()
{
    CString text = "QuickConfig=";
    if (auto* view = dynamic_cast<CDocView*>(GetFrontmostView())) {
        text += view->IsDisplayingRuler() ? "1" : "0";
        text += view->IsDisplayingRecordNumbers() ? "1" : "0";
        text += view->IsDisplayingLineNumbers() ? "1" : "0";
    }
    return text;
}

void CTarnvaleDoc::SetViewConfiguration(const char* configuration)
{
    auto* view = dynamic_cast<CDocView*>(GetFrontmostView());
    const CString text = CString(configuration ? configuration : "") + "000";
    if (!view || text.GetLength() < 15)
        return;
    if (text[12] == '1')
        view->ShowRulerBar();
    else
        view->HideRulerBar();
    if (text[14] == '0')
        view->HideNumbers();
    else if (text[13] == '0')
        view->ShowLineNumbers();
}

void CTarnvaleDoc::GetDocArchiveSettings()
{
    if (!fDocArchive)
        return;
    CDocArchive& record = *fDocArchive;
    CEditorApp& app = GetEditorApp();
    if (fHostCurrentLine == 0)
        fHostCurrentLine = record.GetCurrentLine();
    if (record.GetFontChanged()) {
        delete fDocumentFont;
        fDocumentFont = nullptr;
        fFontDescription = record.GetFontInfo();
        auto* font = new CFont;
        if (font->CreateFontIndirect(&fFontDescription))
            fDocumentFont = font;
        else
            delete font;
        fFontSet = FALSE;
    }
    if (record.GetConvertTabsToSpacesChanged()) {
        fConvertTabsToSpaces = record.GetConvertTabsToSpaces();
        if (IsServerDocument())
            SendUpdateAttribute(tagConvertTabsToSpaces, fConvertTabsToSpaces ? 1 : 0);
    }
    if (record.GetAutoindentChanged())
        fAutoindent = record.GetAutoindent();
    if (record.GetDisplayDetabbedColumnChanged())
        fDisplayDetabbedColumn = record.GetDisplayDetabbedColumn();
    if (record.GetTrailingBlanksSignificantChanged())
        fTrailingBlanksSignificant = record.GetTrailingBlanksSignificant();
    switch (record.GetShowInvisibles()) {
    case kShowInvisiblesShow: fShowInvisibles = TRUE; break;
    case kShowInvisiblesHide: fShowInvisibles = FALSE; break;
    default: fShowInvisibles = app.fAlwaysShowInvisibles != 0; break;
    }
    if (record.GetTabsChanged())
        record.GetTabs(fTabBitmap, kTabBitmapBytes);
    if (record.GetGuidesChanged())
        record.GetGuides(fGuideBitmap, kTabBitmapBytes);
    if (fDecorator) {
        CString scheme = record.GetColorScheme();
        CKServerConnection* connection = LiveConnection();
        if (scheme.IsEmpty() && connection && connection->GetOriginalTemplate())
            scheme = app.GetColorSchemeFromName(connection->GetOriginalTemplate()->GetColorSchemeName());
        const CString text = !scheme.IsEmpty() ? app.SelectRestoredColorScheme(scheme)
                                               : app.GetColorSchemeFromName(app.GetColorSchemePref(GetPrefSystemType()));
        if (!text.IsEmpty())
            fDecorator->SetFromString(text);
    }
    if (fDocumentLineCount > 0) {
        CSelectionDescriptor selection;
        record.GetSelection(selection);
        // A record that never saw a selection (a file opened the first time) leaves the caret
        // where the open put it.
        if (selection != CSelectionDescriptor() && selection.fStart.line >= 0 &&
            selection.fEnd.line < fDocumentLineCount)
            app.PostCommand(new TEditorSetSelectionCommand(this, selection));
        if (!record.GetViewConfiguration().IsEmpty())
            app.PostCommand(new TEditorSetViewsCommand(this, record.GetViewConfiguration()));
    }
}

void CTarnvaleDoc::OnIdle()
{
    // A wait for the host ends in time (tarnedoc_wait.cpp); ending it may close the window.
    if (WaitsForHost()) {
        CheckHostWait();
        return;
    }
    fWaitSeen = false;
    CheckLineEditsAnswered();
    CEditorApp& app = GetEditorApp();
    // A file that was never saved has no name to save under; asking for one from the idle loop
    // would pop the Save As dialog at every interval. An interval of 0 means no automatic save.
    if (!app.fAutoSave || app.fAutoSaveInterval < 1 || !IsModified() || fNewFile || fDisconnected || fKeptGivenUp)
        return;
    if (IsServerDocument() && (fLive || fDocState != kdsOpenOnRemote))
        return;
    if (!CommandsAllowed())
        return;
    const DWORD now = GetTickCount();
    if (now < fModifiedTick || now - fModifiedTick >= static_cast<DWORD>(app.fAutoSaveInterval) * 60000u)
        FileSave();
}

// --- A lost connection ------------------------------------------------------------------------------

void CTarnvaleDoc::KeepAfterConnectionLost()
{
    AbortTyping();
    EndForceClosePrompt(IDCANCEL);   // the host will not finish the close now
    fDisconnected = TRUE;
    fReadOnly = TRUE;
    ForgetCleanPoint();
    fClosesOut.clear();
    fDocState = kdsSendFailed;
    fBusy = FALSE;
    fSearchInProgress = FALSE;
    fActivityString = LoadResourceText(kStrDisconnected);   // the status bar shows it: no command runs now
    // A print waiting for host lines goes on with what is held, or ends.
    ResumePrinting();
    // The open-file count belonged to the connection, which goes now.
    fFileOpened = FALSE;
    CString title;
    WKFormatMessage(title, kStrDisconnectedTitle, fUIName);
    SetTitle(title);
    UpdateAllViews(nullptr, kHintLayout, nullptr);
}

void CTarnvaleDoc::KeepAfterHostClosedFile(const TCloseOut& request, bool known)
{
    // The host wrote its copy as the window stood when the close went out (when it was asked
    // to save), and has no file for this window any more: nothing more can be sent to it.
    const bool saved = known && (request.flags & kCloseSaveFirst) && !(request.flags & kCloseDiscard);
    if (saved && !fLive) {
        fSaveDepth = request.saveDepth;
        fSaveReachable = request.saveReachable;
        fSaveChangeCount = request.changeCount;
        SaveWritten();
    } else if (!saved) {
        ForgetCleanPoint();
    }
    // A save or close the user (or Exit, or Save All) waits for now will not be answered: what
    // waits for it stops, and the user decides again.
    const bool waited = fBusy || fProbesOut > 0 || fCloseReplyDue;
    // An Exit that waited for this close goes on (below): the window goes with it.
    const bool exiting = waited && GetEditorApp().IsExiting();
    if (waited) {
        GetEditorApp().AbortSaveAll();
        if (!exiting)
            GetEditorApp().AbortShutdown();
    }
    fProbesOut = 0;
    fCloseAfterProbe = -1;
    // Typed text stays in the window.
    AbortTyping();
    EndForceClosePrompt(IDCANCEL);
    fHostClosedFile = true;
    fDisconnected = TRUE;
    fReadOnly = TRUE;
    fDocState = kdsSendFailed;
    fBusy = FALSE;
    fSearchInProgress = FALSE;
    fClosesOut.clear();
    fCloseReplyDue = false;
    fLineEditsOut.clear();
    fLineEditsUnsure.clear();
    InvalidateOutstandingRequests();
    fActivityString = "Closed on the host";
    CKServerConnection* connection = LiveConnection();
    if (fFileOpened && connection && connection->fOpenFileCount > 0)
        --connection->fOpenFileCount;
    fFileOpened = FALSE;
    const CString name = fUIName.IsEmpty() ? GetTitle() : fUIName;
    CString title;
    title.Format("%s (closed on the host)", name.GetString());
    SetTitle(title);
    UpdateAllViews(nullptr, kHintLayout, nullptr);
    if (exiting) {
        // Text the host's copy lacks is offered as a local file first; Cancel keeps the window
        // and stops the Exit.
        if (IsModified() && !OfferLocalCopy()) {
            GetEditorApp().AbortShutdown();
            return;
        }
        OnCloseDocument(-1);
        return;
    }
    CString text;
    if (IsModified())
        text.Format("The host closed %s after all, without the changes made in the window since the close was "
                    "sent.\nThe window keeps every line, read-only; close it to save the text as a local file.",
                    name.GetString());
    else
        text.Format("The host closed %s after all; its copy holds the text of the window.\nThe window is read-only "
                    "now; close it.",
                    name.GetString());
    GetEditorApp().PostCommand(new TEditorInteractCommand(text));
}

namespace {

// A file of fixed-length records: the host gives such a file a width that cannot grow.
bool FixedRecords(long width, long maximum) { return width == maximum && width < kMaxDocumentWidth; }

} // namespace

void CTarnvaleDoc::AppendHostRecord(const TCoreRorudLine& line, std::string& out) const
{
    const int length = line.GetLength();
    if (fLanguage && fLanguage->FixedLength() > 0) {
        // A COBX record: the tag behind the text columns, tagged or not, as the host read it.
        if (length <= kCOBXTextColumns) {
            out.append(line.GetBytes(), static_cast<size_t>(length));
            out.append(static_cast<size_t>(kCOBXTextColumns - length), ' ');
            char tag[kCOBXTagLength];
            std::memset(tag, ' ', sizeof tag);
            if (line.HasTag())
                line.GetTag(tag);
            out.append(tag, sizeof tag);
            return;
        }
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(fLanguage->GetPhysicalLineLength(&line)));
        out.resize(at + static_cast<size_t>(fLanguage->ComposePhysicalLine(&line, out.data() + at)));
        return;
    }
    out.append(line.GetBytes(), static_cast<size_t>(length));
    if (FixedRecords(fDocumentWidth, fMaximumDocumentWidth) && length < fDocumentWidth)
        out.append(static_cast<size_t>(fDocumentWidth - length), ' ');
}

void CTarnvaleDoc::AppendRepliedRecord(const char* record, long length, std::string& out) const
{
    TCoreRorudLine line(static_cast<int>(std::max(0L, length)), record);
    if (fLanguage)
        fLanguage->UnpackPhysicalLine(&line);
    AppendHostRecord(line, out);
}

const char* CTarnvaleDoc::HostRecordEnd() const
{
    return fNoNewlines && FixedRecords(fDocumentWidth, fMaximumDocumentWidth) ? "" : "\n";
}

BOOL CTarnvaleDoc::SaveHeldLinesAs(const CString& path, CString* missing)
{
    // Every line the window holds, also those past a line count the host's answer set lower
    // while the window kept lines the host had not taken.
    long count = fDocumentLineCount;
    if (fLineCache)
        fLineCache->Apply(
            [](long line, TCoreRorudLine* value, void* data) {
                long& end = *static_cast<long*>(data);
                if (value && line >= end)
                    end = line + 1;
                return true;
            },
            &count);
    std::string record;
    auto lineAt = [this, &record](long line, const char*& text, size_t& length) {
        const TCoreRorudLine* held = line < fDocumentLineCount ? GetLineReference(line) : fLineCache->GetLine(line, 0);
        if (!held)
            return false;
        record.clear();
        AppendHostRecord(*held, record);
        text = record.data();
        length = record.size();
        return true;
    };
    return WriteHeldLines(path, count, HostRecordEnd(), lineAt, missing) ? TRUE : FALSE;
}

BOOL CTarnvaleDoc::OfferLocalCopy()
{
    if (!(fDisconnected || fKeptGivenUp) || !IsModified())
        return TRUE;
    // The end of a -q run has nobody to answer: the text is kept as a local file, as the user's
    // Yes would keep it, and named on standard error; when it cannot be written, that is said
    // there too and the window goes all the same, since nobody could close it later.
    if (GetEditorApp().IsUnattendedExit()) {
        if (!fKeepAsideFailed)
            SaveLocalCopy(true);
        return TRUE;
    }
    if (!GetEditorApp().IsInteractive()) {
        // A script's close: nobody answers either. The text is kept as a local file the same
        // way, and the close is the script's error, since the host does not hold the text.
        if (!fKeepAsideFailed)
            SaveLocalCopy(true);
        CString text;
        text.Format("The host did not take every change to %s: the text of the window was kept as a local file.",
                    fUIName.GetString());
        GetEditorApp().ReportHostFault(text);
        return TRUE;
    }
    CString question;
    if (fHostClosedFile)
        question.Format("The host closed %s without every change made in the window. Save the text of the window "
                        "as a local file?",
                        fUIName.GetString());
    else if (fDisconnected)
        WKFormatMessage(question, kStrOfferLocalCopy, fUIName);
    else
        question.Format("The host did not take every change to %s. Save the text of the window as a local file?",
                        fUIName.GetString());
    const int answer = AfxMessageBox(question, MB_YESNOCANCEL | MB_ICONWARNING);
    if (answer == IDNO)
        return TRUE;
    if (answer != IDYES)
        return FALSE;
    return SaveLocalCopy();
}

BOOL CTarnvaleDoc::SaveLocalCopy(bool unattended)
{
    if (unattended && fKeptAside) {
        SetModifiedFlag(FALSE);
        return TRUE;
    }
    CString path;
    CString missing;
    const BOOL written = WriteRecoveredCopy(&path, &missing, false);
    CString message;
    if (unattended) {
        GetEditorApp().NoteTextKeptAside(written != FALSE);
        fKeepAsideFailed = !written;
        fKeptAside = written != FALSE;
    }
    if (!written) {
        WKFormatMessage(message, kStrCannotWriteLocal, path);
        if (unattended) {
            // Nobody to tell but standard error: the caller decides what becomes of the window.
            GetEditorApp().SayUnattended(message);
            return FALSE;
        }
        // Never dropped: the box waits for someone, and the window stays.
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    WKFormatMessage(message, kStrLocalCopySaved, GetUIName(), path);
    if (!missing.IsEmpty()) {
        CString gaps;
        WKFormatMessage(gaps, kStrLinesMissing, missing);
        message += "\n" + gaps;
    }
    if (unattended) {
        GetEditorApp().SayUnattended(message);
    } else {
        AfxMessageBox(message, MB_OK | MB_ICONINFORMATION);
    }
    fLastLocalCopyPath = path;
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CTarnvaleDoc::WriteRecoveredCopy(CString* pathOut, CString* missingOut, bool heldOnly)
{
    // The copy goes into the data folder under the file's own name (numbered when copies have it
    // already), never over another file, and only once it is whole.
    CString folder = GetEditorApp().fDataFolder + "/Recovered";
    ::mkdir(GetEditorApp().fDataFolder.GetString(), 0700);
    ::mkdir(folder.GetString(), 0700);
    CString base = FileNamePart(fActualFilename.IsEmpty() ? CString("untitled") : fActualFilename);
    CString path;
    CString missing;
    auto write = [&](const CString& temp) {
        // Ending on a request from the system takes only the lines held; otherwise the lines the
        // window never held are fetched while the session lasts.
        if (heldOnly)
            return SaveHeldLinesAs(temp, &missing) != FALSE;
        if (fKeptGivenUp && !fDisconnected)
            return SaveKeptLinesAs(temp, &missing) != FALSE;
        return SaveFetchedLinesAs(temp, &missing) != FALSE;
    };
    const bool written = WriteCopyUnderFreeName(folder, base, write, &path);
    if (pathOut)
        *pathOut = path;
    if (missingOut)
        *missingOut = missing;
    return written ? TRUE : FALSE;
}
