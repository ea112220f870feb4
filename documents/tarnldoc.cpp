/*
 * Opens, saves, reverts and closes documents that are files on the local disk, and fills their
 * line cache. The TLocalFileEditor holds the committed text and the cache holds what the window
 * works on; a cache request copies lines from the one to the other. Text of an open typing session
 * is not in the editor yet, so EndTyping comes before saving, reverting or closing. After an open,
 * a save or a revert the line count is taken again from the editor and the text is analysed
 * afresh. List include workers read the same editors, so filling the cache pauses while one runs
 * and closing stops them first.
 */
#include "documents/tarnldoc.h"

#include "documents/editorapp.h"
#include "documents/cacheman.h"
#include "text/colmunge.h"
#include "documents/commands.h"
#include "documents/docarch.h"
#include "documents/findall.h"
#include "documents/heldcopy.h"
#include "text/linegroup.h"
#include "documents/strsearch.h"
#include "foundation/charset.h"
#include "foundation/icc.h"
#include "foundation/msgformat.h"
#include "platform/core/byteorder.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cmdui.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"
#include "syntax/langmgr.h"
#include "documents/language.h"
#include "documents/docview.h"
#include "documents/updatehint.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <strings.h>
#include <memory>
#include <vector>

namespace {

const long kLocalCacheBlocks = 200;
// Doubles as the hard limit for one line: RequestLines cuts a longer one to this length before it
// enters the cache.
const long kLocalWidth = kMaxDocumentWidth;
const long kStrEditErrorText = 170;          // "%1 %2."
const long kStrLineNumberTooLong = 262;      // "Line %1 is too long"
const long kStrNewerOnDisk = 354;
const long kStrSaveChanges = 61699;          // "Save changes to %1?"
const UINT kIdFileClose = 57602;
const UINT kIdFileSave = 57603;
const UINT kIdFileSaveAs = 57604;
const UINT kIdOpenSelection = 32814;
// ForceAnalysis looks at no more than this many lines from the top, so that opening or saving a
// huge file does not load all of it into the cache.
const long kAnalysisLines = 8000;

// Callback for the cache's Apply: it drops the colouring of one line so that no runs from an
// earlier analysis or language remain. A null entry is passed over.
bool ClearColouring(long, TCoreRorudLine* line, void*)
{
    if (line)
        line->SetRunInformation(nullptr);
    return true;
}

// The program's preferences, which the local file editor reads at every open and revert.
class TAppLoadSettings final : public ILocalFileLoadSettings {
public:
    // Both getters ask the application at each call and store nothing, so a changed preference
    // holds from the editor's next query on.
    long GetLoadLocalFiles() const override { return GetEditorApp().GetLoadLocalFiles(); }
    long GetLocalFileMemoryLimit() const override { return GetEditorApp().GetLocalFileMemoryLimit(); }
};
// One object serves the editors of all local documents, which are given its address. It has static
// lifetime because those editors may use the pointer for as long as they exist.
const TAppLoadSettings kAppLoadSettings;

} // namespace

// Replaces the line cache of the base class with one for local files. The two line limits are then
// read from the new cache, so they must be set after the exchange.
CWKLocalDoc::CWKLocalDoc()
{
    fDocumentWidth = kLocalWidth;
    fMaximumDocumentWidth = kLocalWidth;
    fLanguageCode = 9;
    fBusy = FALSE;
    delete fLineCache;
    fLineCache = new TLocalCacheManager(kLocalCacheBlocks, this, static_cast<int>(kLocalWidth));
    fMaxCacheLines = fLineCache->GetMaxLines();
    // Seven tenths of the capacity, multiplied before dividing so that integer division loses
    // little: 1000 lines give 700.
    fMaxFullLines = fMaxCacheLines * 7 / 10;
    fEditor = new TLocalFileEditor(static_cast<int32_t>(kLocalWidth), &kAppLoadSettings);
    fUpshift = new CShift(kShiftWindowsANSI);
    fDiscardOnClose = FALSE;
}

// The workers are stopped before anything is freed, since they may be reading this document's
// editor. The file is closed here only if it is still open, which covers a document destroyed
// without OnCloseDocument.
CWKLocalDoc::~CWKLocalDoc()
{
    StopListIncludes();
    if (fEditor && fEditor->IsOpen())
        fEditor->CloseFile();
    delete fEditor;
    fEditor = nullptr;
    delete fUpshift;
    fUpshift = nullptr;
}

