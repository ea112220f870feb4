/*
 * Carries out a script's property accesses and method calls on one open document. Most editing
 * methods check their arguments, post an editor command and leave the call pending; the same
 * method is then entered again until the outcome is known, and the check at its head (Answered,
 * Resumed or SearchCompletion) tells such a re-entry from a first call. That check must come
 * before anything that posts work, or the work would be done twice. fSuspended, fFinished,
 * fLocalWork, fPartialText and fNextLine carry a wait from one entry to the next. The document can
 * go away meanwhile, so IsOrphan is tested before fDocument is used.
 */
#include "script/docproxy.h"

#include "documents/editorapp.h"
#include "documents/clipmgr.h"
#include "documents/cmdedit.h"
#include "documents/cmdsearch.h"
#include "documents/commands.h"
#include "documents/editoptions.h"
#include "documents/tarnedoc.h"
#include "documents/tarnldoc.h"
#include "foundation/editerror.h"
#include "foundation/rorudline.h"
#include "host/ksvrconn.h"
#include "host/srvglobals.h"
#include "platform/core/tickcount.h"
#include "platform/ui/cprint.h"
#include "script/connproxy.h"
#include "script/scriptrecord.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// Property ids as GetProperty and SetProperty switch on them. The blanks in "ro  ", "con " and
// "new " belong to the code, which is four characters long.
constexpr long kFullName = FourCharCode("docs"), kLineCount = FourCharCode("lcnt"), kIsYarlo = FourCharCode("yylo"),
               kWorkfile = FourCharCode("wkfn"), kRecordLength = FourCharCode("rwid"), kReadOnly = FourCharCode("ro  "),
               kOpenScript = FourCharCode("oscr"), kCloseScript = FourCharCode("cscr"),
               kSaveScript = FourCharCode("sscr"), kAutoindent = FourCharCode("aind"),
               kDetabbedColumn = FourCharCode("ddtb"), kTabsToSpaces = FourCharCode("ttsp"),
               kFoundLength = FourCharCode("lslg"), kTrailingBlanks = FourCharCode("ktbl"),
               kOriginalLine = FourCharCode("ocul"), kTruncated = FourCharCode("trun"),
               kCacheMax = FourCharCode("chmx"), kConnectionName = FourCharCode("conn"),
               kConnection = FourCharCode("con "), kSaveable = FourCharCode("sav?"),
               kFoundColumn = FourCharCode("lscl"), kFoundLine = FourCharCode("lsln"),
               kSelection = FourCharCode("sele"), kModified = FourCharCode("modf"), kOnHost = FourCharCode("hos?"),
               kTitle = FourCharCode("titl"), kSearchString = FourCharCode("lass"), kFilter = FourCharCode("filt"),
               kLineTermination = FourCharCode("lter"), kInvisibles = FourCharCode("sinv"), kIsNew = FourCharCode("new ");

// Argument positions of the range roles (StartLine, StartColumn, EndLine, EndColumn, Start, End,
// Range, Rectangular) for the methods that read a range.
constexpr int kRangeRoles[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// What Cut and Delete do with the gap unless the script asks for it to be filled with spaces.
constexpr etDocFillWithSpacesOption kCloseUp = kCloseGap;
// The tab treatment used where the script does not ask for tabs to be expanded, and for the text
// that CollectText returns.
constexpr etDocExpandTabsOption kTabsAsStored = kKeepTabs;

CString Text(const stScriptMethodArg& argument)
{
    // An argument without a string, or a string without bytes, gives an empty text. The length is
    // passed along with the bytes, so the end of the text does not depend on a terminator.
    const TDynString* text = argument.fValue.fString;
    return text && text->StringRef() ? CString(text->StringRef(), text->GetLength()) : CString();
}

// An absent argument reads as 0, which the checks for a line or column of at least 1 then refuse.
// The integer member is read without a look at the type, so the argument must be an integer by the
// time it gets here.
long Number(const tProxyMethodCall& call, int i) { return call.Given(i) ? call.Arg(i).fValue.fInteger : 0; }

// An absent flag counts the same as one given as 0.
bool Flag(const tProxyMethodCall& call, int i) { return call.Given(i) && call.Arg(i).fValue.fInteger != 0; }

bool IsEmptySelection(const CSelectionDescriptor& s)
{
    return s.fStart == s.fEnd && s.fLeftBound == 0 && s.fRightBound < 0;
}

// One bound above 0 is enough: a rectangle that begins in the first column has a left bound of 0
// and is known by its right one.
bool IsRectangle(const CSelectionDescriptor& s) { return s.fLeftBound > 0 || s.fRightBound > 0; }

// The texts of a list whose items must all be strings; false when one is not.
bool StringsOf(const CScriptRecord* record, CStringList& lines, const TCharsetTranslator* translator)
{
    for (int i = 0; i < record->GetCount(); ++i) {
        const CScriptRecordItem* item = record->GetAt(i);
        if (item->fType != kSymString)
            return false;
        // TranslateInto changes the text in place, so it works on a copy and the script's own list
        // keeps its characters. When a later item is no string, the lines added so far stay in the
        // caller's list, which the callers then drop.
        TDynString text(*item->fValue.fString);
        if (translator)
            text.TranslateInto(translator);
        lines.AddTail(CString(text.StringRef() ? text.StringRef() : "", text.GetLength()));
    }
    return true;
}

CString Translated(const stScriptMethodArg& argument, const TCharsetTranslator* translator)
{
    // Works on a copy for the same reason as StringsOf. The string pointer is not tested, so
    // callers check first that the argument is a string.
    TDynString text(*argument.fValue.fString);
    if (translator)
        text.TranslateInto(translator);
    return CString(text.StringRef() ? text.StringRef() : "", text.GetLength());
}

} // namespace

// The row with id 0 closes the table, so new rows go above it. Two ids are also written out
// elsewhere and must change together with their rows: "CLOS" in DispatchMethod and "PSTE" in
// Resumed.
const CDocProxyObject::Row CDocProxyObject::kMethodTable[] = {
    {FourCharCode("CLOS"), &CDocProxyObject::Close},        {FourCharCode("PSTE"), &CDocProxyObject::Paste},
    {FourCharCode("COPY"), &CDocProxyObject::Copy},         {FourCharCode("CPLO"), &CDocProxyObject::CopyLocal},
    {FourCharCode("INSE"), &CDocProxyObject::Insert},       {FourCharCode("REPL"), &CDocProxyObject::Replace},
    {FourCharCode("STXT"), &CDocProxyObject::GetSelectedText}, {FourCharCode("DELE"), &CDocProxyObject::Delete},
    {FourCharCode("CUT "), &CDocProxyObject::Cut},          {FourCharCode("SAVE"), &CDocProxyObject::Save},
    {FourCharCode("SAAS"), &CDocProxyObject::SaveAs},       {FourCharCode("SELE"), &CDocProxyObject::Select},
    {FourCharCode("ACT "), &CDocProxyObject::Activate},     {FourCharCode("GTXT"), &CDocProxyObject::GetText},
    {FourCharCode("FIND"), &CDocProxyObject::Find},         {FourCharCode("FALL"), &CDocProxyObject::FindAll},
    {FourCharCode("INSC"), &CDocProxyObject::InsertColumn}, {FourCharCode("TABS"), &CDocProxyObject::Tabs},
    {FourCharCode("GIDS"), &CDocProxyObject::Guides},       {FourCharCode("SDWI"), &CDocProxyObject::SetDocWidth},
    {FourCharCode("SHL "), &CDocProxyObject::ShiftLeft},    {FourCharCode("SHR "), &CDocProxyObject::ShiftRight},
    {FourCharCode("ENTB"), &CDocProxyObject::Entab},        {FourCharCode("DETB"), &CDocProxyObject::Detab},
    {FourCharCode("SELA"), &CDocProxyObject::SelectAll},    {FourCharCode("PRNL"), &CDocProxyObject::PrintOnLocal},
    {FourCharCode("PRNH"), &CDocProxyObject::PrintOnHost},  {0, nullptr},
};

// Whether the document is a host document is noted in fOnHost at the start, because Vacate needs
// to know it while the document is being destroyed and goes by this copy.
CDocProxyObject::CDocProxyObject(CTarnvaleDoc* document)
    : TZuboScriptProxy(document), fDocument(document), fOnHost(document->IsServerDocument() != 0)
{
}

// A record is still here only when a text collection was cut off midway; a finished one has been
// handed to the call and the pointer set to null.
CDocProxyObject::~CDocProxyObject() { delete fPartialText; }

CString CDocProxyObject::GetIDString()
{
    CString text = "File ";
    if (IsOrphan())
        return text + "???";
    CKServerConnection* connection = fDocument->IsServerDocument() ? fDocument->GetConnection() : nullptr;
    if (connection)
        text += connection->GetConnectionName() + ":";
    return text + fDocument->GetActualFilename();
}

// Asks the document itself, so it must not be called on an orphan.
bool CDocProxyObject::IsHostDocument() { return fDocument->IsServerDocument() != 0; }

void CDocProxyObject::Vacate()
{
    // A host window that goes while its connection fails went with the connection. (The
    // document is being destroyed: only its own members are asked.)
    if (fDocument && fOnHost) {
        CKServerConnection* connection = fDocument->GetConnection();
        // This name is what later tells a lost connection from an ordinary close: ConnectionLost
        // and LostError go by it once the document is gone. It stays empty when the window simply
        // closed. It is taken before the base class lets go of the document.
        if (fDocument->IsDisconnected() || !connection || connection->IsErrorTerminated())
            fLostName = fDocument->GetUIName().IsEmpty() ? fDocument->GetTitle() : fDocument->GetUIName();
    }
    TZuboScriptProxy::Vacate();
}

