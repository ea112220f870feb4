/*
 * Gives scripts a view of one live server connection: property reads are answered from the
 * connection itself, a single property can be written to show or hide its browser, and two methods
 * work with directories. The script object can outlive the connection, so each use of the
 * connection is preceded by an IsOrphan test. ChangeCWD suspends the script and is called
 * repeatedly until its outcome is in, while GetDirectoryIterator runs its fetch within one call.
 * An observer registered with the host side makes these objects, vacates them and tells them when
 * a suspended method has finished.
 */
#include "script/connproxy.h"

#include "documents/editorapp.h"
#include "host/drectory.h"
#include "host/hostscripts.h"
#include "host/ksvrconn.h"
#include "script/conntmplproxy.h"
#include "script/iterproxy.h"

#include <memory>

namespace {

// Codes are four characters long, so the trailing blank in "hos ", "cwd " and "hga " is part of
// the id.
constexpr long kName = FourCharCode("name"), kVersion = FourCharCode("svrv"), kHostOS = FourCharCode("hos "),
               kHostPID = FourCharCode("hpid"), kMaxOpen = FourCharCode("maxo"), kOpenCount = FourCharCode("opnc"),
               kCWD = FourCharCode("cwd "), kGroupAccount = FourCharCode("hga "), kShowBrowser = FourCharCode("shbr");

} // namespace

// The row with code 0 ends the table; new methods belong above it.
const CConnProxyObject::Row CConnProxyObject::kMethodTable[] = {
    {FourCharCode("CCWD"), &CConnProxyObject::ChangeCWD},
    {FourCharCode("GDI "), &CConnProxyObject::GetDirectoryIterator},
    {0, nullptr},
};

CConnProxyObject::CConnProxyObject(CKServerConnection* connection)
    : TZuboScriptProxy(connection), fConnection(connection)
{
}

CString CConnProxyObject::GetIDString()
{
    CString text = "Connection ";
    text += IsOrphan() ? CString("???") : fConnection->GetConnectionName();
    return text;
}

bool CConnProxyObject::GetProperty(etSymbolType& type, utSymbolValue& value, long id)
{
    // Nothing here clears fConnection when the connection goes, so this test has to come before
    // any read through it.
    if (IsOrphan())
        return false;
    switch (id) {
    case kName: LoadFieldAsProperty(type, value, fConnection->GetConnectionName()); return true;
    case kVersion: LoadFieldAsProperty(type, value, fConnection->GetServerVersion()); return true;
    case kHostOS: LoadFieldAsProperty(type, value, fConnection->GetHostType()); return true;
    case kHostPID: LoadFieldAsProperty(type, value, fConnection->GetHostProcessID()); return true;
    case kMaxOpen: LoadFieldAsProperty(type, value, fConnection->GetMaxOpenFiles()); return true;
    case kOpenCount: LoadFieldAsProperty(type, value, fConnection->fOpenFileCount); return true;
    case kCWD: LoadFieldAsProperty(type, value, fConnection->GetCWD()); return true;
    case kGroupAccount: LoadFieldAsProperty(type, value, fConnection->GetGroupAccount()); return true;
    case kShowBrowser: LoadFieldAsProperty(type, value, fConnection->IsBrowserVisible() ? 1 : 0); return true;
    default: return false;
    }
}

bool CConnProxyObject::SetProperty(etSymbolType type, utSymbolValue value, long id)
{
    int show = 0;
    // Numbers of either kind (script literals are Floats); other kinds are refused.
    if (IsOrphan() || id != kShowBrowser || !StorePropertyIntoField(type, value, show))
        return false;
    // Any nonzero number shows the browser, even one already visible. Zero with no visible browser
    // succeeds and does nothing.
    if (show)
        fConnection->ShowBrowser();
    else if (fConnection->IsBrowserVisible())
        fConnection->HideBrowser();
    return true;
}

