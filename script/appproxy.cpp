/*
 * Gives scripts access to the running editor: properties read and write fields of the CEditorApp,
 * and kMethodTable ties each method id to its handler. A handler checks its arguments, leaves a
 * result or an error in the tProxyMethodCall and returns whether it succeeded; with call.pending
 * set, the call is to be made again later. OpenDoc and NewDoc share one open state: they mark an
 * open as pending, FinishPendingOpen records how it ended, and CollectPendingOpen passes that on
 * and clears it. OpenConnection and LoadScript wait through fSuspended and fFinished instead.
 * MethodAborted and ScriptStarting clear the open state, so a result cannot reach a later call.
 */
#include "script/appproxy.h"

#include "documents/dociter.h"
#include "documents/editorapp.h"
#include "resources/version.h"
#include "documents/commands.h"
#include "documents/tarnedoc.h"
#include "documents/tarnldoc.h"
#include "foundation/datetime.h"
#include "host/connlist.h"
#include "host/conntmpl.h"
#include "host/ksvrconn.h"
#include "platform/ui/winmsg.h"
#include "script/connproxy.h"
#include "script/conntmplproxy.h"
#include "script/datetimeproxy.h"
#include "script/iterproxy.h"
#include "script/scriptmgr.h"
#include "script/scriptrecord.h"

#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace {

// The code OCON is both a property id here and a method id in kMethodTable. The two do not
// collide, because GetProperty switches on property ids only and the methods have their own table.
constexpr long kReleaseOnClose = FourCharCode("relc"), kCaretOutside = FourCharCode("coot"),
               kOverwrite = FourCharCode("ovwr"), kAutoPost = FourCharCode("apst"),
               kCheckTimestamps = FourCharCode("ccts"), kAutoPush = FourCharCode("apsh"),
               kRulerBar = FourCharCode("urlb"), kLiveScrolling = FourCharCode("livs"),
               kMPEServer = FourCharCode("mpes"), kOpenConnections = FourCharCode("OCON"),
               kFiles = FourCharCode("docs"), kActiveFile = FourCharCode("afil"), kCommandLine = FourCharCode("cmdl"),
               kShowSCP = FourCharCode("sscp"), kLocalCWD = FourCharCode("lcwd"), kVersion = FourCharCode("vers"),
               kParameters = FourCharCode("pars");

// The integer constants of the Application object.
struct tConstant {
    long id;
    long value;
};
// Ids are unique but values are not: Lspl, Tund, Sfil and LTun are all 0. A value therefore has a
// meaning only within its group, and the table can be searched by id but not by value.
constexpr tConstant kConstants[] = {
    {FourCharCode("Lspl"), 0}, {FourCharCode("Lfor"), 1}, {FourCharCode("Lcob"), 2}, {FourCharCode("Lorp"), 3},
    {FourCharCode("Lcbx"), 4}, {FourCharCode("Ljob"), 5}, {FourCharCode("Lrpg"), 6}, {FourCharCode("Ltxt"), 7},
    {FourCharCode("Lpas"), 8}, {FourCharCode("Ldat"), 9}, {FourCharCode("Lc  "), 10}, {FourCharCode("Lc++"), 11},
    {FourCharCode("Lpow"), 12}, {FourCharCode("Lpax"), 13}, {FourCharCode("Lcbf"), 14},
    {FourCharCode("Tund"), 0}, {FourCharCode("Tint"), 1}, {FourCharCode("Tflt"), 2}, {FourCharCode("Tstr"), 3},
    {FourCharCode("Trec"), 6}, {FourCharCode("Tobj"), 10},
    {FourCharCode("Sfil"), 0}, {FourCharCode("Sinc"), 1}, {FourCharCode("Suse"), 2}, {FourCharCode("Scpy"), 3},
    {FourCharCode("LTun"), 0}, {FourCharCode("LTdo"), 1}, {FourCharCode("LTma"), 2},
};