void CDocProxyObject::GoneError(CScriptError& error)
{
    // Two reasons for a missing document: an ordinary close gives the base class's error, a lost
    // connection gives the same host error as a method that was waiting when the connection
    // failed.
    if (!ConnectionLost()) {
        TZuboScriptProxy::GoneError(error);
        return;
    }
    error.Clear();
    EditErrorToScriptError(error, LostError());
}

bool CDocProxyObject::ConnectionLost()
{
    // Without a document the answer comes from the name Vacate kept; with one, from the document's
    // present state. A local document that is still open never counts as lost.
    if (IsOrphan())
        return !fLostName.IsEmpty();
    return IsHostDocument() && fDocument->IsDisconnected();
}

CEditError CDocProxyObject::LostError()
{
    // While the document exists its present name is used, the title standing in for an empty UI
    // name; for an orphan the name Vacate kept is used.
    CString name = fLostName;
    if (!IsOrphan())
        name = fDocument->GetUIName().IsEmpty() ? fDocument->GetTitle() : fDocument->GetUIName();
    CString text;
    text.Format("The connection to the host of %s was lost.", name.GetString());
    return CEditError(yeServerError, 0, scoComplete, &text);
}

bool CDocProxyObject::DispatchMethod(long id, tProxyMethodCall& call)
{
    // Close decides for itself: a close that drops the changes is done all the same.
    if (id != FourCharCode("CLOS") && ConnectionLost()) {
        // Ends the wait in place of Resumed, which is not reached on this path. The stored error
        // is fetched and dropped because the lost connection is the answer, and a half-collected
        // text is freed so that a later GetText does not go on with it.
        if (fSuspended) {
            GetEditorApp().GetLastError(TRUE);
            PrepareForResumption();
        }
        fLocalWork = false;
        delete fPartialText;
        fPartialText = nullptr;
        call.pending = false;
        return Complete(call, LostError());
    }
    // Methods other than Close can rely on the connection having been there when they were
    // entered.
    return TZuboScriptProxy::DispatchMethod(id, call);
}

bool CDocProxyObject::ServerOffers(BOOL CServerGlobals::*capability)
{
    // A local document has no connection and so is offered everything; a host document depends on
    // the flag its server reported, picked by the member pointer. Callers answer a false result
    // with error 150.
    CKServerConnection* connection = IsHostDocument() ? fDocument->GetConnection() : nullptr;
    return !connection || connection->GetServerGlobals()->*capability;
}

// ---- properties ----

bool CDocProxyObject::GetProperty(etSymbolType& type, utSymbolValue& value, long id)
{
    // False, for an orphan as for an unknown id, leaves type and value untouched.
    if (IsOrphan())
        return false;
    CTarnvaleDoc* d = fDocument;
    // Null for a local document: its connection name then reads as an empty text and its
    // connection as an uninitialised value.
    CKServerConnection* connection = IsHostDocument() ? d->GetConnection() : nullptr;
    switch (id) {
    case kFullName: {
        CString name = GetIDString();
        // Skips the five characters of "File ", so "File HOST:name" reads as "HOST:name".
        LoadFieldAsProperty(type, value, CString(name.GetString() + 5));
        return true;
    }
    case kLineCount: LoadFieldAsProperty(type, value, d->GetLineCount()); return true;
    case kIsYarlo: LoadFieldAsProperty(type, value, d->fYarloFile ? 1 : 0); return true;
    case kWorkfile: LoadFieldAsProperty(type, value, d->GetWorkfileName()); return true;
    case kRecordLength: LoadFieldAsProperty(type, value, d->GetDocumentWidth()); return true;
    case kReadOnly: LoadFieldAsProperty(type, value, d->IsReadOnly() ? 1 : 0); return true;
    case kOpenScript: LoadFieldAsProperty(type, value, fOpenScript); return true;
    case kCloseScript: LoadFieldAsProperty(type, value, fCloseScript); return true;
    case kSaveScript: LoadFieldAsProperty(type, value, fSaveScript); return true;
    case kAutoindent: LoadFieldAsProperty(type, value, d->fAutoindent ? 1 : 0); return true;
    case kDetabbedColumn: LoadFieldAsProperty(type, value, d->fDisplayDetabbedColumn ? 1 : 0); return true;
    case kTabsToSpaces: LoadFieldAsProperty(type, value, d->fConvertTabsToSpaces ? 1 : 0); return true;
    case kFoundLength: LoadFieldAsProperty(type, value, d->GetLastFoundLength()); return true;
    case kTrailingBlanks: LoadFieldAsProperty(type, value, d->fTrailingBlanksSignificant ? 1 : 0); return true;
    case kOriginalLine: LoadFieldAsProperty(type, value, d->fHostCurrentLine); return true;
    case kTruncated: LoadFieldAsProperty(type, value, d->fPasteLinesTruncated); return true;
    case kCacheMax: LoadFieldAsProperty(type, value, d->GetCacheMaxFullLines()); return true;
    case kConnectionName:
        LoadFieldAsProperty(type, value, connection ? connection->GetConnectionName() : CString());
        return true;
    case kConnection:
        if (connection) {
            CScriptProxyObject* object = connection->GetProxy();
            // The script value that receives the object holds a reference of its own, which is
            // given back when the value is released.
            object->AddReference();
            type = kSymObject;
            value.fObject = object;
        } else {
            type = kSymUninitialised;
            value.fBits = 0;
        }
        return true;
    case kSaveable: LoadFieldAsProperty(type, value, d->fCannotSave ? 0 : 1); return true;
    // The document counts lines and columns from 0, scripts from 1: a match in column 0 reads as
    // 1.
    case kFoundColumn: LoadFieldAsProperty(type, value, d->GetLastFoundColumn() + 1); return true;
    case kFoundLine: LoadFieldAsProperty(type, value, d->GetLastFoundLine() + 1); return true;
    case kSelection:
        type = kSymRecord;
        value.fRecord = ConvertRangeToRecord(d->GetSelection());
        return true;
    case kModified: LoadFieldAsProperty(type, value, d->IsModified() ? 1 : 0); return true;
    case kOnHost: LoadFieldAsProperty(type, value, IsHostDocument() ? 1 : 0); return true;
    case kTitle: LoadFieldAsProperty(type, value, d->GetTitle()); return true;
    case kSearchString: LoadFieldAsProperty(type, value, d->GetLastSearchString()); return true;
    case kFilter: LoadFieldAsProperty(type, value, d->GetFilterString()); return true;
    case kLineTermination: LoadFieldAsProperty(type, value, d->GetLineTermType()); return true;
    case kInvisibles: LoadFieldAsProperty(type, value, d->KShowInvisibles() ? 1 : 0); return true;
    case kIsNew: LoadFieldAsProperty(type, value, d->IsNewFile() ? 1 : 0); return true;
    default: return false;
    }
}

// Accepts a smaller set of ids than GetProperty; the others can be read but not written and give
// false, as an orphan does.
bool CDocProxyObject::SetProperty(etSymbolType type, utSymbolValue value, long id)
{
    if (IsOrphan())
        return false;
    CTarnvaleDoc* d = fDocument;
    // Values land in these locals first and go on to the document only when StorePropertyIntoField
    // accepts their type, so a value of the wrong type changes nothing.
    int flag = 0;
    long number = 0;
    CString text;
    // A flag of the document, set only when the value is one.
    auto storeFlag = [&](BOOL& field) {
        if (!StorePropertyIntoField(type, value, flag))
            return false;
        field = flag;
        return true;
    };
    switch (id) {
    case kOpenScript: return StorePropertyIntoField(type, value, fOpenScript);
    case kCloseScript: return StorePropertyIntoField(type, value, fCloseScript);
    case kSaveScript: return StorePropertyIntoField(type, value, fSaveScript);
    case kAutoindent: return storeFlag(d->fAutoindent);
    case kDetabbedColumn: return storeFlag(d->fDisplayDetabbedColumn);
    case kTabsToSpaces: return storeFlag(d->fConvertTabsToSpaces);
    case kTrailingBlanks: return storeFlag(d->fTrailingBlanksSignificant);
    case kFilter:
        if (!StorePropertyIntoField(type, value, text))
            return false;
        d->SetFilterString(text);
        return true;
    case kLineTermination:
        // Numbers of either kind (script literals are Floats); values other than 0, 1 and 2 change
        // nothing.
        if (!StorePropertyIntoField(type, value, number))
            return false;
        if (number >= 0 && number <= 2)
            d->SetLineTermType(number);
        // A number out of range still counts as accepted: 7 gives true just as 2 does.
        return true;
    case kInvisibles:
        if (!StorePropertyIntoField(type, value, flag))
            return false;
        d->SetKShowInvisibles(flag);
        return true;
    default: return false;
    }
}

// ---- the waiting protocol ----

bool CDocProxyObject::WorkDone()
{
    // A host document that still waits for a search or another reply is not done, even when an
    // earlier request's late reply reported an end meanwhile.
    if (fFinished)
        return IsOrphan() || !IsHostDocument() || (!fDocument->fSearchInProgress && !fDocument->fBusy);
    // A local document does its commands as they are dispatched: once none is left, the work
    // is over even when the command had nothing to report.
    return fLocalWork && !IsOrphan() && !GetEditorApp().CommandsPending();
}

