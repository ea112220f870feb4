// The command methods of the Application object: local programs (shellcommand, doscommand) and
// host commands (hostcommand, hostcommandstatus, hostcommandabort).
#include "script/appcmds.h"

#include "documents/editorapp.h"
#include "documents/commands.h"
#include "host/ksvrconn.h"
#include "documents/tarnldoc.h"
#include "host/srvglobals.h"
#include "script/appproxy.h"
#include "script/connproxy.h"
#include "script/docproxy.h"
#include "script/docsource.h"
#include "script/scriptrecord.h"

#include <algorithm>
#include <memory>
#include <vector>

// ---- streams ----

bool CScriptingHostCommandStream::GetNextLine(CString& line)
{
    if (!fRecord)
        return false;
    // The cursor is a member, so each call goes on where the last one stopped. Items that are not
    // strings are passed over without ending the stream.
    while (fCursor < fRecord->GetCount()) {
        const CScriptRecordItem* item = fRecord->GetAt(fCursor++);
        if (item && item->fType == kSymString && item->fValue.fString) {
            line = CString(item->fValue.fString->StringRef(), item->fValue.fString->GetLength());
            return true;
        }
    }
    return false;
}

// The record belongs to the stream until GetOutput() hands it over.
CScriptingHostOutputStream::CScriptingHostOutputStream() : fRecord(new CScriptRecord) {}

CScriptingHostOutputStream::~CScriptingHostOutputStream()
{
    // Null after GetOutput(), which makes this a no-op.
    delete fRecord;
}

void CScriptingHostOutputStream::PutOutputLine(const char* text, long length)
{
    // Lines that arrive after the record has been handed over are dropped. Items are added without
    // a name, in order of arrival.
    if (fRecord)
        fRecord->AddItem(TDynString(""), text, static_cast<int>(length));
}

// Passes ownership to the caller, who must delete the record or put it into another. A second call
// returns null.
CScriptRecord* CScriptingHostOutputStream::GetOutput()
{
    CScriptRecord* record = fRecord;
    fRecord = nullptr;
    return record;
}

namespace {

// A host command monitor that owns the output stream it writes into, so that a monitor left to
// finish on its own never writes into a stream that is gone. Every one alive is listed with the
// Application object that started it, so that the object can end those still left when it goes.
class CScriptHostMonitor : public CSystemCommandMonitor {
public:
    // The base class works with the raw output pointer, while fOutput takes ownership of the same
    // object. The caller must therefore not delete the stream once the monitor exists.
    CScriptHostMonitor(CSystemCommandCommandStream* commands, CSystemCommandOutputStream* output,
                       CKServerConnection* connection, const CAppProxyObject* owner)
        : CSystemCommandMonitor(commands, nullptr, output, connection), fOutput(output), fOwner(owner)
    {
        Live().push_back(this);
    }
    // Leaving the list here covers each way a monitor can end, including when it deletes itself,
    // so the list holds no dead pointers.
    ~CScriptHostMonitor() override { std::erase(Live(), this); }

    // A reply that ends a monitor left to finish on its own deletes the monitor and then still
    // tells the output stream: the stream lives until the reply is handled.
    void OnReceivedMessage(DWORD* message, long length) override
    {
        const std::shared_ptr<CSystemCommandOutputStream> keep = fOutput;
        CSystemCommandMonitor::OnReceivedMessage(message, length);
    }