// Looks in the table first, then works the error numbers out from the characters of the id. When
// it returns false, value is untouched.
bool ConstantValue(long id, long& value)
{
    for (const tConstant& c : kConstants)
        if (c.id == id) {
            value = c.value;
            return true;
        }
    // E200 .. E223: the recoverable error numbers.
    if (((id >> 24) & 0xFF) == 'E' && ((id >> 16) & 0xFF) == '2') {
        // The two low bytes are the last two digits. For E217, tens is 1 and ones is 7, so 17
        // passes the limit of 23 and the value is 217.
        const int tens = static_cast<int>((id >> 8) & 0xFF) - '0';
        const int ones = static_cast<int>(id & 0xFF) - '0';
        // The digits are checked one by one as well as together, so a character that is not a
        // digit cannot slip through by making a sum in range. E224 gives 24 and is refused.
        if (tens >= 0 && tens <= 2 && ones >= 0 && ones <= 9 && tens * 10 + ones <= 23) {
            value = 200 + tens * 10 + ones;
            return true;
        }
    }
    return false;
}

// An argument that is not a string, or has no string object, gives an empty text. Callers that
// must tell a missing argument from an empty one have to ask Kind or Given first.
CString Text(const stScriptMethodArg& argument)
{
    return argument.fType == kSymString && argument.fValue.fString
               ? CString(argument.fValue.fString->StringRef(), argument.fValue.fString->GetLength())
               : CString();
}

// A boolean parameter: true only when given and nonzero (the set-up made it an Integer).
bool Flag(const tProxyMethodCall& call, int i)
{
    return call.Kind(i) == kSymInteger && call.Arg(i).fValue.fInteger != 0;
}

// The object of an argument when it is a valid object of that class.
CZuboScriptProxyObject* ObjectOfClass(const stScriptMethodArg& argument, const char (&code)[5])
{
    if (argument.fType != kSymObject || !argument.fValue.fObject)
        return nullptr;
    auto* object = dynamic_cast<CZuboScriptProxyObject*>(argument.fValue.fObject);
    return object && object->ClassID() == FourCharCode(code) ? object : nullptr;
}

} // namespace

// Each row pairs the id of a method with the member that carries it out. The row with a zero id
// and a null member closes the table and has to stay last.
const CAppProxyObject::Row CAppProxyObject::kMethodTable[] = {
    {FourCharCode("ODOC"), &CAppProxyObject::OpenDoc},
    {FourCharCode("OCON"), &CAppProxyObject::OpenConnection},
    {FourCharCode("NDOC"), &CAppProxyObject::NewDoc},
    {FourCharCode("UNDO"), &CAppProxyObject::Undo},
    {FourCharCode("REDO"), &CAppProxyObject::Redo},
    {FourCharCode("QUIT"), &CAppProxyObject::Quit},
    {FourCharCode("FOOF"), &CAppProxyObject::FindOpenFile},
    {FourCharCode("DATI"), &CAppProxyObject::DateTime},
    {FourCharCode("LDS "), &CAppProxyObject::LoadScript},
    {FourCharCode("UNLS"), &CAppProxyObject::UnloadScript},
    {FourCharCode("SHEL"), &CAppProxyObject::ShellCommand},
    {FourCharCode("HCMD"), &CAppProxyObject::HostCommand},
    {FourCharCode("DOSC"), &CAppProxyObject::DOSCommand},
    {FourCharCode("GEDI"), &CAppProxyObject::GetDirectoryIterator},
    {FourCharCode("HCST"), &CAppProxyObject::HostCommandStatus},
    {FourCharCode("HCAB"), &CAppProxyObject::HostCommandAbort},
    {FourCharCode("NEWT"), &CAppProxyObject::NewConnectionTemplate},
    {FourCharCode("DELT"), &CAppProxyObject::DeleteConnectionTemplate},
    {FourCharCode("FTCT"), &CAppProxyObject::FindConnectionTemplate},
    {FourCharCode("GCTI"), &CAppProxyObject::GetConnectionTemplateIterator},
    {0, nullptr},
};

// The application is borrowed: it is kept in fApp for the handlers and is not freed by the
// destructor.
CAppProxyObject::CAppProxyObject(CEditorApp* app) : TZuboScriptProxy(app), fApp(app) {}