// --- Errors ----------------------------------------------------------------------------------------

CEditError CWKLocalDoc::ReportEditFailure(TLocalEditError& error, bool silent)
{
    // Turns an editor error into a CEditError in three steps: a detail text, an error type with
    // its effect on a script, and a headline joined to the detail. The caller's error object is
    // changed on the way: two special codes are replaced by general ones, so code that needs the
    // original code must test it before calling.
    if (IsTraceFileOpen())
        DebugMessage("%s: Reporting error %ld.\n", "CWKLocalDoc::ReportEditFailure", static_cast<long>(error.code));
    CString detail;
    if (error.code == kleLineTooLong) {
        WKFormatMessage(detail, kStrLineNumberTooLong, std::to_string(error.detail).c_str());
        error.code = kleOpenFailed;
    } else if (error.code == kleNewerOnDisk) {
        // Nobody was asked (a script's save): the save is refused as writing the file, for the
        // reason a read gives when another program changed it.
        detail = "The file was changed by another program";
        // The code is replaced before GetMessageID is asked below, so the headline speaks of a
        // failed write while the detail gives the reason.
        error.code = kleWriteFailed;
    } else {
        // For the remaining codes the detail is a system error number, which strerror puts into
        // words.
        detail = strerror(error.detail);
    }
    // Abort is the starting point; the cases below relax it to scoComplete for errors a script can
    // handle, such as a file that does not exist.
    etYarloError type = yeLocalFileFailed;
    tScriptControlOption option = scoAbort;
    if (error.code == kleReadFailed && error.detail == ESTALE) {
        // Another program changed the file: a script reading it gets an error it can trap.
        detail = "The file was changed by another program";
        option = scoComplete;
    }
    switch (error.detail) {
    case ENOENT:
        type = yeLocalFileNotFound, option = scoComplete;
        break;
    case EACCES:
        type = yeLocalAccessDenied, option = scoComplete;
        break;
    case EEXIST:
        type = yeLocalFileExists, option = scoComplete;
        break;
    default:
        break;
    }
    CString head;
    WKFormatMessage(head, static_cast<UINT>(error.GetMessageID()), nullptr);
    CString text;
    WKFormatMessage(text, kStrEditErrorText, head, detail);
    CEditError result(type, 0, option, &text);
    // Silent callers still get the full result: OnOpenDocument hands it to its own caller, and
    // SaveLocalFile changes the script option before reporting it.
    if (!silent)
        GetEditorApp().ReportEditError(result, mdoShowLater);
    return result;
}

// Only reports a difference and corrects neither count. The format must take the function name,
// the editor's count and the document's count, in that order.
void CWKLocalDoc::CheckLineCounts(const char* function, const char* format, int kind)
{
    if (fEditor->GetCurrentLineCount() != fDocumentLineCount)
        ICC_Check(kind, format, function, static_cast<long>(fEditor->GetCurrentLineCount()),
                  static_cast<long>(fDocumentLineCount));
}

// --- New and open ------------------------------------------------------------------------------------

void CWKLocalDoc::ApplyLocalPreferences(bool keepTerminator)
{
    // These values stand for any option the application leaves untouched. They are plain longs
    // because the call takes references to them; the members are set from them afterwards.
    long wrap = 0, convertTabs = 0, autoindent = 0, detabbed = 0, width = kLocalWidth, trailing = 1, term = 0;
    CString scheme;
    CEditorApp& app = GetEditorApp();
    app.GetDefaultDocOptions(3, wrap, convertTabs, autoindent, detabbed, width, trailing, scheme, term);
    fWrapOption = static_cast<etWrapOption>(wrap);
    fConvertTabsToSpaces = convertTabs != 0;
    fAutoindent = autoindent != 0;
    fDisplayDetabbedColumn = detabbed != 0;
    // A preferred width of zero, below zero or above the local limit falls back to the limit
    // itself.
    fDocumentWidth = width > 0 && width <= kLocalWidth ? width : kLocalWidth;
    fTrailingBlanksSignificant = trailing != 0;
    // The range test comes before the cast, so a preference outside the known line end kinds
    // leaves the editor's setting alone.
    if (!keepTerminator && term >= kLocalTermLF && term <= kLocalTermCR)
        fEditor->SetLineTermType(static_cast<etLocalLineTermType>(term));
}