bool CDocProxyObject::StrandedWait()
{
    // Looks for a host wait that nothing can end any more: no reply, edit, paste, print or command
    // is outstanding, yet no end was reported. One sign of activity, or a finished or local wait,
    // clears the mark, so the time-out has to pass without a break before the answer is true.
    if (fFinished || IsOrphan() || !IsHostDocument() || fLocalWork || fDocument->WaitsForHost() || fDocument->fBusy ||
        !fDocument->fLineEditsOut.empty() || fDocument->fActivePasteManager || fDocument->IsPrinting() ||
        GetEditorApp().CommandsPending()) {
        fStrandedSeen = false;
        return false;
    }
    const DWORD now = GetTickCount();
    // The first sighting only starts the clock, since a short gap between two steps of a request
    // looks the same.
    if (!fStrandedSeen) {
        fStrandedSeen = true;
        fStrandedSince = now;
        return false;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
    // gives 0x200, which is 512 milliseconds.
    return now - fStrandedSince >= CTarnvaleDoc::HostReplyTimeout();
}

// Turns the outcome of an edit into the answer of the call: error number 0 gives the result 1 and
// true, anything else fills call.error and gives false. A caller with a better result than 1, such
// as a count or a record, sets it afterwards.
bool CDocProxyObject::Complete(tProxyMethodCall& call, const CEditError& edit)
{
    // fCallError is used again from call to call, so the error of an earlier one is cleared before
    // the conversion.
    fCallError.Clear();
    EditErrorToScriptError(fCallError, edit);
    if (fCallError.fNumber != 0) {
        call.error = fCallError;
        return false;
    }
    call.ReturnInteger(1);
    return true;
}

// False means a first call, and the method goes on to its real work. True means the call was
// waiting: either it still is (call.pending set, ok true) or the wait is over. With edit given,
// the raw outcome goes there and ok is left alone, for callers that judge the error themselves.
// call.pending is not cleared here, so callers clear it first; otherwise a finished wait would
// still look pending.
bool CDocProxyObject::Resumed(tProxyMethodCall& call, bool& ok, CEditError* edit)
{
    if (!fSuspended)
        return false;
    // The idle passes that end a wait for a silent host stand still while a script runs: the
    // wait the script is in ends here after the same time-out (or the Stop button).
    if (!IsOrphan() && IsHostDocument() &&
        (fDocument->GetDocState() == kdsOpenOnRemote || fDocument->GetDocState() == kdsResyncing))
        fDocument->CheckHostWait();
    // A window whose connection is gone gets no reply: its wait, and that of every later
    // method on it, ends at once with the error of a failed host request.
    if (!IsOrphan() && IsHostDocument() && fDocument->IsDisconnected()) {
        // The stored error is fetched and dropped: the lost connection is reported in its place.
        GetEditorApp().GetLastError(TRUE);
        PrepareForResumption();
        fLocalWork = false;
        const CEditError lost = LostError();
        if (edit)
            *edit = lost;
        else
            ok = Complete(call, lost);
        return true;
    }
    // A paste goes on in its paste manager after its command has run, so a Paste call also waits
    // until that manager is gone.
    const bool pasting = !IsOrphan() && fDocument->fActivePasteManager != nullptr;
    if ((!WorkDone() || (fCurrentMethod == FourCharCode("PSTE") && pasting)) && !StrandedWait()) {
        call.pending = true;
        ok = true;
        return true;
    }
    fStrandedSeen = false;
    // Fetched even when a host fault replaces it on the next lines, so that it is not left for a
    // later call to find.
    CEditError last = GetEditorApp().GetLastError(TRUE);
    // A host fault of this window met during the wait is the method's error, before any other.
    if (!IsOrphan() && fDocument->fHostFault.fType != yeNoError)
        last = fDocument->TakeHostFault();
    // Ends the suspended state, so the next method on this object is taken as a first call.
    PrepareForResumption();
    fLocalWork = false;
    if (edit)
        *edit = last;
    else
        ok = Complete(call, last);
    return true;
}

// The common head of the methods that post a command: true means ok is the answer and the method
// returns at once, false means a first call on a living document without an open fault. Only then
// may arguments be checked and a command posted.
bool CDocProxyObject::Answered(tProxyMethodCall& call, bool& ok)
{
    if (IsOrphan()) {
        ok = FailGone(call.error);
        return true;
    }
    // Still set from the previous entry of a waiting call; Resumed sets it again if the wait goes
    // on.
    call.pending = false;
    if (!fSuspended && fDocument->fHostFault.fType != yeNoError) {
        // A host fault of this window that came while no method waited on it: its next method
        // reports it, once.
        ok = Complete(call, fDocument->TakeHostFault());
        return true;
    }
    return Resumed(call, ok);
}

// Answered with the print's own reason for failure added. fSuspended is copied beforehand because
// the end of a wait resets it, and afterwards a finished print could not be told from a fault
// reported to a first call.
bool CDocProxyObject::PrintAnswered(tProxyMethodCall& call, bool& ok)
{
    // A print that stopped short, or whose command was dropped before it ran, ends the wait with
    // its reason, whatever else was reported meanwhile.
    const bool waiting = fSuspended;
    if (!Answered(call, ok)) {
        if (!IsOrphan())
            fDocument->TakePrintFailure();   // a first call: an earlier print's reason is no answer
        return false;
    }
    if (!waiting || call.pending || IsOrphan())
        return true;
    // An empty text means the print gave no reason of its own, and the answer that Answered made
    // stands. Otherwise the reason replaces it, even when that answer was a success.
    CString failure = fDocument->TakePrintFailure();
    if (!failure.IsEmpty())
        ok = Complete(call, CEditError(yeCommandFailed, 0, scoNothing, &failure));
    return true;
}

// Returns 0 for a first call, 1 when ok and the call already hold the whole answer (still waiting,
// nothing found, or an error), and 2 when the search succeeded. On 2 the result is 1 for the time
// being, and the caller may replace it with a replacement count or a find-all record.
int CDocProxyObject::SearchCompletion(tProxyMethodCall& call, bool& ok)
{
    call.pending = false;
    CEditError edit;
    if (!Resumed(call, ok, &edit))
        return 0;
    ok = true;
    if (call.pending)
        return 1;
    // A search that found nothing is no error: its result is 0.
    if (edit.fType == yeSearchFailed) {
        call.ReturnInteger(0);
        return 1;
    }
    ok = Complete(call, edit);
    return ok ? 2 : 1;
}

bool CDocProxyObject::PostAndWait(tProxyMethodCall& call, TEditorCommand* command)
{
    // The order matters. The old error goes first, so that what the wait finds belongs to this
    // command. The suspended state is set up before posting, so that an end reported during the
    // posting meets a wait that already exists.
    GetEditorApp().ClearLastError();
    fLocalWork = !IsHostDocument();
    PrepareForSuspension();
    GetEditorApp().PostCommand(command);
    // True with pending set is not yet a success: the outcome comes out when the method is entered
    // again. The posted command is no longer the caller's to delete.
    call.pending = true;
    return true;
}

void CDocProxyObject::MethodAborted()
{
    TZuboScriptProxy::MethodAborted();
    fLocalWork = false;
    // CollectText takes an existing record as a collection to be continued. Left here, the next
    // GetText would go on with the range of the aborted call and ignore its own arguments.
    delete fPartialText;
    fPartialText = nullptr;
}

// True means refused, with call.error already filled in, so callers return false on it. Ordinary
// read-only documents give error 133.
bool CDocProxyObject::RefuseReadOnly(tProxyMethodCall& call)
{
    if (!fDocument->IsReadOnly())
        return false;
    if (IsHostDocument() && fDocument->IsHoldingLinesTheHostRefused()) {
        // Read-only because the host refused its changes: a host fault, which the script can trap.
        const CString name = fDocument->GetUIName().IsEmpty() ? fDocument->GetTitle() : fDocument->GetUIName();
        CString text;
        text.Format("The host refused the changes to %s: the window keeps them, read-only.", name.GetString());
        // Called for its effect on call.error; the result is known to be a failure.
        Complete(call, CEditError(yeServerError, 0, scoComplete, &text));
        return true;
    }
    call.error.fNumber = 133;
    return true;
}

// ---- argument readers ----

bool CDocProxyObject::ExtractRangeFromArgs(tProxyMethodCall& call, const int* roles, CSelectionDescriptor& range)
{
    if (IsOrphan())
        return FailGone(call.error);
    // Bit n stands for role n, and roles[n] is the argument position it is read from, negative
    // where the method has no such role. The values are StartLine 1, StartColumn 2, EndLine 4,
    // EndColumn 8, Start 16, End 32, Range 64 and Rectangular 128. StartLine with StartColumn and
    // EndColumn gives 1 + 2 + 8 = 11, the case of that number below.
    unsigned long mask = 0;
    for (int role = 0; role < 8; ++role)
        if (roles[role] >= 0 && call.Given(roles[role]))
            mask |= 1UL << role;
    const long lines = fDocument->GetLineCount();
    const long width = fDocument->GetDocumentWidth();
    const auto arg = [&](int role) { return Number(call, roles[role]); };
    // Script lines run from 1 to the line count, so in an empty document no line passes. The error
    // names the argument at fault by its position.
    const auto lineOK = [&](int role) {
        if (arg(role) >= 1 && arg(role) <= lines)
            return true;
        ReportArgError(call.error, 208, roles[role]);
        return false;
    };
    const auto columnOK = [&](int role) {
        if (arg(role) >= 1 && arg(role) <= width)
            return true;
        ReportArgError(call.error, 209, roles[role]);
        return false;
    };
    CSelectionDescriptor made;
    // Rectangular is masked out here: it does not choose the form of the range but is applied to
    // the finished one further down.
    switch (mask & 0x7F) {
    case 1:
        if (!lineOK(0))
            return false;
        made = CSelectionDescriptor(arg(0) - 1, 0, arg(0), 0, 0, -1);
        break;
    case 3:
        if (!lineOK(0) || !columnOK(1))
            return false;
        made = CSelectionDescriptor(arg(0) - 1, arg(1) - 1, arg(0) - 1, arg(1) - 1, 0, -1);
        break;
    case 5: {
        if (!lineOK(0) || !lineOK(2))
            return false;
        const long low = std::min(arg(0), arg(2)), high = std::max(arg(0), arg(2));
        made = CSelectionDescriptor(low - 1, 0, high, 0, 0, -1);
        break;
    }
    case 11:
        if (!lineOK(0) || !columnOK(1) || !columnOK(3))
            return false;
        made = CSelectionDescriptor(arg(0) - 1, arg(1) - 1, arg(0) - 1, arg(3), 0, -1);
        break;
    case 15: {
        TRCAddress start{static_cast<int32_t>(arg(0) - 1), static_cast<int32_t>(arg(1) - 1)};
        TRCAddress end{static_cast<int32_t>(arg(2) - 1), static_cast<int32_t>(arg(3))};
        if (start.line > end.line || (start.line == end.line && start.column > end.column))
            std::swap(start, end);
        if (start.line < 0 || start.line >= lines) {
            ReportArgError(call.error, 208, roles[0]);
            return false;
        }
        if (end.line < 0 || end.line >= lines) {
            ReportArgError(call.error, 208, roles[2]);
            return false;
        }
        if (start.column < 0 || start.column >= width) {
            ReportArgError(call.error, 209, roles[1]);
            return false;
        }
        // The end column may equal the width, being exclusive; a start column may not. With a
        // width of 80, an end of 80 takes in the last column, but a start of 80 lies outside.
        if (end.column < 0 || end.column > width) {
            ReportArgError(call.error, 209, roles[3]);
            return false;
        }
        made = CSelectionDescriptor(start, end, 0, -1);
        break;
    }
    case 16:
    case 48: {
        // Locations are checked against the document: lines within it, columns 1 or more.
        TRCAddress start{}, end{};
        if (!VerifyLocationAsParam(call.Arg(roles[4]), start, call.error, lines))
            return false;
        // Start alone gives an insertion point.
        end = start;
        if (mask & 32) {
            if (!VerifyLocationAsParam(call.Arg(roles[5]), end, call.error, lines))
                return false;
            ++end.column;
        }
        made = CSelectionDescriptor(start, end, 0, -1);
        break;
    }
    case 64:
        if (mask & 128) {
            ReportArgError(call.error, 125, roles[7]);   // a range is never made rectangular
            return false;
        }
        if (!VerifyRangeAsParam(call.Arg(roles[6]), made, call.error, lines))
            return false;
        break;
    default: {
        // No accepted combination: the last argument given, in parameter order, is the one that
        // does not fit with those before it; with none given, the first the method has.
        int blamed = -1;
        // StartLine given together with Range, mask 65, blames Range. Rectangular is not looked at
        // here, so given alone it counts as nothing given, and the second loop picks the first
        // role the method has.
        for (int role = 0; role < 7; ++role)
            if (roles[role] >= 0 && ((mask >> role) & 1))
                blamed = roles[role];
        for (int role = 0; role < 8 && blamed < 0; ++role)
            blamed = roles[role];
        ReportArgError(call.error, 125, blamed);
        return false;
    }
    }
    // The descriptor itself decides whether it can be a rectangle; if not, the call fails with
    // error 128.
    if ((mask & 128) && Flag(call, roles[7])) {
        if (!made.SetRectangular()) {
            call.error.fNumber = 128;
            return false;
        }
    }
    // Written only at the very end, so after a failure the caller's descriptor is as it was.
    range = made;
    return true;
}

bool CDocProxyObject::ExtractLineRangeFromArgs(tProxyMethodCall& call, int first, int second, long& firstLine,
                                              long& lastLine)
{
    // Gives 0-based lines, both included. An absent first line means the top and an absent second
    // the last line: with 100 lines and only a first line of 10, the result is 9 and 99. In an
    // empty document with neither given it is 0 and -1.
    const long lines = fDocument->GetLineCount();
    const auto read = [&](int position, long absent, long& out) {
        if (!call.Given(position)) {
            out = absent;
            return true;
        }
        const long line = Number(call, position);
        if (line < 1 || line > lines) {
            ReportArgError(call.error, 208, position);
            return false;
        }
        out = std::min(line - 1, lines - 1);
        return true;
    };
    return read(first, 0, firstLine) && read(second, lines - 1, lastLine);
}

bool CDocProxyObject::ExtractShiftFromArgs(tProxyMethodCall& call, long& columns, long& firstLine, long& lastLine)
{
    if (!ExtractLineRangeFromArgs(call, 1, 2, firstLine, lastLine))
        return false;
    // -1 tells the shift command that the script named no number of columns. A number given has to
    // lie between 1 and the document's width.
    columns = -1;
    if (call.Given(0)) {
        columns = Number(call, 0);
        if (columns < 1 || columns > fDocument->GetDocumentWidth()) {
            ReportArgError(call.error, 131, 0);
            return false;
        }
    }
    return true;
}

// ---- editing, selection and text ----

bool CDocProxyObject::Paste(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    if (RefuseReadOnly(call))
        return false;
    // Nothing to paste is no error: the call succeeds with the result 0 and no command is posted.
    if (!gClipboardManager || !gClipboardManager->CanPaste()) {
        call.ReturnInteger(0);
        return true;
    }
    return PostAndWait(call, new TEditorPasteCommand(fDocument, fDocument->GetSelection(), nullptr));
}

bool CDocProxyObject::Copy(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    const CSelectionDescriptor selection = fDocument->GetSelection();
    // An insertion point holds nothing to copy, which is error 210 rather than an empty clipboard.
    if (IsEmptySelection(selection)) {
        call.error.fNumber = 210;
        return false;
    }
    return PostAndWait(call, new TEditorCopyCommand(fDocument, selection, nullptr, Flag(call, 1) ? kExpandTabs : kTabsAsStored));
}

bool CDocProxyObject::CopyLocal(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    const CSelectionDescriptor selection = fDocument->GetSelection();
    if (IsEmptySelection(selection)) {
        call.error.fNumber = 210;
        return false;
    }
    return PostAndWait(call, new TEditorCopyLocalCommand(fDocument, selection, nullptr, kTabsAsStored));
}

bool CDocProxyObject::Cut(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    if (RefuseReadOnly(call))
        return false;
    const CSelectionDescriptor selection = fDocument->GetSelection();
    if (IsEmptySelection(selection)) {
        call.error.fNumber = 210;
        return false;
    }
    // Argument 2 asks for the gap to be filled with spaces instead of closed up, argument 1 for
    // tabs to be expanded in the text that is taken.
    return PostAndWait(call, new TEditorCutCommand(fDocument, selection, nullptr, Flag(call, 2) ? kFillWithSpaces : kCloseUp,
                                                   Flag(call, 1) ? kExpandTabs : kTabsAsStored));
}

bool CDocProxyObject::Delete(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    if (RefuseReadOnly(call))
        return false;
    // Without any argument the current selection is deleted. One argument is enough to leave this
    // path: the fill flag alone goes on to the range reading, which finds no range and fails with
    // error 125.
    if (ComputeArgumentMask(call.args, call.argc) == 0)
        return PostAndWait(call, new TEditorDeleteCommand(fDocument, fDocument->GetSelection(), nullptr, kCloseUp));
    CSelectionDescriptor range;
    if (!ExtractRangeFromArgs(call, kRangeRoles, range))
        return false;
    // A delete of whole lines or running text is open to any host; only a rectangle needs the
    // column capability.
    if (IsRectangle(range) && !ServerOffers(&CServerGlobals::fDeleteColumn)) {
        call.error.fNumber = 150;
        return false;
    }
    etDocFillWithSpacesOption fill = kCloseUp;
    if (Flag(call, 8)) {
        // Filling is accepted for rectangles alone; with another range the flag is refused with
        // error 134 instead of being ignored.
        if (!IsRectangle(range)) {
            call.error.fNumber = 134;
            return false;
        }
        fill = kFillWithSpaces;
    }
    return PostAndWait(call, new TEditorDeleteCommand(fDocument, range, nullptr, fill));
}

bool CDocProxyObject::Insert(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    if (RefuseReadOnly(call))
        return false;
    TRCAddress at{};
    if (!call.Given(1)) {
        // Without a location the text goes in at the insertion point; a selection that spans text
        // names no single place, hence error 206.
        const CSelectionDescriptor selection = fDocument->GetSelection();
        if (!(selection.fStart == selection.fEnd)) {
            call.error.fNumber = 206;
            return false;
        }
        at = selection.fStart;
    } else if (!VerifyLocationAsParam(call.Arg(1), at, call.error, fDocument->GetLineCount())) {
        // A location may also name the start of the line after the last (an append).
        if (!(call.error.fNumber == 205 && call.Arg(1).fType == kSymRecord))
            return false;
        CScriptError scratch;
        if (!ConvertRecordToLocation(call.Arg(1).fValue.fRecord, at, scratch) || at.line != fDocument->GetLineCount() ||
            at.column != 0)
            return false;
        // The location is good after all, so the error from the first check must not stay with the
        // call.
        call.error.Clear();
    }
    TEditorInsertCommand* command = nullptr;
    // The text in argument 0 and the file in argument 2 exclude each other.
    if (call.Given(0) && call.Given(2)) {
        call.error.fNumber = 125;
        call.error.fNumericParameter = 2;
        return false;
    }
    if (call.Kind(0) == kSymRecord) {
        const CScriptRecord* list = call.Arg(0).fValue.fRecord;
        // An empty list inserts nothing and succeeds at once, without a command.
        if (list->GetCount() == 0)
            return true;
        CStringList lines;
        if (!StringsOf(list, lines, fDocument->GetTranslator())) {
            call.error.fNumber = 125;
            call.error.fNumericParameter = 2;
            return false;
        }
        command = new TEditorInsertCommand(fDocument, at, lines);
    } else if (call.Kind(0) == kSymString) {
        command = new TEditorInsertCommand(fDocument, at, Translated(call.Arg(0), fDocument->GetTranslator()));
    } else if (call.Given(0)) {
        call.error.fNumber = 125;
        call.error.fNumericParameter = 0;
        return false;
    } else {
        // Inserting a local file is not provided: the call fails (error 118).
        if (call.Kind(2) != kSymString) {
            call.error.fNumber = 125;
            call.error.fNumericParameter = 0;
        }
        return false;
    }
    CEditError refusal;
    // The command is asked before it is posted, so a refusal ends the call without a wait. It has
    // not been handed over yet, which is why it is deleted here.
    if (!command->IsValidCommand(refusal)) {
        delete command;
        EditErrorToScriptError(fCallError, refusal);
        call.error = fCallError;
        return false;
    }
    return PostAndWait(call, command);
}

bool CDocProxyObject::Replace(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    if (RefuseReadOnly(call))
        return false;
    if (!call.Given(0)) {
        call.error.fNumber = 125;
        call.error.fNumericParameter = 1;
        return false;
    }
    // Only an existing line can be replaced. The place after the last line, which Insert accepts,
    // is refused: in a document of 10 lines, 11 gives error 208.
    const long line = Number(call, 0);
    if (line < 1 || line > fDocument->GetLineCount()) {
        ReportArgError(call.error, 208, 0);
        return false;
    }
    // The text goes into the host's character set, as Insert's does.
    TEditorReplaceCommand* command = nullptr;
    if (call.Kind(1) == kSymRecord) {
        CStringList lines;
        if (!StringsOf(call.Arg(1).fValue.fRecord, lines, fDocument->GetTranslator())) {
            call.error.fNumber = 125;
            call.error.fNumericParameter = 1;
            return false;
        }
        command = new TEditorReplaceCommand(fDocument, line - 1, lines);
    } else if (call.Kind(1) == kSymString) {
        command = new TEditorReplaceCommand(fDocument, line - 1, Translated(call.Arg(1), fDocument->GetTranslator()));
    } else {
        call.error.fNumber = 125;
        call.error.fNumericParameter = 1;
        return false;
    }
    return PostAndWait(call, command);
}

bool CDocProxyObject::Select(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    CSelectionDescriptor range;
    if (!ExtractRangeFromArgs(call, kRangeRoles, range))
        return false;
    // Rectangular selections depend on the host's fCopySpecial capability; other selections and
    // local documents pass.
    if (IsRectangle(range) && !ServerOffers(&CServerGlobals::fCopySpecial)) {
        call.error.fNumber = 150;
        return false;
    }
    return PostAndWait(call, new TEditorSetSelectionCommand(fDocument, range));
}

bool CDocProxyObject::SelectAll(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    return PostAndWait(call, new TEditorSelectAllCommand(fDocument));
}

// Gathers the text of a selection or a range, one record item for a line. When a line has not
// arrived from the host, the call is suspended with fPartialText, fTextRange and fNextLine kept,
// and the next entry goes on from there. The arguments and the selection are read just once,
// before the record is made, so a selection that moves during the wait does not change the result.
bool CDocProxyObject::CollectText(tProxyMethodCall& call, bool selected)
{
    if (IsOrphan())
        return FailGone(call.error);
    call.pending = false;
    // A finished wait without a record is the one set up below for a paste, before any collecting
    // began. Its error ends the call; otherwise the collecting starts now, and the 1 that Complete
    // stored is replaced by the record.
    if (fSuspended && fFinished && !fPartialText) {
        CEditError edit;
        bool ignored = false;
        Resumed(call, ignored, &edit);
        if (!Complete(call, edit))
            return false;
    }
    // While a paste is still changing the document its lines are not read; the call comes back
    // when the paste is over.
    if (fDocument->fActivePasteManager) {
        PrepareForSuspension();
        call.pending = true;
        return true;
    }
    if (!fPartialText) {
        if (selected) {
            fTextRange = fDocument->GetSelection();
            // A selection may run backwards, but the loop below counts lines upwards from the
            // start.
            fTextRange.Normalize();
        } else if (!ExtractRangeFromArgs(call, kRangeRoles, fTextRange)) {
            return false;
        }
        // In contrast to Copy, an empty selection is no error here: the result is an empty record.
        if (IsEmptySelection(fTextRange)) {
            call.ReturnRecord(new CScriptRecord);
            return true;
        }
        fPartialText = new CScriptRecord;
        fNextLine = fTextRange.fStart.line;
        // Closes any earlier wait for lines before this one begins, so that the time-out below
        // belongs to this collection.
        fDocument->LinesWaitDone();
    }
    try {
        const long last = fTextRange.fEnd.line;
        // A local file reads at once: a read that failed (the file changed on disk) ends the
        // call with its error.
        if (!IsHostDocument())
            GetEditorApp().ClearLastError();
        fDocument->GetLinesIntoCache(fNextLine, last - fNextLine + 1, 0);
        // The error is looked at with FALSE here and fetched with TRUE in FailLocalRead. It counts
        // only when the next line really cannot be had; a line already in the cache is still used.
        if (!IsHostDocument() && GetEditorApp().GetLastError(FALSE).fType != yeNoError &&
            !fDocument->GetLineReference(fNextLine))
            return FailLocalRead(call);
        while (fNextLine <= last && fNextLine < fDocument->GetLineCount()) {
            const TCoreRorudLine* line = fDocument->GetLineReference(fNextLine);
            if (!line) {
                // A host that answers nothing ends the wait after the reply time-out.
                CEditError lost;
                if (fDocument->LinesWaitTimedOut(fNextLine, &lost)) {
                    // The record is freed before the call fails, or the next GetText would take it
                    // for a collection to continue.
                    delete fPartialText;
                    fPartialText = nullptr;
                    PrepareForResumption();
                    fLocalWork = false;
                    return Complete(call, lost);
                }
                // fNextLine still names the line that was not there, so the next entry tries
                // exactly that one again and repeats none of the lines already collected.
                PrepareForSuspension();
                fLocalWork = false;
                call.pending = true;
                return true;
            }
            // FilterLine cuts the line down to the range, so it gets a copy and the cached line
            // stays whole. The cut comes before the translation because the range's columns refer
            // to the line as the document stores it.
            TCoreRorudLine copy(*line);
            fTextRange.FilterLine(&copy, fNextLine, fDocument, kTabsAsStored);
            TDynString text(copy.GetBytes(), copy.GetLength());
            if (fDocument->GetTranslator())
                text.TranslateFrom(fDocument->GetTranslator());
            fPartialText->Concatenate(new CScriptRecordItem(TDynString(""), text));
            ++fNextLine;
        }
    } catch (...) {
        // Without this the record would outlive the failed call and a later one would continue it.
        delete fPartialText;
        fPartialText = nullptr;
        throw;
    }
    fDocument->LinesWaitDone();
    // The record now belongs to the call. The pointer is cleared so that neither the destructor
    // nor the next call touches it.
    call.ReturnRecord(fPartialText);
    fPartialText = nullptr;
    PrepareForResumption();
    return true;
}

// Ends a collection whose local read failed: drops the partial record, leaves the wait if there
// was one, and reports the application's stored error.
bool CDocProxyObject::FailLocalRead(tProxyMethodCall& call)
{
    delete fPartialText;
    fPartialText = nullptr;
    if (fSuspended)
        PrepareForResumption();
    fLocalWork = false;
    fDocument->LinesWaitDone();
    return Complete(call, GetEditorApp().GetLastError(TRUE));
}

bool CDocProxyObject::GetSelectedText(tProxyMethodCall& call) { return CollectText(call, true); }

bool CDocProxyObject::GetText(tProxyMethodCall& call) { return CollectText(call, false); }

bool CDocProxyObject::InsertColumn(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    if (RefuseReadOnly(call))
        return false;
    const long lines = fDocument->GetLineCount();
    // An empty document has no lines to put a column into; the call succeeds without a command.
    if (lines == 0)
        return true;
    // A column of nothing is refused.
    if (call.Kind(4) != kSymString) {
        ReportArgError(call.error, 125, 4);
        return false;
    }
    const long width = fDocument->GetDocumentWidth();
    long column = 1;
    if (call.Given(2)) {
        if (Number(call, 2) < 1 || Number(call, 2) > width) {
            ReportArgError(call.error, 131, 2);
            return false;
        }
        column = Number(call, 2) - 1;
    }
    long first = 0, last = lines - 1;
    if (!ExtractLineRangeFromArgs(call, 0, 1, first, last))
        return false;
    // -1 stands for no margin. A margin beyond the width counts as none: with a width of 80, an
    // argument of 82 gives 81 and so becomes -1.
    long margin = -1;
    if (call.Given(3)) {
        margin = Number(call, 3) - 1;
        if (margin < 0) {
            ReportArgError(call.error, 131, 3);
            return false;
        }
        if (margin > width)
            margin = -1;
    }
    const CString text = Translated(call.Arg(4), fDocument->GetTranslator());
    // The text must fit between the column and the margin: 5 characters at 0-based column 9 reach
    // to 14, so a margin of 13 gives error 136. Without a margin the document's width takes its
    // place, with error 135.
    if (margin >= 0 && margin < column + text.GetLength()) {
        call.error.fNumber = 136;
        return false;
    }
    if (margin < 0 && width < column + text.GetLength()) {
        call.error.fNumber = 135;
        return false;
    }
    // Asked last, so a wrong argument is reported as such even on a host that lacks the
    // capability.
    if (!ServerOffers(&CServerGlobals::fInsertColumn)) {
        call.error.fNumber = 150;
        return false;
    }
    return PostAndWait(call, new TEditorInsertColumnCommand(fDocument, first, last, margin, column, text));
}

bool CDocProxyObject::Shift(tProxyMethodCall& call, etDocShiftLineOption direction)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    if (RefuseReadOnly(call))
        return false;
    long columns = -1, first = 0, last = 0;
    if (!ExtractShiftFromArgs(call, columns, first, last))
        return false;
    if (!ServerOffers(&CServerGlobals::fShiftColumn)) {
        call.error.fNumber = 150;
        return false;
    }
    // columns is still -1 when the script gave no number; the command then decides how far to
    // shift.
    return PostAndWait(call, new TEditorShiftColumnCommand(fDocument, first, last, columns, direction));
}