CAppProxyObject::~CAppProxyObject()
{
    // Gives back the reference that may still be held on an opened object nobody collected.
    ClearOpenState();
    EndHostMonitors();
}

// ---- properties ----

bool CAppProxyObject::GetProperty(etSymbolType& type, utSymbolValue& value, long id)
{
    CEditorApp& app = *fApp;
    long number = 0;
    // Cases that break leave a number to be loaded after the switch; the others load their own
    // value and return. Preferences are reduced to 0 or 1 on the way out, whatever nonzero value
    // the field holds.
    switch (id) {
    case kReleaseOnClose: number = app.fReleaseOnClose != 0; break;
    case kCaretOutside: number = app.fUndefinedCaretOK != 0; break;
    case kOverwrite: number = app.fOverwrite != 0; break;
    case kAutoPost: number = app.fAutoPostYarloWorkfiles != 0; break;
    case kCheckTimestamps: number = app.fCheckServerTimestamps != 0; break;
    case kAutoPush: number = app.fAutoPushOnFind != 0; break;
    case kRulerBar: number = app.fAlwaysUseRulerBar != 0; break;
    case kLiveScrolling: number = app.fLiveScrollingOnRemote != 0; break;
    case kShowSCP: number = gScriptManager && gScriptManager->IsControlPanelVisible() ? 1 : 0; break;
    case kMPEServer: LoadFieldAsProperty(type, value, app.GetMPEServerName()); return true;
    case kCommandLine: LoadFieldAsProperty(type, value, CString(app.m_lpCmdLine)); return true;
    case kVersion: {
        CString text;
        CVersion().FmtVersionNumber(text);
        LoadFieldAsProperty(type, value, text);
        return true;
    }
    case kParameters:
        LoadFieldAsProperty(type, value, app.GetScriptParameters());
        return true;
    case kLocalCWD: {
        // When getcwd fails, for instance because the path does not fit the buffer, the property
        // is an empty text and not an error.
        char folder[4096];
        LoadFieldAsProperty(type, value, CString(getcwd(folder, sizeof folder) ? folder : ""));
        return true;
    }
    case kOpenConnections: {
        // Builds a new record at each read, so a script gets a snapshot: connections made later do
        // not appear in it. Each object gets a reference of its own before it goes into the
        // record.
        auto* record = new CScriptRecord;
        for (POSITION pos = app.fLiveConnections.GetHeadPosition(); pos;) {
            auto* connection = static_cast<CKServerConnection*>(app.fLiveConnections.GetNext(pos));
            CScriptProxyObject* object = connection->GetProxy();
            object->AddReference();
            record->AddItem(TDynString(""), object);
        }
        type = kSymRecord;
        value.fRecord = record;
        return true;
    }
    case kFiles: {
        auto* record = new CScriptRecord;
        CDocumentIterator documents;
        // Documents that have no proxy are left out, so the record can hold fewer items than there
        // are open documents.
        while (CTarnvaleDoc* document = documents.GetNextDocument())
            if (CScriptProxyObject* object = document->GetProxy()) {
                object->AddReference();
                record->AddItem(TDynString(""), object);
            }
        type = kSymRecord;
        value.fRecord = record;
        return true;
    }
    case kActiveFile: {
        CTarnvaleDoc* document = app.GetActiveDocument();
        CScriptProxyObject* object = document ? document->GetProxy() : nullptr;
        // No active document is a normal state: the script gets an uninitialised value and the
        // read still succeeds.
        if (!object) {
            type = kSymUninitialised;
            value.fBits = 0;
            return true;
        }
        object->AddReference();
        type = kSymObject;
        value.fObject = object;
        return true;
    }
    default:
        // The connection list is declared but has no value.
        if (!ConstantValue(id, number))
            return false;
    }
    LoadFieldAsProperty(type, value, number);
    return true;
}