    // Shared by the monitors of all Application objects; Owner() tells them apart.
    static std::vector<CScriptHostMonitor*>& Live()
    {
        static std::vector<CScriptHostMonitor*> live;
        return live;
    }
    const CAppProxyObject* Owner() const { return fOwner; }

private:
    // Shared rather than unique ownership, so that OnReceivedMessage() can hold a second reference
    // while the monitor is deleted.
    std::shared_ptr<CSystemCommandOutputStream> fOutput;
    // Serves as an identity to compare with; it is not dereferenced here.
    const CAppProxyObject* fOwner;
};

// Output into a local document through its File object: the stream holds a reference to the
// object, so a document closed while the command runs only stops the output.
class CFileObjectOutputStream : public CSystemCommandOutputStream {
public:
    explicit CFileObjectOutputStream(CDocProxyObject* file) : fFile(file) { fFile->AddReference(); }
    ~CFileObjectOutputStream() override { fFile->Release(); }
    // A copy would release the File object a second time for a single AddReference().
    CFileObjectOutputStream(const CFileObjectOutputStream&) = delete;
    CFileObjectOutputStream& operator=(const CFileObjectOutputStream&) = delete;
    void PutOutputLine(const char* text, long length) override
    {
        // The document is looked up again for each line, as it may have been closed since the last
        // one; the cast then gives null and the line is dropped.
        if (auto* document = dynamic_cast<CWKLocalDoc*>(fFile->GetDocument()))
            CLocalDocCommandOutputStream(document).PutOutputLine(text, length);
    }
    using CSystemCommandOutputStream::PutOutputLine;

private:
    CDocProxyObject* fFile;
};

// Argument positions of hostcommand. The status and abort methods take Wait as their argument 0.
constexpr int kConnectionArg = 0, kCommandArg = 1, kOutputArg = 2, kWaitArg = 3;

// A Wait argument: not given gives the default; numbers (the set-up made them Integers) != 0.
bool WaitArgument(const tProxyMethodCall& call, int index, bool byDefault)
{
    return call.Given(index) ? call.Arg(index).fValue.fInteger != 0 : byDefault;
}

CString Text(const stScriptMethodArg& argument)
{
    // Anything but a string gives an empty text, so an optional argument that was left out needs
    // no test by the caller.
    return argument.fType == kSymString && argument.fValue.fString
               ? CString(argument.fValue.fString->StringRef(), argument.fValue.fString->GetLength())
               : CString();
}

} // namespace

// ---- local programs ----

bool CAppProxyObject::CollectLocalCommand(tProxyMethodCall& call, bool exitCodeRecord)
{
    // Second half of shellcommand and doscommand, run once the local program has finished. The
    // suspension is ended before the error is tested, so that the script does not stay suspended
    // after a failure.
    EditErrorToScriptError(call.error, fApp->GetLastError(TRUE));
    PrepareForResumption();
    if (call.error.fNumber != 0)
        return false;
    if (exitCodeRecord) {
        auto* record = new CScriptRecord;
        record->AddItem(TDynString("ExitCode"), static_cast<int32_t>(fApp->GetLastExitCode()));
        call.ReturnRecord(record);
    } else {
        call.ReturnInteger(1);
    }
    return true;
}

bool CAppProxyObject::ShellCommand(tProxyMethodCall& call)
{
    // The method is called again while the script is suspended. Until fFinished is set it answers
    // pending, and the assignment itself supplies the result true; after that it collects the
    // outcome. The arguments are not read again.
    if (fSuspended)
        return fFinished ? CollectLocalCommand(call, false) : (call.pending = true);
    if (call.Kind(0) != kSymString) {
        ReportArgError(call.error, 149, 0);
        return false;
    }
    // CollectLocalCommand() takes the application's last error as the outcome, so an older error
    // must be gone before the command is posted.
    fApp->ClearLastError();
    fApp->PostCommand(new TEditorXeqShellCommand(Text(call.Arg(0)), Text(call.Arg(1))));
    PrepareForSuspension();
    call.pending = true;
    return true;
}

bool CAppProxyObject::DOSCommand(tProxyMethodCall& call)
{
    // Same course as ShellCommand(), but the result is a record with the exit code instead of the
    // integer 1.
    if (fSuspended)
        return fFinished ? CollectLocalCommand(call, true) : (call.pending = true);
    if (call.Kind(0) != kSymString) {
        ReportArgError(call.error, 149, 0);
        return false;
    }
    fApp->ClearLastError();
    // Wait is handed to the command and defaults to true. The script is suspended below in either
    // case, until the command reports back.
    fApp->PostCommand(new TEditorXeqDOSCommand(Text(call.Arg(0)), Text(call.Arg(1)), WaitArgument(call, 2, true)));
    PrepareForSuspension();
    call.pending = true;
    return true;
}

// ---- host commands ----