bool CDocProxyObject::ShiftLeft(tProxyMethodCall& call) { return Shift(call, kShiftLeft); }

bool CDocProxyObject::ShiftRight(tProxyMethodCall& call) { return Shift(call, kShiftRight); }

bool CDocProxyObject::EntabOrDetab(tProxyMethodCall& call, bool entab)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    if (RefuseReadOnly(call))
        return false;
    long first = 0, last = 0;
    if (!ExtractLineRangeFromArgs(call, 0, 1, first, last))
        return false;
    // The two directions are separate capabilities of the host, so one can be refused while the
    // other works.
    if (!ServerOffers(entab ? &CServerGlobals::fEntab : &CServerGlobals::fDetab)) {
        call.error.fNumber = 150;
        return false;
    }
    const CSelectionDescriptor range(first, 0, last + 1, 0, 0, -1);
    if (entab)
        return PostAndWait(call, new TEditorEntabCommand(fDocument, range));
    return PostAndWait(call, new TEditorDetabCommand(fDocument, range));
}

bool CDocProxyObject::Entab(tProxyMethodCall& call) { return EntabOrDetab(call, true); }

bool CDocProxyObject::Detab(tProxyMethodCall& call) { return EntabOrDetab(call, false); }

// Serves both Tabs and Guides, which take the same arguments: 0 sets a stop, 1 sets one at regular
// distances, 2 clears one and 3 clears them all. The flag guides only chooses the command that is
// posted.
bool CDocProxyObject::ManageStops(tProxyMethodCall& call, bool guides)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    int given = 0;
    for (int i = 0; i < 4; ++i)
        given += call.Given(i) ? 1 : 0;
    if (given != 1) {
        // Exactly one setting: with none the first is named, with more the second given.
        int blamed = 0;
        // With arguments 0 and 2 given, the count reaches 2 at position 2, which is the one
        // blamed.
        for (int i = 0, seen = 0; i < 4; ++i)
            if (call.Given(i) && ++seen == 2) {
                blamed = i;
                break;
            }
        ReportArgError(call.error, 125, blamed);
        return false;
    }
    const long width = fDocument->GetDocumentWidth();
    long column = 0;
    etTabCommand operation = kTabClearAll;
    // Exactly one argument is given by now, so at most one pass gets beyond the test. If it is
    // argument 3, none does, and the operation stays at clearing everything.
    for (int i = 0; i < 3; ++i) {
        if (!call.Given(i))
            continue;
        const long value = Number(call, i);
        if (value < 1 || value > width) {
            ReportArgError(call.error, 131, i);
            return false;
        }
        // Columns to set or clear become 0-based, so 9 turns into 8; the regular distance is a
        // width, not a position, and stays as given.
        column = i == 1 ? value : value - 1;
        operation = i == 0 ? kTabSet : i == 1 ? kTabEvery : kTabClear;
    }
    // Clearing everything takes the value 1; with another value the call succeeds and changes
    // nothing.
    if (call.Given(3) && Number(call, 3) != 1)
        return true;
    if (guides)
        return PostAndWait(call, new TEditorManageGuidesCommand(fDocument, column, 0, operation));
    return PostAndWait(call, new TEditorManageTabCommand(fDocument, column, 0, operation));
}