bool CAppProxyObject::SetProperty(etSymbolType type, utSymbolValue value, long id)
{
    CEditorApp& app = *fApp;
    // Stays null only on the paths that return from inside the switch. A new case that breaks must
    // set it, because it is dereferenced below without a test.
    long* preference = nullptr;
    switch (id) {
    case kReleaseOnClose: preference = &app.fReleaseOnClose; break;
    case kCaretOutside: preference = &app.fUndefinedCaretOK; break;
    case kOverwrite: preference = &app.fOverwrite; break;
    case kAutoPost: preference = &app.fAutoPostYarloWorkfiles; break;
    case kCheckTimestamps: preference = &app.fCheckServerTimestamps; break;
    case kAutoPush: preference = &app.fAutoPushOnFind; break;
    case kRulerBar: preference = &app.fAlwaysUseRulerBar; break;
    case kLiveScrolling: preference = &app.fLiveScrollingOnRemote; break;
    case kShowSCP: {
        // Numbers of either kind: script literals are Floats.
        int show = 0;
        if (!StorePropertyIntoField(type, value, show) || !gScriptManager)
            return false;
        if (show)
            gScriptManager->ShowControlPanel();
        else
            gScriptManager->HideControlPanel();
        return true;
    }
    case kLocalCWD: {
        CString folder;
        // Succeeds only when the value converts to text and the process could change to that
        // folder. The working directory belongs to the whole process, so relative paths elsewhere
        // in the editor are affected too.
        return StorePropertyIntoField(type, value, folder) && chdir(folder.GetString()) == 0;
    }
    default: {
        // Assigning to a constant is accepted and changes nothing. Any other id without a case,
        // such as the version or the command line, returns false, which makes those properties
        // read-only.
        long ignored = 0;
        return ConstantValue(id, ignored);
    }
    }
    // The value goes through an int because the preferences are longs. It is stored as it comes,
    // so a 5 stays 5 in the field and reads back as 1.
    int flag = 0;
    if (StorePropertyIntoField(type, value, flag))
        *preference = flag;
    return true;
}

// ---- the open state ----

void CAppProxyObject::ClearOpenState()
{
    // Can be called at any time and more than once: the pointer is set to null after its release,
    // so the reference is given back a single time.
    fOpenPending = false;
    fOpenFinished = false;
    fOpenError.Clear();
    if (fOpenedObject)
        fOpenedObject->Release();
    fOpenedObject = nullptr;
}

void CAppProxyObject::FinishPendingOpen(const CEditError& error, CScriptProxyObject* proxy)
{
    // A completion nobody waits for is ignored. This covers an open whose call was aborted in the
    // meantime, since MethodAborted has cleared the flag by then.
    if (!fOpenPending)
        return;
    // The pending flag stays set: it leads the next OpenDoc or NewDoc call to CollectPendingOpen,
    // which finds the open finished and clears both flags.
    fOpenFinished = true;
    if (fOpenedObject)
        fOpenedObject->Release();
    fOpenedObject = proxy;
    // The reference keeps the object alive between the end of the open and the moment the script's
    // call comes back for it.
    if (proxy)
        proxy->AddReference();
    EditErrorToScriptError(fOpenError, error);
}

void CAppProxyObject::MethodAborted()
{
    // Whatever the given-up call waited for is forgotten, so the next call starts afresh.
    TZuboScriptProxy::MethodAborted();
    ClearOpenState();
}

// Called at the top of OpenDoc and NewDoc while an open is pending. A true result means either
// that the wait goes on, with call.pending set, or that the object has been returned; false means
// that the open failed and call.error says why.
bool CAppProxyObject::CollectPendingOpen(tProxyMethodCall& call)
{
    if (!fOpenFinished) {
        call.pending = true;
        return true;
    }
    const bool ok = fOpenError.fNumber == 0;
    if (ok) {
        // The object and the error are handed over before ClearOpenState, which releases the one
        // and empties the other.
        call.ReturnObject(fOpenedObject);
    } else {
        call.error = fOpenError;
        call.kind = kSymUninitialised;
    }
    ClearOpenState();
    return ok;
}

void CAppProxyObject::ScriptStarting()
{
    // Leftovers of an earlier run are dropped first. With fSuspended still set, the first
    // OpenConnection of the new script would take itself for a resumed call and never start its
    // login.
    ClearOpenState();
    fSuspended = false;
    fFinished = false;
    DetachHostMonitor(false);
}