void CAppProxyObject::DetachHostMonitor(bool abort)
{
    if (!fHostMonitor)
        return;
    // The member is cleared first, so the object no longer refers to a monitor that may be deleted
    // below or may delete itself later.
    CSystemCommandMonitor* monitor = fHostMonitor;
    fHostMonitor = nullptr;
    // The collector stays with the monitor; what it collects from now on is dropped.
    if (fOutputCollector)
        delete fOutputCollector->GetOutput();
    // Must be done before the monitor is deleted, because the collector goes with it. This pointer
    // is merely a second view of a stream the monitor owns.
    fOutputCollector = nullptr;
    if (abort && monitor->InProgress())
        monitor->Abort(kAbortAndWait);
    // Asked again, because the abort may have ended the command. A monitor still running has to
    // delete itself later, as nothing here points to it any more; a finished one is deleted at
    // once.
    if (monitor->InProgress())
        monitor->SetAutoDelete(true);
    else
        delete monitor;
}

void CAppProxyObject::EndHostMonitors()
{
    // No abort is asked for here: a monitor still running stays in the live list and is ended by
    // the loop with the others.
    DetachHostMonitor(false);
    // Those left to finish on their own (after an abort without waiting, or when a script
    // started) are ended now: nothing would be left to hear the host's last reply.
    const std::vector<CScriptHostMonitor*> live = CScriptHostMonitor::Live();
    // Goes through a copy, since each deletion takes an entry out of the live list.
    for (CScriptHostMonitor* monitor : live) {
        if (monitor->Owner() != this)
            continue;
        monitor->Abort(kAbortNow); // deletes it
        // Compares addresses without touching the monitor, which may be gone already.
        if (std::find(CScriptHostMonitor::Live().begin(), CScriptHostMonitor::Live().end(), monitor) !=
            CScriptHostMonitor::Live().end())
            delete monitor; // the abort could not be sent
    }
}

size_t CAppProxyObject::LiveHostMonitorCount()
{
    // Counts across all Application objects, not just this one.
    return CScriptHostMonitor::Live().size();
}

void CAppProxyObject::ScriptAborting()
{
    // The command is told to stop, but the script does not wait for the reply; the monitor stays
    // behind and deletes itself.
    DetachHostMonitor(true);
}

bool CAppProxyObject::OkayToAbort(CString& message)
{
    // With a monitor attached the answer is false, and message holds the question to put to the
    // user.
    if (!fHostMonitor)
        return true;
    message = "The script is executing a host command. Do you want to abort the command?";
    return false;
}

// Turns a finished monitor into the script's result. fHostMonitor must be set and no longer in
// progress. Whatever the result needs is read before DetachHostMonitor() deletes the monitor, and
// on an error no record is made. Afterwards no command is attached, so an outcome can be collected
// once.
bool CAppProxyObject::CollectHostCommand(tProxyMethodCall& call, bool status, bool abort)
{
    CScriptError outcome;
    EditErrorToScriptError(outcome, fHostMonitor->GetLastError());
    if (outcome.fNumber == 0) {
        auto* record = new CScriptRecord;
        if (status) {
            record->AddItem(TDynString("Running"), static_cast<int32_t>(1));
            record->AddItem(TDynString("Finished"), static_cast<int32_t>(1));
        }
        record->AddItem(TDynString("ExitCode"), static_cast<int32_t>(fHostMonitor->GetExitCode()));
        // GetOutput() empties the collector, so the detach below finds null there and does not
        // delete the output a second time.
        if (fOutputCollector)
            record->Concatenate(new CScriptRecordItem(TDynString("CommandOutput"), fOutputCollector->GetOutput()));
        // After an abort the command's own results are left out. Otherwise KHostResult is a string
        // if there is one, else an integer, and is missing if there is neither; JCW is added in
        // each of these cases.
        if (!abort) {
            CString text;
            long number = 0;
            if (fHostMonitor->GetKString(text))
                record->AddItem(TDynString("KHostResult"), text);
            else if (fHostMonitor->GetKInteger(number))
                record->AddItem(TDynString("KHostResult"), static_cast<int32_t>(number));
            record->AddItem(TDynString("JCW"), static_cast<int32_t>(fHostMonitor->GetJCW()));
        }
        call.ReturnRecord(record);
    }
    call.error = outcome;
    DetachHostMonitor(false);
    PrepareForResumption();
    return outcome.fNumber == 0;
}