bool CDocProxyObject::Tabs(tProxyMethodCall& call) { return ManageStops(call, false); }

bool CDocProxyObject::Guides(tProxyMethodCall& call) { return ManageStops(call, true); }

bool CDocProxyObject::SetDocWidth(tProxyMethodCall& call)
{
    if (bool ok = false; Answered(call, ok))
        return ok;
    // Without a width there is nothing to change, and the call succeeds without a command.
    if (!call.Given(0))
        return true;
    const long width = Number(call, 0);
    if (width < 1 || width > fDocument->GetMaximumDocumentWidth()) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    return PostAndWait(call, new TEditorSetDocWidthCommand(width, fDocument));
}

// ---- search, file and print ----

bool CDocProxyObject::ReadColumnLimit(tProxyMethodCall& call, int i, long offset, long& value,
                                      TEditorSearchCommand* command)
{
    // An absent limit leaves value at the caller's default and the command without a column limit.
    if (!call.Given(i))
        return true;
    command->fColumnsLimited = 1;
    // The offset makes a left limit 0-based and leaves a right one as it is: 5 with offset 1 gives
    // 4, 20 with offset 0 gives 20. A left limit of 0 gives -1 and is refused with error 131.
    value = Number(call, i) - offset;
    if (value >= 0)
        return true;
    ReportArgError(call.error, 131, i);
    return false;
}