// ---- methods ----

bool CAppProxyObject::OpenDoc(tProxyMethodCall& call)
{
    // On a repeated call the arguments are not looked at again; the file was already asked for.
    if (fOpenPending)
        return CollectPendingOpen(call);
    if (call.Kind(0) != kSymString || Text(call.Arg(0)).IsEmpty()) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    // The connection is optional. When it is missing or empty the lookup is skipped and OpenFile
    // gets an empty name; a name without a template ends in error 221 before anything is opened.
    const CString connection = call.Kind(1) == kSymString ? Text(call.Arg(1)) : CString();
    if (!connection.IsEmpty() && !FindConnectionByName(connection)) {
        call.error.fNumber = 221;
        call.error.fStringParameter = connection;
        return false;
    }
    // Only a parameter that is given and false keeps the file out. Leaving it out gives false
    // here, hence the separate test with Given, as Flag alone cannot tell the two apart.
    const bool keepOutOfRecent = call.Given(6) && !Flag(call, 6);
    CTarnvaleDoc* document = fApp->OpenFile(connection, Text(call.Arg(0)), Flag(call, 3), Flag(call, 2), Flag(call, 4),
                                            Flag(call, 5), keepOutOfRecent);
    // A document that is returned at once completes the call without waiting. A null one leaves
    // the result to FinishPendingOpen.
    if (document) {
        ClearOpenState();
        call.ReturnObject(document->GetProxy());
        return true;
    }
    fOpenPending = true;
    fOpenFinished = false;
    call.pending = true;
    return true;
}

bool CAppProxyObject::NewDoc(tProxyMethodCall& call)
{
    if (fOpenPending)
        return CollectPendingOpen(call);
    CString connection;
    // A missing connection is fine, but one of another type is an error.
    if (call.Kind(0) != kSymString && call.Given(0)) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    // Blanks around the name are ignored for the lookup and for NewFile, while error 221 quotes
    // the name as the script wrote it.
    connection = Text(call.Arg(0));
    connection.TrimLeft(' ');
    connection.TrimRight(' ');
    if (!connection.IsEmpty() && !FindConnectionByName(connection)) {
        call.error.fNumber = 221;
        call.error.fStringParameter = Text(call.Arg(0));
        return false;
    }
    // Cuts a number off towards zero: 80.9 becomes 80. The range is tested before the cast,
    // because converting a double that does not fit a long is undefined; infinities, NaN and
    // anything from 2147483648 up in size become 0.
    const auto whole = [&call](int i) {
        const double n = call.Arg(i).fValue.fFloat;
        return std::isfinite(n) && std::fabs(n) < 2147483648.0 ? static_cast<long>(std::trunc(n)) : 0L;
    };
    // The default depends on the language parameter: 256 when neither is given, but 0 when only a
    // language is. The default language 9 is the value of the constant Ldat.
    const long recordLength = call.Given(1) ? whole(1) : call.Given(2) ? 0 : 256;
    const long language = call.Given(2) ? whole(2) : 9;
    try {
        fApp->NewFile(connection, language, recordLength, Flag(call, 3), Flag(call, 4));
    } catch (const CEditError& error) {
        // An abort has to go on up to the caller, so it is thrown again. An error marked
        // scoComplete keeps its details for the script, and the others are reduced to number 118.
        if (error.fScriptOption == scoAbort)
            throw;
        if (error.fScriptOption == scoComplete)
            EditErrorToScriptError(call.error, error);
        else
            call.error.fNumber = 118;
        return false;
    }
    // Unlike OpenDoc, this never has a document to return at once, so a successful NewFile always
    // leads to a wait.
    fOpenPending = true;
    fOpenFinished = false;
    call.pending = true;
    return true;
}