bool CAppProxyObject::HostCommand(tProxyMethodCall& call)
{
    // An attached monitor means that this is a repeated call of a waiting script, or that an
    // earlier command has not been collected yet. Either way the arguments are ignored and no
    // second command is started.
    if (fHostMonitor) {
        if (fHostMonitor->InProgress()) {
            call.pending = true;
            return true;
        }
        return CollectHostCommand(call, false, false);
    }
    // The connection: a live connection's name or its Connection object.
    CKServerConnection* connection = nullptr;
    if (call.Kind(kConnectionArg) == kSymString) {
        connection = fApp->FindConnection(Text(call.Arg(kConnectionArg)));
        if (!connection) {
            call.error.fNumber = 221;
            call.error.fStringParameter = Text(call.Arg(kConnectionArg));
            return false;
        }
    } else if (call.Kind(kConnectionArg) == kSymObject) {
        auto* object = dynamic_cast<CZuboScriptProxyObject*>(call.Arg(kConnectionArg).fValue.fObject);
        // The class code is checked before the static_cast below, which performs no check of its
        // own.
        if (!object || object->ClassID() != FourCharCode("CONN")) {
            ReportArgError(call.error, 142, kConnectionArg);
            return false;
        }
        if (!object->IsObjectValid())
            return object->FailGone(call.error);
        connection = static_cast<CConnProxyObject*>(object)->GetRealObject();
    } else {
        // 142 stands for an argument of the wrong kind, 149 for one that was not given.
        ReportArgError(call.error, call.Given(kConnectionArg) ? 142 : 149, kConnectionArg);
        return false;
    }
    CServerGlobals* globals = connection->GetSafeServerGlobals();
    // Not an error: nothing has been started or allocated yet, so the repeated call can simply run
    // through from the top.
    if (!globals) {
        call.pending = true;
        return true;
    }
    // The command lines.
    std::unique_ptr<CScriptRecord> single;
    // Points either to the record made here, which single frees on return, or to the script's own
    // record, which is only borrowed.
    const CScriptRecord* lines = nullptr;
    if (call.Kind(kCommandArg) == kSymString) {
        single = std::make_unique<CScriptRecord>();
        single->AddItem(TDynString(""), Text(call.Arg(kCommandArg)));
        lines = single.get();
    } else if (call.Kind(kCommandArg) == kSymRecord) {
        lines = call.Arg(kCommandArg).fValue.fRecord;
        // A list needs at least one string. Other items may be mixed in, as the command stream
        // skips them.
        bool any = false;
        for (int i = 0; i < lines->GetCount() && !any; ++i)
            any = lines->GetAt(i)->fType == kSymString;
        if (!any) {
            call.error.fNumber = 103;
            call.error.fStringParameter = GetArgNameFromNumber(kCommandArg);
            return false;
        }
    } else {
        ReportArgError(call.error, call.Given(kCommandArg) ? 142 : 149, kCommandArg);
        return false;
    }
    // Output goes into a local document named by its File object, else to a collector.
    CDocProxyObject* file = nullptr;
    if (call.Given(kOutputArg)) {
        // A value that is not an object leaves file null and is refused below, as is a File object
        // without an open local document.
        if (call.Kind(kOutputArg) == kSymObject)
            file = dynamic_cast<CDocProxyObject*>(call.Arg(kOutputArg).fValue.fObject);
        if (!file || !dynamic_cast<CWKLocalDoc*>(file->GetDocument())) {
            ReportArgError(call.error, 142, kOutputArg);
            return false;
        }
    }
    const bool wait = WaitArgument(call, kWaitArg, true);
    // Tested after the arguments, so a wrong argument is reported first, and before the streams
    // are made, so there is nothing to clean up.
    if (!globals->fHostCommands) {
        call.error.fNumber = 151;
        return false;
    }
    // Lives on the stack while the monitor outlives this call, so the lines must have been taken
    // from it by the time Start() returns.
    CScriptingHostCommandStream commands(lines);
    CSystemCommandOutputStream* output = nullptr;
    if (file) {
        output = new CFileObjectOutputStream(file);
    } else {
        // Owned by the monitor from the moment it is constructed; the member is kept to fetch the
        // output later. With a File object it stays unset, and the result then has no
        // CommandOutput.
        fOutputCollector = new CScriptingHostOutputStream;
        output = fOutputCollector;
    }
    fHostMonitor = new CScriptHostMonitor(&commands, output, connection, this);
    if (!fHostMonitor->Start()) {
        // The monitor stays attached until a later call collects it.
        EditErrorToScriptError(call.error, fHostMonitor->GetLastError());
        // A failed start must not look like success, so 118 stands in when the monitor gives no
        // error of its own.
        if (call.error.fNumber == 0)
            call.error.fNumber = 118;
        if (fOutputCollector)
            delete fOutputCollector->GetOutput();
        fOutputCollector = nullptr;
        return false;
    }
    // When waiting, the next call enters at the top and collects. Otherwise the script goes on at
    // once with Running = 1, and hostcommandstatus or hostcommandabort collects the outcome later.
    if (wait) {
        PrepareForSuspension();
        call.pending = true;
        return true;
    }
    auto* record = new CScriptRecord;
    record->AddItem(TDynString("Running"), static_cast<int32_t>(1));
    call.ReturnRecord(record);
    return true;
}