bool CDocProxyObject::Find(tProxyMethodCall& call)
{
    if (IsOrphan())
        return FailGone(call.error);
    if (bool ok = false; const int answer = SearchCompletion(call, ok)) {
        // A replacing search answers with the number of replacements instead of the plain 1. The
        // flag comes from the call that posted the search, as the command itself is out of reach
        // by now.
        if (answer == 2 && fFindReplaces)
            call.ReturnInteger(fDocument->fReplaceCount);
        return ok;
    }
    const unsigned long mask = ComputeArgumentMask(call.args, call.argc);
    // Held by a unique_ptr so that the many refusals below free it; it is released only when it is
    // posted.
    auto command = std::make_unique<TEditorSearchCommand>(fDocument);
    const CSelectionDescriptor selection = fDocument->GetSelection();
    const auto refuse = [this, &call](long number, int position) {
        ReportArgError(call.error, number, position);
        return false;
    };
    if (call.Given(0)) {
        if (mask != 1) {
            int other = 1;
            // Ends without a bound check, because a mask other than 1 with argument 0 given means
            // that another argument is there too. The first of them is blamed.
            while (!call.Given(other))
                ++other;
            return refuse(125, other);
        }
        // The search record's own items: String, Pattern or Regexp, and the options by name.
        const CScriptRecord* search = call.Arg(0).fValue.fRecord;
        const auto item = [search](const char* name) { return search->GetAt(name); };
        int texts = 0;
        // Exactly one of the three items must be there. The first letter of its name decides the
        // kind of search: P for a pattern, R for a regular expression, and plain text otherwise.
        for (const char* name : {"String", "Pattern", "Regexp"})
            if (const CScriptRecordItem* found = item(name)) {
                if (found->fType != kSymString)
                    return refuse(125, 0);
                ++texts;
                command->fSearchText = CString(found->fValue.fString->StringRef(), found->fValue.fString->GetLength());
                command->fMatchPattern = name[0] == 'P';
                command->fRegularExpression = name[0] == 'R';
            }
        if (texts != 1)
            return refuse(125, 0);
        // Script numbers can be integers or floats, so either kind turns an option on when it is
        // not 0. An item of another type counts as off.
        const auto option = [&item](const char* name) {
            const CScriptRecordItem* found = item(name);
            return found && ((found->fType == kSymInteger && found->fValue.fInteger != 0) ||
                             (found->fType == kSymFloat && found->fValue.fFloat != 0));
        };
        command->fIgnoreCase = option("IgnoreCase");
        command->fSmart = option("Smart");
        command->fReverse = option("Backwards");
        if (option("StartAtTop") || option("EntireFile")) {
            command->fFirstLine = command->fReverse ? fDocument->GetLineCount() - 1 : 0;
            command->fLastLine = command->fReverse ? 0 : -1;
            if (command->fReverse)
                command->fStartColumn = fDocument->GetDocumentWidth() - 1;
        } else {
            // Starts beyond the selection in the direction of the search, so that the text just
            // found, which is normally still selected, is not found again.
            const TRCAddress from = command->fReverse ? selection.fStart : selection.fEnd;
            command->fFirstLine = from.line;
            command->fStartColumn = from.column;
            command->fLastLine = command->fReverse ? 0 : -1;
        }
    } else {
        // Arguments 1, 2 and 3 bring plain text, a pattern and a regular expression; plain text
        // cannot be combined with either of the others.
        if (call.Given(1))
            command->fSearchText = Text(call.Arg(1));
        if (call.Given(2)) {
            if (call.Given(1))
                return refuse(125, 2);
            command->fSearchText = Text(call.Arg(2));
            command->fMatchPattern = 1;
        }
        if (call.Given(3)) {
            if (call.Given(1))
                return refuse(125, 3);
            command->fSearchText = Text(call.Arg(3));
            command->fRegularExpression = 1;
        }
        // Searching the selection (6) and the entire file (7) exclude each other.
        if (call.Given(6) && call.Given(7))
            return refuse(125, 7);
        // -1 means no limit. Limits of 5 and 20 arrive as 4 and 20; a right limit smaller than the
        // left is refused.
        long left = -1, right = -1;
        if (!ReadColumnLimit(call, 9, 1, left, command.get()) || !ReadColumnLimit(call, 10, 0, right, command.get()))
            return false;
        if (right >= 0 && right < left)
            return refuse(125, 10);
        command->fFirstColumn = static_cast<int32_t>(left);
        command->fLastColumn = static_cast<int32_t>(right);
        // With a replacement text in argument 13 the search runs forwards, and the backwards flag
        // is disregarded.
        const bool backwards = Flag(call, 4) && !call.Given(13);
        command->fReverse = backwards;
        // Keeps the last line at 0 in an empty document, where the subtraction would give -1.
        const long lastLine = std::max(0L, fDocument->GetLineCount() - 1);
        if (Flag(call, 7)) {
            if (backwards) {
                command->fFirstLine = static_cast<int32_t>(lastLine);
                command->fLastLine = 0;
                command->fStartColumn = static_cast<int32_t>(fDocument->GetDocumentWidth() - 1);
            } else {
                command->fFirstLine = 0;
                command->fLastLine = static_cast<int32_t>(lastLine);
            }
        } else if (Flag(call, 6)) {
            CSelectionDescriptor area = selection;
            if (IsEmptySelection(area)) {
                call.error.fNumber = 210;
                return false;
            }
            area.Normalize();
            command->fSelectionOnly = 1;
            // After Normalize the start comes first, so a backwards search simply takes the two
            // ends the other way round.
            const TRCAddress from = backwards ? area.fEnd : area.fStart;
            const TRCAddress to = backwards ? area.fStart : area.fEnd;
            command->fFirstLine = from.line;
            command->fStartColumn = from.column;
            command->fLastLine = to.line;
            command->fEndColumn = to.column;
            // A rectangle is searched as a column limit: its bounds replace the columns of the two
            // ends, and the command is marked as limited just as if the script had given arguments
            // 9 and 10.
            if (IsRectangle(area)) {
                command->fFirstColumn = area.fLeftBound;
                command->fLastColumn = area.fRightBound;
                command->fStartColumn = area.fLeftBound;
                command->fEndColumn = area.fRightBound;
                command->fColumnsLimited = 1;
            }
        } else {
            // A start line from the script wins; otherwise the search begins at the edge of the
            // selection that lies in its direction. A forward search without argument 12 keeps the
            // last line the command was made with.
            command->fFirstLine = call.Given(11) ? static_cast<int32_t>(Number(call, 11) - 1)
                                                 : (backwards ? selection.fStart.line : selection.fEnd.line);
            command->fLastLine = call.Given(12) ? static_cast<int32_t>(Number(call, 12) - 1) : (backwards ? 0 : command->fLastLine);
            if (call.Given(11) && !backwards) {
                // The selection's column says nothing about a line the script chose, so the search
                // starts at the left limit, or at column 0 when left is -1.
                command->fStartColumn = static_cast<int32_t>(std::max(0L, left));
                command->fColumnsLimited |= left >= 0 || right > 0;
            } else if (call.Given(12) && backwards) {
                command->fStartColumn = static_cast<int32_t>(right < 0 ? 8172 : right);
                command->fColumnsLimited |= left >= 0 || right > 0;
            } else {
                command->fStartColumn = backwards ? selection.fStart.column : selection.fEnd.column;
            }
        }
        command->fIgnoreCase = Flag(call, 5);
        command->fSmart = Flag(call, 8);
        if (call.Given(13))
            command->SetReplaceMode(Text(call.Arg(13)));
        // A left limit of column 1 arrives as 0 and shuts nothing out, so on its own it does not
        // require the host's column search.
        if ((left > 0 || right > 0) && !ServerOffers(&CServerGlobals::fColumnSearch)) {
            call.error.fNumber = 150;
            return false;
        }
    }
    // Noted before the command is given away, for the entry that ends the wait.
    fFindReplaces = command->fReplaceMode != 0;
    CEditError refusal;
    if (!command->IsValidCommand(refusal)) {
        EditErrorToScriptError(fCallError, refusal);
        // A refusal that translates into no script error is treated as a search without a match:
        // the result is 0 and the call succeeds.
        if (fCallError.fNumber == 0) {
            call.ReturnInteger(0);
            return true;
        }
        call.error = fCallError;
        return false;
    }
    command->MarkPosted();
    return PostAndWait(call, command.release());
}