bool CAppProxyObject::OpenConnection(tProxyMethodCall& call)
{
    // The method runs in up to three stages, told apart by the two flags: finished waiting, still
    // waiting, and first call. The finished stage must be tested first, as fSuspended is set in
    // both of the waiting ones.
    if (fSuspended && fFinished) {
        PrepareForResumption();
        EditErrorToScriptError(call.error, fApp->GetLastError(FALSE));
        if (call.error.fNumber != 0)
            return false;
        // The login reports no connection to this method, so it is looked up again by the name in
        // the argument.
        CKServerConnection* connection = fApp->FindConnection(Text(call.Arg(0)));
        if (!connection)
            return false;
        call.ReturnObject(connection->GetProxy());
        return true;
    }
    if (fSuspended) {
        call.pending = true;
        return true;
    }
    if (call.Given(0) && call.Kind(0) != kSymString) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    const CString name = Text(call.Arg(0));
    // Without a name there is nothing to open: the call succeeds and returns no object.
    if (name.IsEmpty())
        return true;
    // A live connection of that name is reused, with no second login.
    if (CKServerConnection* connection = fApp->FindConnection(name)) {
        call.ReturnObject(connection->GetProxy());
        return true;
    }
    CConnectionTemplate* connectionTemplate = FindConnectionByName(name);
    if (!connectionTemplate) {
        call.error.fNumber = 221;
        call.error.fStringParameter = name;
        return false;
    }
    // Cleared before the login is posted, so that the error read on resumption comes from after
    // this point and an older one is not taken for a failed login.
    fApp->ClearLastError();
    // The command gets its own copy of the template, so the one in the list can change or go away
    // while the login is waiting.
    fApp->PostCommand(new TEditorLoginCommand(new CConnectionTemplate(*connectionTemplate), nullptr));
    PrepareForSuspension();
    call.pending = true;
    return true;
}

bool CAppProxyObject::Undo(tProxyMethodCall&)
{
    return false;
}

bool CAppProxyObject::Redo(tProxyMethodCall&)
{
    return false;
}

bool CAppProxyObject::Quit(tProxyMethodCall&)
{
    // The close is posted, not sent: the call returns to the script before the main window handles
    // the message. Without a main window nothing happens and the call still succeeds.
    if (CWnd* main = fApp->m_pMainWnd)
        main->PostMessage(WM_CLOSE, 0, 0);
    return true;
}

bool CAppProxyObject::FindOpenFile(tProxyMethodCall& call)
{
    CString filter;
    bool haveFilter = false;
    // The connection can be given as a name or as a connection object; both end up as a name in
    // filter, which is later compared without regard to case.
    if (call.Kind(1) == kSymString) {
        filter = Text(call.Arg(1));
        haveFilter = true;
    } else if (call.Kind(1) == kSymObject) {
        CZuboScriptProxyObject* object = ObjectOfClass(call.Arg(1), "CONN");
        if (!object) {
            ReportArgError(call.error, 142, 1);
            return false;
        }
        // The class being right is not enough: the connection behind the object may be gone, and
        // GetRealObject is used just below.
        if (!object->IsObjectValid())
            return object->FailGone(call.error);
        filter = static_cast<CConnProxyObject*>(object)->GetRealObject()->GetConnectionName();
        haveFilter = true;
    } else if (call.Given(1)) {
        ReportArgError(call.error, 142, 1);
        return false;
    }
    const bool havePath = call.Kind(0) == kSymString, haveMatch = call.Kind(2) == kSymString;
    auto* record = new CScriptRecord;
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument()) {
        const bool local = dynamic_cast<CWKLocalDoc*>(document) != nullptr;
        if (haveFilter) {
            // A connection filter rules out local documents, even when their path would match.
            if (local)
                continue;
            CKServerConnection* connection = document->GetConnection();
            if (connection && connection->GetConnectionName().CompareNoCase(filter) != 0)
                continue;
        }
        // The name as the document's host spells it; a path that does not name the file
        // still lets Matches take it.
        bool take = havePath && document->CompareCanonicalFilename(Text(call.Arg(0)));
        // With neither a path nor a Matches text, the filter alone decides and takes each document
        // that passed it. A path that matches nothing does not fall back to that, and with no
        // arguments at all nothing is taken.
        if (!take)
            take = haveMatch ? document->CanonicalFilenameContains(Text(call.Arg(2)))
                             : (!havePath && haveFilter);
        if (take)
            if (CScriptProxyObject* object = document->GetProxy()) {
                object->AddReference();
                record->AddItem(TDynString(""), object);
            }
    }
    // Finding nothing is not an error: the script then gets an empty record.
    call.ReturnRecord(record);
    return true;
}