// Needs the editor to know its file name already, so it runs after an open or a save under a new
// name. A name without an extension is not looked up at all; it gets the same language -1 as an
// extension that no definition claims.
void CWKLocalDoc::ChooseLanguage()
{
    const CString extension = fEditor->GetFileExtension();
    if (!extension.IsEmpty()) {
        if (const CLanguageAnalyzer* definition = gLanguageManager.LanguageForFilename(fEditor->GetFileName())) {
            ReplaceLanguage(new CLanguage(this, definition));
            return;
        }
    }
    ReplaceLanguage(new CLanguage(this, -1));
}

BOOL CWKLocalDoc::OnNewDocument(const char* path, BOOL discardOnClose)
{
    fDocumentLineCount = 0;
    fLanguageCode = 0;
    fActualFilename.Empty();
    fReadOnly = FALSE;
    fDiscardOnClose = discardOnClose;
    fLastSaveTick = 0;
    fModifiedTick = GetTickCount();
    SetModifiedFlag(FALSE);
    ReplaceLanguage(new CLanguage(this, -1));
    if (!path || !*path) {
        fNewFile = 1;
        fEditor->PrepareForNewFile();
    }
    // There is no text whose line ends could be kept, so the preference decides them.
    ApplyLocalPreferences(false);
    return TRUE;
}

BOOL CWKLocalDoc::OnOpenDocument(const char* path, int readOnly, int, CEditError* errorOut)
{
    CEditError collected;
    BOOL opened = FALSE;
    // The file is opened before the search for a document already showing it, because that search
    // compares the full path name, which the editor supplies.
    TLocalEditError error = fEditor->OpenFile(path, readOnly ? kLocalReadOnly : kLocalReadWrite);
    if (error.IsError()) {
        collected = ReportEditFailure(error, true);
    } else {
        const CString full = fEditor->GetFullPathname();
        if (CTarnvaleDoc* other = GetEditorApp().DocAlreadyOpen("", full); other && other != this) {
            // Already shown: that document comes forward and this one is dropped without a word.
            other->Activate();
            fEditor->CloseFile();
        } else {
            // A file with line ends keeps its kind; one without any (an empty file) takes the
            // preference's, as a new file does.
            ApplyLocalPreferences(fEditor->FoundLineEnds());
            fDocumentLineCount = fEditor->GetCurrentLineCount();
            // Set after ApplyLocalPreferences on purpose: an opened file gets the full local width
            // and not the preferred one, so its long lines fit.
            fDocumentWidth = kLocalWidth;
            fLanguageCode = 0;
            fActualFilename = full;
            fReadOnly = readOnly != 0;
            fLastSaveTick = fModifiedTick = GetTickCount();
            SetTitle(full);
            SetPathName(full, !fMRUInhibit);
            UpdateAllViews(nullptr, 1);
            SetModifiedFlag(FALSE);
            ChooseLanguage();
            fNewFile = 0;
            // The file's settings record in the document database.
            if (CDocArchiveList* database = GetEditorApp().GetDocArchiveList()) {
                fDocArchive = database->Add("", fActualFilename, fDocArchive, fMRUInhibit ? kShuffleKeep : kShuffleToHead);
                if (fDocArchive)
                    fDocArchive->SetReadOnly(fReadOnly);
            }
            GetDocArchiveSettings();
            if (GetCurrentLine() < 0 || GetCurrentLine() >= fDocumentLineCount)
                SetSelectionTo(TRCAddress{0, 0});
            // Written on the next idle pass, after the window has shown the file.
            if (CDocArchiveList* database = GetEditorApp().GetDocArchiveList())
                database->SaveWhenIdle();
            ForceAnalysis();
            opened = TRUE;
        }
    }
    if (errorOut)
        *errorOut = collected;
    return opened;
}

// --- Lines into the cache ----------------------------------------------------------------------------