bool CDocProxyObject::FindAll(tProxyMethodCall& call)
{
    if (IsOrphan())
        return FailGone(call.error);
    if (bool ok = false; const int answer = SearchCompletion(call, ok)) {
        if (answer == 2) {
            // Taking the result passes the record from the document to the call. Without a record
            // the answer is 0.
            if (CScriptRecord* result = fDocument->TakeFindAllResult())
                call.ReturnRecord(result);
            else
                call.ReturnInteger(0);
        }
        return ok;
    }
    CKServerConnection* connection = IsHostDocument() ? fDocument->GetConnection() : nullptr;
    // Asked before the arguments are read: a host that does not allow find-all gives error 156
    // whatever was passed.
    if (connection && !connection->GetServerGlobals()->fListIncludeAllowed) {
        call.error.fNumber = 156;
        return false;
    }
    auto command = std::make_unique<TEditorFindAllCommand>(fDocument);
    const auto refuse = [this, &call](long number, int position) {
        ReportArgError(call.error, number, position);
        return false;
    };
    if (call.Given(0))
        command->fSearchText = Text(call.Arg(0));
    if (call.Given(1)) {
        if (call.Given(0))
            return refuse(125, 1);
        command->fSearchText = Text(call.Arg(1));
        command->fMatchPattern = 1;
    }
    if (call.Given(2)) {
        if (call.Given(0))
            return refuse(125, 2);
        command->fSearchText = Text(call.Arg(2));
        command->fRegularExpression = 1;
    }
    // The left limit defaults to 0 here and not to -1 as in Find, so a right limit of 0 or more
    // can be compared with it directly.
    long left = 0, right = -1;
    if (!ReadColumnLimit(call, 5, 1, left, command.get()) || !ReadColumnLimit(call, 6, 0, right, command.get()))
        return false;
    if (right >= 0 && right < left) {
        ReportArgError(call.error, 125, 6);
        return false;
    }
    command->fFirstColumn = static_cast<int32_t>(left);
    command->fLastColumn = static_cast<int32_t>(right);
    if (call.Given(9)) {
        const long mode = Number(call, 9);
        if (mode < 0 || mode > 3) {
            ReportArgError(call.error, 157, 9);
            return false;
        }
        command->SetFindAllOption(static_cast<int>(mode));
    }
    const long lines = fDocument->GetLineCount();
    // Argument 7 is the first line and 8 the last; 12 becomes 11, and a number above the line
    // count gives error 208. A first line that is absent, 0 or negative means the top. The command
    // keeps its own last line unless argument 8 is given.
    for (int i = 7; i <= 8; ++i) {
        long line = 0;
        if (call.Given(i) && Number(call, i) > 0) {
            if (Number(call, i) > lines) {
                ReportArgError(call.error, 208, i);
                return false;
            }
            line = Number(call, i) - 1;
        }
        if (i == 7)
            command->fFirstLine = static_cast<int32_t>(line);
        else if (call.Given(8))
            command->fLastLine = static_cast<int32_t>(line);
    }
    command->fIgnoreCase = Flag(call, 3);
    command->fSmart = Flag(call, 4);
    if ((left >= 1 || right >= 1) && !ServerOffers(&CServerGlobals::fColumnSearch)) {
        call.error.fNumber = 150;
        return false;
    }
    // The flag outlives the Find call that set it, so it is reset for this search, which replaces
    // nothing.
    fFindReplaces = false;
    CEditError refusal;
    if (!command->IsValidCommand(refusal)) {
        EditErrorToScriptError(fCallError, refusal);
        if (fCallError.fNumber == 0) {
            call.ReturnInteger(0);
            return true;
        }
        call.error = fCallError;
        return false;
    }
    return PostAndWait(call, command.release());
}