namespace {

// A snapshot of a command in progress; it reads the monitor, so it must be made before any detach.
CScriptRecord* RunningRecord(CSystemCommandMonitor* monitor)
{
    auto* record = new CScriptRecord;
    record->AddItem(TDynString("Running"), static_cast<int32_t>(1));
    record->AddItem(TDynString("Finished"), static_cast<int32_t>(0));
    record->AddItem(TDynString("ProgressTime"), static_cast<int32_t>(monitor->GetProgressTime()));
    record->AddItem(TDynString("Step"), monitor->GetStepString());
    record->AddItem(TDynString("ProcessID"), monitor->GetHostProcessID());
    return record;
}

CScriptRecord* NoCommandRecord()
{
    auto* record = new CScriptRecord;
    // Has no Finished item, unlike the records of a running or a finished command.
    record->AddItem(TDynString("Running"), static_cast<int32_t>(0));
    return record;
}

} // namespace

bool CAppProxyObject::HostCommandStatus(tProxyMethodCall& call)
{
    const bool wait = WaitArgument(call, 0, false);
    if (!fHostMonitor) {
        call.ReturnRecord(NoCommandRecord());
        return true;
    }
    // Collecting detaches the monitor, so a status call after this one reports Running = 0.
    if (!fHostMonitor->InProgress())
        return CollectHostCommand(call, true, false);
    if (wait) {
        // While the script waits, this method is called again and again; the suspension is
        // prepared the first time only.
        if (!fSuspended)
            PrepareForSuspension();
        call.pending = true;
        return true;
    }
    call.ReturnRecord(RunningRecord(fHostMonitor));
    return true;
}

bool CAppProxyObject::HostCommandAbort(tProxyMethodCall& call)
{
    const bool wait = WaitArgument(call, 0, false);
    if (!fHostMonitor) {
        call.ReturnRecord(NoCommandRecord());
        return true;
    }
    // The command ended before it could be aborted, so its outcome is collected, without
    // KHostResult and JCW.
    if (!fHostMonitor->InProgress())
        return CollectHostCommand(call, true, true);
    if (wait) {
        // The waiting script comes through here repeatedly, and the abort must be sent just once.
        if (!fHostMonitor->AbortSent())
            fHostMonitor->Abort(kAbortAndWait);
        // Asked again because the abort may have ended the command at once; suspending would then
        // be needless.
        if (!fHostMonitor->InProgress())
            return CollectHostCommand(call, true, true);
        if (!fSuspended)
            PrepareForSuspension();
        call.pending = true;
        return true;
    }
    // Made before the detach, which may delete the monitor.
    CScriptRecord* record = RunningRecord(fHostMonitor);
    // Replaces the 0 that RunningRecord() put in: for the script the command is over, although the
    // monitor may still be waiting for the host's reply.
    record->SetAt("Finished", kSymInteger, utSymbolValue{1});
    call.ReturnRecord(record);
    DetachHostMonitor(true);
    return true;
}