int CWKLocalDoc::GetLinesIntoCache(long first, long count, int force)
{
    // A range that starts before the document loses the part that does not exist: 10 lines from -3
    // become 7 lines from 0.
    if (first < 0) {
        count += first;
        first = 0;
    }
    // A cache in setup refuses ordinary requests, and force gets past that check only. An active
    // paste, an empty document or a missing cache refuses forced requests too.
    if (fActivePasteManager || fDocumentLineCount <= 0 || (!force && fCacheSetupState) || !fLineCache)
        return 0;
    count = std::min(count, fDocumentLineCount - first);
    if (count <= 0)
        return 0;
    if (ListIncludeRunning()) {
        // The list include's worker reads the editors now: only lines cached already are had.
        for (long line = first; line < first + count; ++line)
            if (!fLineCache->TCacheManager::GetLineForModification(line, 0))
                return 0;
        return 1;
    }
    ++fLineCacheCalls;
    return fLineCache->GetLinesIntoCache(first, count) ? 1 : 0;
}

// Copies lines from the editor into the cache as length-prefixed records, several to a buffer.
// Every path returns 0, so the result says nothing about success; callers find the lines in the
// cache or not at all.
long CWKLocalDoc::RequestLines(long first, long count, long, TTXTracker*)
{
    if (!fLineCache) {
        ICC_Check(kICCLogOnly, "Assertion failure in file %s on line %ld.", __FILE__, static_cast<long>(__LINE__));
        return 0;
    }
    count = std::min(count, fDocumentLineCount - first);
    if (first < 0 || count <= 0)
        return 0;
    // Nothing is read from an editor while a list include's worker reads them.
    if (ListIncludeRunning())
        return 0;
    long editorFirst = first;
    if (fCurrentTypingCommand) {
        // The editor holds the lines of an open typing session as they were before it.
        if (first + count - 1 >= fTypingNewStart && first <= fTypingNewEnd) {
            ICC_Check(kICCLogOnly, "Assertion failure in file %s on line %ld.", __FILE__, static_cast<long>(__LINE__));
            return 0;
        }
        if (first > fTypingNewEnd) {
            editorFirst = first + (fTypingOldEnd - fTypingOldStart) - (fTypingNewEnd - fTypingNewStart);
            if (IsTraceFileOpen())
                DebugMessage("%s: after typing adjustment, firstLine = %ld.\n", "CWKLocalDoc::RequestLines", editorFirst);
        }
    }
    const long kWords = 4088;
    std::vector<short> buffer(static_cast<size_t>(kWords));
    long used = 0, inBuffer = 0, bufferFirst = first;
    // Hands the collected records to the cache under their document line numbers, not the
    // editor's, and moves on to the next batch. The size is counted in 16-bit words, hence the
    // doubling to bytes. With nothing collected it does nothing.
    auto flush = [&]() {
        if (inBuffer > 0)
            fLineCache->AddLinesToCache(-1, bufferFirst, inBuffer, buffer.data(), used * 2);
        bufferFirst += inBuffer;
        used = 0;
        inBuffer = 0;
    };
    for (long i = 0; i < count; ++i) {
        const char* text = nullptr;
        int32_t length = 0;
        TLocalEditError error = fEditor->GetLineReference(static_cast<int32_t>(editorFirst + i), text, length);
        if (error.IsError()) {
            // Lines read before the failing one are good and still go into the cache.
            flush();
            ReportEditFailure(error, false);
            return 0;
        }
        if (length > kLocalWidth) {
            ICC_Check(kICCLogOnly, "%s: unexpectedly-long line (%ld length = %ld)", "CWKLocalDoc::RequestLines", first + i,
                      static_cast<long>(length));
            length = static_cast<int32_t>(kLocalWidth);
        }
        // A record is a two-byte length and the text, padded to an even size: 5 characters take (5
        // + 3) / 2 = 4 words, 4 characters take 3. The buffer is emptied first when the next
        // record would not fit.
        if (used + (length + 3) / 2 > kWords - 1)
            flush();
        unsigned char* at = reinterpret_cast<unsigned char*>(buffer.data() + used);
        // The length is written high byte first, whatever the byte order of the machine.
        at[0] = static_cast<unsigned char>(length >> 8);
        at[1] = static_cast<unsigned char>(length & 0xFF);
        if (length > 0)
            memcpy(at + 2, text, static_cast<size_t>(length));
        // Clears the padding byte, which would otherwise keep data from an earlier batch in the
        // reused buffer.
        if (length & 1)
            at[2 + length] = 0;
        used += (length + 3) / 2;
        ++inBuffer;
    }
    flush();
    return 0;
}