// Argument 0 drops the changes, argument 1 is passed on to DoFileClose. Closing runs directly and
// not as a posted command, and it can destroy the document at once, so IsOrphan is asked again
// after each point where that may have happened.
bool CDocProxyObject::Close(tProxyMethodCall& call)
{
    // A window whose connection was lost (before the close, or while it waited): a close that
    // drops the changes is done, the window goes; any other could not save them on the host.
    if (ConnectionLost()) {
        if (fSuspended) {
            GetEditorApp().GetLastError(TRUE);
            PrepareForResumption();
        }
        fLocalWork = false;
        call.pending = false;
        if (!Flag(call, 0))
            return Complete(call, LostError());
        // The document may have gone with its connection already; dropping the changes then needs
        // no further work, and the close still counts as done.
        if (!IsOrphan())
            fDocument->DoFileClose(1, 0);
        call.ReturnInteger(1);
        return true;
    }
    // A host close ends with the document gone: that is its completion.
    if (fSuspended && IsOrphan()) {
        // Must come before Answered, which would report the vanished document as an error although
        // its going is exactly what the script asked for.
        const CEditError last = GetEditorApp().GetLastError(TRUE);
        PrepareForResumption();
        return Complete(call, last);
    }
    if (bool ok = false; Answered(call, ok))
        return ok;
    // A close cannot start while a paste transfer runs into the document: the call says so
    // instead of reporting a close that did not happen.
    if (fDocument->fActivePasteManager) {
        call.error.fNumber = 215;
        call.error.fStringParameter = GetIDString();
        return false;
    }
    GetEditorApp().ClearLastError();
    // Kept in a local because DoFileClose may take the document away, and the question could not
    // be put to it afterwards.
    const bool host = IsHostDocument();
    // A host document's changes are saved before it closes, as a local document's are: a new
    // file has no name to save under, so it keeps them and the call says so.
    if (host && !Flag(call, 0) && fDocument->IsModified() && fDocument->IsNewFile()) {
        call.error.fNumber = 207;
        return false;
    }
    // Suspended before the close starts, so that an end reported during it is not lost; if no wait
    // turns out to be needed, this is undone below.
    PrepareForSuspension();
    const int closed = fDocument->DoFileClose(Flag(call, 0) ? 1 : 0, Flag(call, 1) ? 1 : 0);
    // A host close that has not finished leaves the call waiting. It is over when the document is
    // gone or an error is reported.
    if (host && !closed && !IsOrphan()) {
        call.pending = true;
        return true;
    }
    PrepareForResumption();
    const CEditError last = GetEditorApp().GetLastError(TRUE);
    if (!closed && !IsOrphan() && last.fType == yeNoError) {
        // A local document that kept its unsaved changes (a new one needs a name first).
        call.error.fNumber = 207;
        return false;
    }
    return Complete(call, last);
}

// Does not use Answered, because the end of a wait needs a further look at what the host really
// saved. The orphan and host-fault checks that Answered would make are therefore written out here.
bool CDocProxyObject::Save(tProxyMethodCall& call)
{
    call.pending = false;
    if (IsOrphan())
        return FailGone(call.error);
    if (bool ok = false; Resumed(call, ok)) {
        // The wait ended without the host taking every change: the window still holds changes
        // (a live file's stay marked after a save), or lines the host refused.
        if (ok && !call.pending && !IsOrphan() && IsHostDocument() &&
            ((!fDocument->IsLive() && fDocument->IsModified()) || fDocument->fKeepingRefusedLines ||
             fDocument->IsHoldingLinesTheHostRefused())) {
            const CString name = fDocument->GetUIName().IsEmpty() ? fDocument->GetTitle() : fDocument->GetUIName();
            CString text;
            text.Format("The host did not save every change to %s; the window keeps them.", name.GetString());
            return Complete(call, CEditError(yeServerError, 0, scoComplete, &text));
        }
        return ok;
    }
    // A host fault of the window since its last method (a refused or spoiled edit): the save
    // would not save what the window shows.
    if (fDocument->fHostFault.fType != yeNoError)
        return Complete(call, fDocument->TakeHostFault());
    if (IsHostDocument() && fDocument->GetDocState() == kdsResyncing) {
        // The window reads its lines again from the host (after a change the host refused, or an
        // answer it could not read): the save goes out once it has them. A host that does not
        // answer ends that wait after the reply time-out.
        fDocument->CheckHostWait();
        // Pending without PrepareForSuspension: the next entry counts as a first call again and
        // runs through these checks anew, until the document has left the resyncing state and the
        // save itself can start.
        call.pending = true;
        return true;
    }
    // Without changes there is nothing to write; the call succeeds at once, even for a new file
    // without a name.
    if (!fDocument->IsModified())
        return true;
    if (fDocument->IsNewFile()) {
        call.error.fNumber = 207;
        return false;
    }
    // A window kept read-only with lines the host refused cannot be saved on the host.
    if (IsHostDocument() && fDocument->IsHoldingLinesTheHostRefused() && RefuseReadOnly(call))
        return false;
    GetEditorApp().ClearLastError();
    if (IsHostDocument()) {
        // FileSave is called directly instead of through PostAndWait, so the wait is set up by
        // hand, and before the save starts.
        fLocalWork = false;
        PrepareForSuspension();
        fDocument->FileSave();
        call.pending = true;
        return true;
    }
    fDocument->FileSave();
    // A local save is over when FileSave returns, so the stored error is already its outcome and
    // no wait is needed.
    return Complete(call, GetEditorApp().GetLastError(TRUE));
}

bool CDocProxyObject::SaveAs(tProxyMethodCall& call)
{
    call.pending = false;
    if (IsOrphan())
        return FailGone(call.error);
    if (bool ok = false; Resumed(call, ok))
        return ok;
    if (fDocument->fHostFault.fType != yeNoError)
        return Complete(call, fDocument->TakeHostFault());
    if (call.Kind(0) != kSymString) {
        call.error.fNumber = 207;
        return false;
    }
    const CString name = Text(call.Arg(0));
    GetEditorApp().ClearLastError();
    if (IsHostDocument()) {
        fLocalWork = false;
        PrepareForSuspension();
        // Argument 1, which allows overwriting, adds 1 to the option bits. The test for an
        // existing file further down looks at the local disk and so does not apply to a host name.
        fDocument->DoFileSaveAs(4 | (Flag(call, 1) ? 1 : 0), name);
        call.pending = true;
        return true;
    }
    // An existing file is overwritten only when asked to.
    struct stat info {};
    // Saving under the document's own name is no overwriting of another file, so it passes without
    // the flag.
    if (!Flag(call, 1) && ::stat(name.GetString(), &info) == 0 && name != fDocument->GetActualFilename()) {
        call.error.fNumber = 216;
        call.error.fStringParameter = name;
        return false;
    }
    // ForceOverwrite also lets the save replace a file another program changed since it was read.
    if (auto* local = dynamic_cast<CWKLocalDoc*>(fDocument))
        local->SaveLocalFile(name, Flag(call, 1) ? 1 : 0);
    return Complete(call, GetEditorApp().GetLastError(TRUE));
}

// Done at once, with no command and no wait. As it does not go through Answered, a host fault that
// is still to be reported stays for the next method that does.
bool CDocProxyObject::Activate(tProxyMethodCall& call)
{
    if (IsOrphan())
        return FailGone(call.error);
    call.pending = false;
    fDocument->Activate();
    return true;
}

bool CDocProxyObject::PrintOnLocal(tProxyMethodCall& call)
{
    // The print goes on in steps after its command has run: the script waits until it has ended
    // (or could not start), whatever else the document reported meanwhile.
    if (fSuspended && !IsOrphan() && (fDocument->IsPrinting() || GetEditorApp().CommandsPending())) {
        call.pending = true;
        return true;
    }
    if (bool ok = false; PrintAnswered(call, ok))
        return ok;
    long first = 0, last = 0;
    if (!ExtractLineRangeFromArgs(call, 0, 1, first, last))
        return false;
    // The default printer, taken without asking the user anything.
    CPrintDialog dialog(FALSE, PD_ALLPAGES | PD_NOSELECTION | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE);
    // GetDefaults fills in the default printer without showing the dialog. The device context then
    // belongs to the unique_ptr, and a null one, whether from missing defaults or a failed detach,
    // ends in error 223.
    std::unique_ptr<CPrinterDC> dc = dialog.GetDefaults() ? dialog.DetachPrinterDC() : nullptr;
    if (!dc) {
        call.error.fNumber = 223;
        return false;
    }
    // The device context moves into the command, because the printing goes on long after this
    // method has returned.
    return PostAndWait(call, new TEditorPrintLocalCommand(fDocument, first, last, std::move(dc), nullptr));
}

bool CDocProxyObject::PrintOnHost(tProxyMethodCall& call)
{
    if (bool ok = false; PrintAnswered(call, ok))
        return ok;
    // Comes after PrintAnswered, which has already dealt with an orphan; IsHostDocument could not
    // be asked of one.
    if (!IsHostDocument()) {
        call.error.fNumber = 222;
        return false;
    }
    long first = 0, last = 0;
    if (!ExtractLineRangeFromArgs(call, 0, 1, first, last))
        return false;
    CString device;
    // An absent device leaves the name empty and the choice to the command; an argument that is
    // not a string is refused with error 142.
    if (call.Kind(2) == kSymString)
        device = Text(call.Arg(2));
    else if (call.Given(2)) {
        ReportArgError(call.error, 142, 2);
        return false;
    }
    return PostAndWait(call, new TEditorPrintOnHostCommand(fDocument, device, first, last, Flag(call, 3) ? 1 : 0,
                                                           Flag(call, 4) ? 1 : 0));
}