bool CAppProxyObject::DateTime(tProxyMethodCall& call)
{
    auto* value = new CDateTime;
    value->SetCurrent();
    // The object's one reference is the script's.
    call.kind = kSymObject;
    call.value.fObject = value->GetProxy();
    return true;
}

bool CAppProxyObject::LoadScript(tProxyMethodCall& call)
{
    if (fSuspended && !fFinished) {
        call.pending = true;
        return true;
    }
    if (fSuspended) {
        PrepareForResumption();
        return false;
    }
    if (call.Kind(0) != kSymString) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    if (call.Given(1) && call.Kind(1) != kSymString) {
        ReportArgError(call.error, 142, 1);
        return false;
    }
    CString path = Text(call.Arg(0));
    // The second argument becomes a prefix: AB and x give AB:x. When it is missing, Text returns
    // an empty string and the path stays as given.
    if (!Text(call.Arg(1)).IsEmpty())
        path = Text(call.Arg(1)) + ":" + path;
    if (!gScriptManager)
        return false;
    CScript* script = nullptr;
    const CScriptError error = gScriptManager->LoadScriptFile(path, &script);
    if (error.fNumber != 0 || !script) {
        // A null script without an error number is a failure too. It gets 137, so the script sees
        // a nonzero number whenever the load fails.
        call.error = error;
        if (call.error.fNumber == 0)
            call.error.fNumber = 137;
        return false;
    }
    // The script is returned by name, and UnloadScript finds it again by name.
    call.ReturnString(CString(script->GetName()));
    return true;
}

bool CAppProxyObject::UnloadScript(tProxyMethodCall& call)
{
    if (call.Kind(0) != kSymString) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    const CString name = Text(call.Arg(0));
    CScript* script = gScriptManager ? gScriptManager->FindScript(name) : nullptr;
    // A script that is not loaded counts as unloaded, so unloading twice does no harm.
    if (!script)
        return true;
    // Removal has to succeed before the script is disposed of. When it is refused, the script
    // stays loaded and the caller gets error 140 with its name.
    if (!gScriptManager->RemoveScript(script)) {
        call.error.fNumber = 140;
        call.error.fStringParameter = name;
        return false;
    }
    // Unloaded, the script is ours to free.
    gScriptManager->DisposeOfScript(script);
    return true;
}

bool CAppProxyObject::GetDirectoryIterator(tProxyMethodCall& call)
{
    if (call.Given(0) && call.Kind(0) != kSymString) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    CString directory = call.Given(0) ? Text(call.Arg(0)) : CString();
    // Only a missing argument stands for the current directory; an empty string is passed on as it
    // is.
    if (!call.Given(0)) {
        char here[4096] = {};
        directory = ::getcwd(here, sizeof here) ? here : "";
    }
    auto* iterator = new CLocalDirectoryIteratorProxyObject(directory, "*");
    call.kind = kSymObject;
    call.value.fObject = iterator;   // its one reference is the script's
    return true;
}