// Old colouring is removed from every cached line first, because the analysis below covers only
// the start of the document.
void CWKLocalDoc::ForceAnalysis()
{
    if (fLineCache)
        fLineCache->Apply(ClearColouring, nullptr);
    if (fLanguage && fDocumentLineCount > 0) {
        const long n = std::min(fDocumentLineCount, kAnalysisLines);
        // Forced, so that the lines are loaded even while the cache is in setup.
        GetLinesIntoCache(0, n, 1);
        fLanguage->AnalyzeRange(0, n);
    } else {
        // Without a language or without lines no analysis runs, so the views are told directly to
        // redraw.
        UpdateAllViews(nullptr, 0);
    }
}

// --- Save, revert, close -------------------------------------------------------------------------------

void CWKLocalDoc::FileSave()
{
    fModifiedTick = GetTickCount();
    OnFileSave();
}

void CWKLocalDoc::OnFileSave()
{
    EndTyping();
    if (fNewFile)
        OnFileSaveAs();
    else
        OnSaveDocument(nullptr);
}

// Returns FALSE both when the dialog is cancelled and when writing fails. SaveModified and
// DoFileClose rely on this to keep the document open.
BOOL CWKLocalDoc::SaveAsWithDialog()
{
    EndTyping();
    Activate();
    if (IsTraceFileOpen())
        DebugMessage("%s: activated.\n", "CWKLocalDoc::OnFileSaveAs");
    CheckAssertions();
    // The dialog starts at the document's file, or at its title for a new document.
    CFileDialog dialog(FALSE, nullptr, fNewFile ? GetTitle().GetString() : GetPathName().GetString(),
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, nullptr);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    const CString path = dialog.GetPathName();
    if (IsTraceFileOpen())
        DebugMessage("Local saveAs: %s.\n", path.GetString());
    const BOOL saved = OnSaveDocument(path);
    if (saved && !IsModified()) {
        fNewFile = 0;
        GetEditorApp().NextSaveAllStep();
    }
    return saved;
}