// One change of directory spans several calls: the first checks the arguments and opens the
// window, later ones answer pending, and the call made once fFinished is set delivers the outcome.
bool CConnProxyObject::ChangeCWD(tProxyMethodCall& call)
{
    if (IsOrphan())
        return FailGone(call.error);
    // The outcome arrives through the application's last error: number 0 returns 1 to the script,
    // another number becomes the call's error.
    if (fSuspended && fFinished) {
        EditErrorToScriptError(fScratch, GetEditorApp().GetLastError(TRUE));
        if (fScratch.fNumber == 0)
            call.ReturnInteger(1);
        const bool ok = fScratch.fNumber == 0;
        if (!ok)
            call.error = fScratch;
        // Done on success and failure alike, so that the next ChangeCWD starts a new change and
        // does not collect this one again.
        PrepareForResumption();
        return ok;
    }
    if (fSuspended) {
        call.pending = true;
        return true;
    }
    for (int i = 0; i < 2; ++i)
        if (call.Given(i) && call.Kind(i) != kSymString) {
            ReportArgError(call.error, 142, i);
            return false;
        }
    // Either argument may be left out, but not both.
    if (!call.Given(0) && !call.Given(1)) {
        ReportArgError(call.error, 149, 0);
        return false;
    }
    const auto text = [&call](int i) {
        return call.Given(i) ? CString(call.Arg(i).fValue.fString->StringRef(), call.Arg(i).fValue.fString->GetLength())
                             : CString();
    };
    // An old error left standing would be taken for this change's outcome by the collecting branch
    // above. The suspension is prepared before the window opens, so a completion reported during
    // that call finds the object already waiting.
    GetEditorApp().ClearLastError();
    PrepareForSuspension();
    fConnection->OpenDirectoryWindow(text(0), text(1));
    call.pending = true;
    return true;
}

bool CConnProxyObject::GetDirectoryIterator(tProxyMethodCall& call)
{
    if (IsOrphan())
        return FailGone(call.error);
    if (call.Given(0) && call.Kind(0) != kSymString) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    const CString path = call.Given(0) ? CString(call.Arg(0).fValue.fString->StringRef(), call.Arg(0).fValue.fString->GetLength())
                                       : CString();
    std::unique_ptr<CGetRemoteDirectoryProcess> process(fConnection->MakeDirectoryFetchProcess(path));
    // Only a cancelled run ends here; other failures fall through and are reported from the
    // process's own error.
    if (!process->RunProcess() && process->UserCancelled()) {
        call.error.fNumber = -3;   // the user gave up: the script ends without a report
        return false;
    }
    // fScratch is shared with ChangeCWD, so what an earlier call left in it is removed first.
    fScratch.Clear();
    EditErrorToScriptError(fScratch, process->GetError());
    if (fScratch.fNumber != 0) {
        call.error = fScratch;
        return false;
    }
    call.kind = kSymObject;
    call.value.fObject = new CRemoteDirectoryIteratorProxyObject(new CRemoteFileIterator(process->GetDirectory()));
    return true;
}

namespace {

// Makes and vacates the script objects of connections and connection templates for host.
class CConnectionScriptObserver : public CHostScriptObserver {
public:
    CConnProxyObject* MakeConnectionProxy(CKServerConnection* connection) override
    {
        return new CConnProxyObject(connection);
    }
    void VacateConnectionProxy(CConnProxyObject* proxy) override { proxy->Vacate(); }
    void ConnectionMethodFinished(CConnProxyObject* proxy) override { proxy->MethodFinished(); }
    CConnTemplateProxyObject* MakeTemplateProxy(CConnectionTemplate* connectionTemplate) override
    {
        return new CConnTemplateProxyObject(connectionTemplate);
    }
    void VacateTemplateProxy(CConnTemplateProxyObject* proxy) override { proxy->Vacate(); }
};

} // namespace

void RegisterHostScriptObserver()
{
    // Static because only its address is handed over: the observer must live as long as the host
    // side may call it.
    static CConnectionScriptObserver observer;
    SetHostScriptObserver(&observer);
}