bool CAppProxyObject::NewConnectionTemplate(tProxyMethodCall& call)
{
    if (call.Kind(0) != kSymString) {
        ReportArgError(call.error, 149, 0);
        return false;
    }
    // There are two ways to make a template. Parameter 5 names one to copy, and then parameters 1
    // to 4 are not read; without it, the host name in 1 and the login record in 2 are both
    // required.
    CZuboScriptProxyObject* from = nullptr;
    if (call.Given(5)) {
        from = ObjectOfClass(call.Arg(5), "CONT");
        if (!from || !from->IsObjectValid()) {
            ReportArgError(call.error, 125, 5);
            return false;
        }
    } else if (call.Kind(1) != kSymString) {
        ReportArgError(call.error, 125, 1);
        return false;
    } else if (call.Kind(2) != kSymRecord) {
        ReportArgError(call.error, 125, 2);
        return false;
    }
    CString name;
    // The name is checked before anything is allocated, so a refusal leaves nothing to free.
    if (!CConnTemplateProxyObject::CheckNewTemplateName(call.Arg(0).fValue.fString, name, call.error))
        return false;
    CConnectionTemplate* made = nullptr;
    if (from) {
        made = new CConnectionTemplate(*static_cast<CConnTemplateProxyObject*>(from)->GetRealObject());
    } else {
        made = new CConnectionTemplate;
        if (!CConnTemplateProxyObject::SetLoginInformationFromRecord(call.Arg(2).fValue.fRecord, made, call.error)) {
            // Until it is appended to the list, the new template belongs to this method and must
            // be deleted on failure.
            delete made;
            return false;
        }
        made->fHostName = Text(call.Arg(1));
        if (Flag(call, 3))
            made->SetFlag("AL", TRUE);
        if (call.Kind(4) == kSymString)
            made->SetColorSchemeName(Text(call.Arg(4)));
    }
    made->fName = name;
    CConnTemplateList& list = GetConnTemplateList();
    // The template has to be in the list before the store, which takes no argument and so can only
    // write what the list holds.
    list.Append(made);
    if (!StoreConnectionTemplates()) {
        // A template that is not on file is not handed out: the script gets the trappable error
        // and the list is as it was.
        if (list.Remove(made))
            delete made;
        return CConnTemplateProxyObject::FailNotStored(call.error);
    }
    call.ReturnObject(made->GetProxy());
    return true;
}

bool CAppProxyObject::DeleteConnectionTemplate(tProxyMethodCall& call)
{
    CConnectionTemplate* connectionTemplate = nullptr;
    if (call.Kind(0) == kSymString) {
        connectionTemplate = FindConnectionByName(Text(call.Arg(0)));
        // An unknown name gives 0, not an error. An argument of the wrong type, or an object that
        // is no longer valid, is an error.
        if (!connectionTemplate) {
            call.ReturnInteger(0);
            return true;
        }
    } else {
        CZuboScriptProxyObject* object = ObjectOfClass(call.Arg(0), "CONT");
        if (!object || !object->IsObjectValid()) {
            ReportArgError(call.error, 125, 0);
            return false;
        }
        connectionTemplate = static_cast<CConnTemplateProxyObject*>(object)->GetRealObject();
    }
    // A template a live connection was made from stays: the connection still reads it.
    for (POSITION pos = fApp->fLiveConnections.GetHeadPosition(); pos;)
        if (static_cast<CKServerConnection*>(fApp->fLiveConnections.GetNext(pos))->GetOriginalTemplate() ==
            connectionTemplate) {
            call.ReturnInteger(0);
            return true;
        }
    // A template outside the list gives 0 here, so that a failure of the deletion below can be
    // read as a failed store.
    if (GetConnTemplateList().IndexOf(connectionTemplate) < 0) {
        call.ReturnInteger(0);
        return true;
    }
    // A template in the list that is not deleted could not be stored without it: it is still
    // there, as in the file, and the script gets the trappable error.
    if (!::DeleteConnectionTemplate(connectionTemplate))
        return CConnTemplateProxyObject::FailNotStored(call.error);
    call.ReturnInteger(1);
    return true;
}

bool CAppProxyObject::FindConnectionTemplate(tProxyMethodCall& call)
{
    if (call.Kind(0) != kSymString) {
        ReportArgError(call.error, 125, 0);
        return false;
    }
    CConnectionTemplate* connectionTemplate = FindConnectionByName(Text(call.Arg(0)));
    // Not finding a template is an answer, not a failure: the script can test for the
    // uninitialised value.
    if (!connectionTemplate) {
        call.kind = kSymUninitialised;
        return true;
    }
    call.ReturnObject(connectionTemplate->GetProxy());
    return true;
}

bool CAppProxyObject::GetConnectionTemplateIterator(tProxyMethodCall& call)
{
    // The fields are set directly and no reference is added, because the new iterator already
    // comes with one.
    call.kind = kSymObject;
    call.value.fObject = new CConnectionTemplateIteratorProxyObject;   // its one reference is the script's
    return true;
}