BOOL CWKLocalDoc::SaveModified()
{
    if (!IsModified())
        return TRUE;
    if (GetEditorApp().IsUnattendedExit()) {
        // The end of a -q run: nobody answers, and the file is not overwritten with changes the
        // script did not save. The text is kept aside in the Recovered folder (or, when that
        // cannot be written either, said so on standard error) and the window closes.
        if (!fKeepAsideFailed)
            SaveLocalCopy(true);
        return TRUE;
    }
    CString question;
    WKFormatMessage(question, kStrSaveChanges, GetTitle());
    switch (AfxMessageBox(question, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        // Closing goes on only when the changes reached a file.
        return fNewFile ? SaveAsWithDialog() : OnSaveDocument(nullptr);
    case IDNO:
        return TRUE;
    // Cancel, or a box closed without an answer, keeps the document open, and the caller gives up
    // its close.
    default:
        return FALSE;
    }
}

BOOL CWKLocalDoc::SaveLocalFile(const char* path, tLocalAllowOverwrite allowOverwrite)
{
    EndTyping();
    // Typing must have ended before this comparison, since an open session may have changed the
    // document's count while the editor still has the old one.
    CheckLineCounts("CWKLocalDoc::OnSaveDocument", "%s: Starting file (%ld) and document (%ld) line counts out of sync.",
                    0);
    CheckAssertions();
    CEditorApp& app = GetEditorApp();
    // Fetched before saving, because a save under a new name changes what the editor returns here.
    const CString oldExtension = fEditor->GetFileExtension();
    TLocalEditError error = fEditor->SaveFile(path, 0, allowOverwrite);
    if (error.code == kleNewerOnDisk && app.IsInteractive()) {
        CString question;
        WKFormatMessage(question, kStrNewerOnDisk, fActualFilename);
        if (AfxMessageBox(question, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
            // Declining also ends a running Save All and a shutdown in progress, which would
            // otherwise go on without this file. Nothing was written, so cache and modified flag
            // stay as they are.
            app.AbortSaveAll();
            app.AbortShutdown();
            return FALSE;
        }
        // The second attempt passes 1 to allow overwriting, now that the user has agreed.
        error = fEditor->SaveFile(path, 0, 1);
    }
    const bool failed = error.IsError();
    if (failed) {
        // A failed save does not end a running script: the script's Save, SaveAs or Close takes
        // the error as its result and may recover from it.
        CEditError reported = ReportEditFailure(error, true);
        reported.fScriptOption = scoComplete;
        app.ReportEditError(reported, mdoShowLater);
    } else {
        SetModifiedFlag(FALSE);
    }
    // Done after a failed save as well, so that the cache and the line count again match what the
    // editor holds.
    ResetLineCache();
    fDocumentLineCount = fEditor->GetCurrentLineCount();
    ForceAnalysis();
    if (!failed && path) {
        const CString full = fEditor->GetFullPathname();
        fActualFilename = full;
        SetPathName(full, !fMRUInhibit);
        SetTitle(full);
        if (CDocArchiveList* database = app.GetDocArchiveList())
            fDocArchive = database->Add("", fActualFilename, fDocArchive, kShuffleToHead);
        fNewFile = 0;
        // Another extension may mean another language.
        if (strcasecmp(oldExtension, fEditor->GetFileExtension()) != 0) {
            // The analysis above still ran with the old language, so a new one needs a second
            // pass. The extensions compare without case: going from .C to .c keeps the language.
            ChooseLanguage();
            ForceAnalysis();
        }
    }
    app.NextSaveAllStep();
    fLastSaveTick = GetTickCount();
    fKeyCount = 0;
    return failed ? FALSE : TRUE;
}

// Uses the document's own line ends, with LF for any type other than CRLF and CR. The text comes
// straight from the editor, so typing still in progress is not included.
BOOL CWKLocalDoc::SaveHeldLinesAs(const CString& path, CString* missing)
{
    const long type = fEditor->GetLineTermType();
    const char* end = type == kLocalTermCRLF ? "\r\n" : type == kLocalTermCR ? "\r" : "\n";
    auto lineAt = [this](long line, const char*& text, size_t& length) {
        int32_t got = 0;
        // A line that cannot be read returns false without a report here; WriteHeldLines deals
        // with it and with the missing list.
        if (fEditor->GetLineReference(static_cast<int32_t>(line), text, got).IsError())
            return false;
        length = static_cast<size_t>(got);
        return true;
    };
    return WriteHeldLines(path, fEditor->GetCurrentLineCount(), end, lineAt, missing) ? TRUE : FALSE;
}

void CWKLocalDoc::DoFileClose()
{
    EndTyping();
    CheckAssertions();
    // A document marked for discarding closes without a question. A refused or failed save stops a
    // shutdown as well, since the window stays.
    if (fDiscardOnClose || SaveModified())
        OnCloseDocument();
    else
        GetEditorApp().AbortShutdown();
}

int CWKLocalDoc::DoFileClose(int discard, int)
{
    EndTyping();
    // With the flag cleared, the block below is skipped and the changes are dropped without a
    // question.
    if (discard)
        SetModifiedFlag(FALSE);
    if (IsModified()) {
        // The document closes only when its changes reached the file; a new document needs a
        // name first, which only the user can give.
        const BOOL saved = fNewFile ? (GetEditorApp().IsInteractive() && SaveAsWithDialog()) : OnSaveDocument(nullptr);
        if (!saved || IsModified()) {
            GetEditorApp().AbortShutdown();
            return 0;
        }
    }
    OnCloseDocument();
    return 1;
}

BOOL CWKLocalDoc::CanCloseFrame(CFrameWnd* frame)
{
    // The last window of the document asks about unsaved changes first.
    int frames = 0;
    // Counts the views in frames other than the closing one. While any remain the document lives
    // on, so there is nothing to ask yet.
    for (POSITION pos = GetFirstViewPosition(); pos;)
        if (CView* view = GetNextView(pos); view && view->GetParentFrame() != frame)
            ++frames;
    if (frames > 0 || fDiscardOnClose)
        return TRUE;
    return SaveModified();
}

void CWKLocalDoc::OnCloseDocument()
{
    // A list include reads the editors of open documents: it stops before any of them closes.
    StopListIncludes();
    if (fListIncludeMonitor) {
        // Closed while its own list include waits: the wait ends, and the document goes once
        // the list include has returned.
        fListIncludeMonitor->Abandon();
        // Auto-deletion is turned off because the list include call is still running on this
        // object and will use it when it returns.
        m_bAutoDelete = FALSE;
        fDeleteAfterListInclude = true;
    }
    EndTyping();
    // A new document has no file to keep settings for.
    if (!fNewFile)
        UpdateDocArchive();
    if (!fDiscardOnClose)
        if (CDocArchiveList* database = GetEditorApp().GetDocArchiveList())
            database->Save();
    TLocalEditError error = fEditor->CloseFile();
    // A failed close is reported but does not stop the closing.
    if (error.IsError())
        ReportEditFailure(error, false);
    // Must stay last: the cleanup may delete this document, so no member may be used after it.
    CleanupOnClose();
}

BOOL CWKLocalDoc::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    if (id == kIdOpenSelection && code == CN_COMMAND) {
        OnOpenSelection();
        return TRUE;
    }
    // Only the three file commands are handled here. Other ids, and notifications other than a
    // command or a state update, go to the base class.
    if (id != kIdFileClose && id != kIdFileSave && id != kIdFileSaveAs)
        return CTarnvaleDoc::OnCmdMsg(id, code, extra, handlerInfo);
    if (code == CN_UPDATE_COMMAND_UI) {
        auto* cmdUI = static_cast<CCmdUI*>(extra);
        if (!cmdUI)
            return FALSE;
        cmdUI->Enable(id == kIdFileSave ? IsModified() : TRUE);
        return TRUE;
    }
    if (code != CN_COMMAND)
        return CTarnvaleDoc::OnCmdMsg(id, code, extra, handlerInfo);
    if (id == kIdFileClose)
        DoFileClose();
    else if (id == kIdFileSave)
        OnFileSave();
    else
        OnFileSaveAs();
    return TRUE;
}

void CWKLocalDoc::DoRevert()
{
    EndTyping();
    TLocalEditError error = fEditor->RevertFile();
    if (error.IsError())
        ReportEditFailure(error, false);
    else
        SetModifiedFlag(FALSE);
    // The cache still holds the lines from before the revert, so it is emptied before the count is
    // taken and the views redraw.
    ResetLineCache();
    fDocumentLineCount = fEditor->GetCurrentLineCount();
    SetSelectionTo(TRCAddress{0, 0});
    UpdateAllViews(nullptr, 0);
    // The recorded steps describe the text before the revert and no longer fit the lines, so
    // neither undo nor redo may use them.
    FlushUndoStack();
    FlushRedoStack();
    ForceAnalysis();
}

void CWKLocalDoc::OnOpenSelection()
{
    auto* view = dynamic_cast<CDocView*>(GetFrontmostView());
    if (!view || fBusy)
        return;
    CString text;
    if (!GetSelectedTextIgnoringCR(text))
        text = view->GetVirtualSelection();   // the word the user pointed at
    if (text.IsEmpty())
        return;
    CEditorApp& app = GetEditorApp();
    if (app.TryToOpenFullyQualifiedFilename(text))
        return;
    // A name without a folder is looked for beside this document's file, not in whatever folder
    // the program was started from.
    CString path = text;
    // With the document at /a/src/main.c, the selection util.h becomes /a/src/util.h. An absolute
    // name, or a document without a folder in its name, leaves the text as it is.
    const int slash = fActualFilename.ReverseFind('/');
    if (text[0] != '/' && slash >= 0)
        path = fActualFilename.Left(slash + 1) + text;
    app.PostCommand(new TEditorOpenLocalCommand(path, 0, 0, 0, 0, 0));
}

// --- Small overrides -------------------------------------------------------------------------------

long CWKLocalDoc::GetLineTermType() { return fEditor->GetLineTermType(); }

void CWKLocalDoc::SetLineTermType(long type)
{
    // Choosing the current kind again returns early, so it does not mark the document as modified.
    // Values outside the known kinds are ignored.
    if (type == fEditor->GetLineTermType() || type < kLocalTermLF || type > kLocalTermCR)
        return;
    fEditor->SetLineTermType(static_cast<etLocalLineTermType>(type));
    SetModifiedFlag(TRUE);
    ForgetCleanPoint();   // no undo takes the line ends back
}

void CWKLocalDoc::SetDocumentWidth(long width)
{
    fDocumentWidth = width;
    NotifyScriptProxy();
}

// Undo for a local document does not go through a host, so a call that arrives here is only logged
// and changes nothing.
void CWKLocalDoc::ServerUndo(long, long, long) { ICC_Check(kICCLogOnly, "ServerUndo called for local document."); }
void CWKLocalDoc::ServerRedo(long, long, long) { ICC_Check(kICCLogOnly, "ServerUndo called for local document."); }
