// The command lines that run outside the document being edited: a system or execute command on
// the host (the program's -s and -x), a program of this machine, and the desktop's opening of a
// file or an address.
#include "documents/editorapp.h"
#include "documents/commands.h"
#include "foundation/errtexts.h"
#include "foundation/icc.h"
#include "host/ksvrconn.h"
#include "host/procmon.h"
#include "host/syscmdres.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/screens.h"
#include "protocol/taggedpacket.h"
#include "protocol/txcodes.h"

#include <QProcess>
#include <QStringList>

namespace {

constexpr long kStrNoPacket = 279;       // "Unable to get packet for System Command request."
constexpr long kStrNoSend = 278;         // "Unable to send System Command request."
constexpr long kStrNoConnection = 335;   // "There is no connection named "%1"."
constexpr long kStrCancelled = 426;      // "Operation cancelled by user."
constexpr long kStrExitCode = 427;       // "The command terminated with exit code %3."
constexpr long kStrStartFailed = 428;    // "Attempt to execute the DOS command failed: %1,"
constexpr long kStrShellFailed = 408;    // "A shell command failed with error number %1."

CString LoadText(long id)
{
    CString text;
    text.LoadString(static_cast<UINT>(id));
    return text;
}

void RecordResult(long errorCode, long hostError, const CString& errorText, const CString& output)
{
    if (CSystemCommandResult* result = GetEditorApp().GetLastSystemCommandResult())
        result->SetResult(errorCode, hostError, errorText, output);
}

QString ToQString(const CString& text) { return QString::fromLocal8Bit(text.GetString(), text.GetLength()); }

} // namespace

// --- Host system and execute commands --------------------------------------------------------------

void TSystemCommandTXTracker::OnReceivedMessage(DWORD* message, long length)
{
    if (fCommand)
        fCommand->OnReceivedMessage(message, length);
}

TEditorSystemCommand::TEditorSystemCommand(const char* connectionName, const char* command)
    : fCommandText(command ? command : ""), fConnectionName(connectionName ? connectionName : "")
{
    fCommandState = kcsConstructed;
}

TEditorSystemCommand::~TEditorSystemCommand()
{
    // Deleting the tracker deregisters it: later replies are dropped.
    delete fTracker;
    if (CWnd* main = GetEditorApp().m_pMainWnd)
        main->PostMessage(WM_CLOSE);
}

int32_t TEditorSystemCommand::RequestCode() const { return txSysCommand; }
int32_t TEditorXeqCommand::RequestCode() const { return txXeqSysCmd; }

void TEditorSystemCommand::Fail(long errorCode, const CString& text)
{
    fSent = fDone = 1;
    RecordResult(errorCode, 0, text, CString());
    AfxMessageBox(text, MB_OK);
}

int TEditorSystemCommand::Preflight()
{
    fCommandState = kcsWaiting;
    CKServerConnection* connection = GetEditorApp().FindConnection(fConnectionName);
    if (!connection) {
        // The login that comes first makes the connection; without one the command cannot run.
        CEditError error(yeNoSuchConnection, kStrNoConnection, scoAbort, nullptr, &fConnectionName);
        Fail(yeNoSuchConnection, error.GetErrorMessage());
        return FALSE;
    }
    fTracker = new TSystemCommandTXTracker(this);
    connection->RegisterTracker(fTracker);
    TTaggedYarloPacket packet(RequestCode(), 1, 0, static_cast<int32_t>(fCommandText.GetLength() / 4 + 8));
    DWORD* words = packet.AddTaggedValue(tagCommandLine, fCommandText) && !packet.IsOverflowed()
                       ? packet.GetPacket()
                       : nullptr;
    if (!words) {
        Fail(yeCommandFailed, LoadText(kStrNoPacket));
        return FALSE;
    }
    if (!connection->SendRequest(words, packet.GetByteLength(), fTracker)) {
        Fail(yeCommandFailed, LoadText(kStrNoSend));
        return FALSE;
    }
    fSent = 1;
    return FALSE;
}

int TEditorSystemCommand::PreflightDone()
{
    if (!fSent) {
        Preflight();
        return FALSE;
    }
    if (!fDone && (!fTracker || !fTracker->GetConnection() || fTracker->GetConnection()->IsErrorTerminated())) {
        // The connection ended before the host answered: the command cannot finish on the host.
        CEditError error(yeNoSuchConnection, kStrNoConnection, scoAbort, nullptr, &fConnectionName);
        Fail(yeNoSuchConnection, error.GetErrorMessage());
    }
    if (fDone)
        fCommandState = kcsReady;
    return fDone;
}

int TEditorSystemCommand::DoIt()
{
    fCommandState = kcsDone;
    return 1;
}

void TEditorSystemCommand::OnReceivedMessage(DWORD* message, long length)
{
    fDone = 1;
    TTaggedYarloPacket reply(message, static_cast<int32_t>(length));
    if (reply.GetTXCode() != txSysCommand) {
        ICC_Check(kICCLogOnly, "Received unexpected system command message (%ld).",
                  static_cast<long>(reply.GetTXCode()));
        RecordResult(yeCommandFailed, 0, CString(), CString());
        return;
    }
    int32_t error = 0, hostError = 0;
    reply.RetrieveValue(tagErrorCode, &error);
    reply.RetrieveValue(tagCommandError, &hostError);
    CString errorText, output;
    reply.RetrieveValue(tagCommandErrorText, &errorText);
    reply.RetrieveValue(tagCommandOutput, &output);
    RecordResult(error, hostError, errorText, output);
}

void TEditorXeqCommand::OnReceivedMessage(DWORD* message, long length)
{
    TTaggedYarloPacket reply(message, static_cast<int32_t>(length));
    if (reply.GetTXCode() != txXeqSysCmd) {
        ICC_Check(kICCLogOnly, "Received unexpected Xeq command message (%ld).",
                  static_cast<long>(reply.GetTXCode()));
        fDone = 1;
        RecordResult(yeCommandFailed, fExitCode, fErrorText, fOutput);
        return;
    }
    int32_t value = 0;
    int32_t replyError = 0;
    if (reply.RetrieveValue(tagErrorCode, &replyError) && replyError != 0)
        fErrorCode = replyError;
    if (reply.RetrieveValue(tagCommandHandle, &value))
        fCommandHandle = value;
    // Error and output lines come one to an entry, in the order the host wrote them.
    CString replyErrors, replyOutput;
    TTaggedPacketTagIterator entries(&reply, 0);
    for (int32_t tag = entries.NextTag(); tag != 0; tag = entries.NextTag()) {
        CString text;
        if (!entries.NextValue(&text))
            break;
        if (tag != tagCommandError && tag != tagCommandOutput && tag != tagErrorText)
            continue;
        for (CString* into : {tag == tagCommandOutput ? &fOutput : &fErrorText,
                              tag == tagCommandOutput ? &replyOutput : &replyErrors}) {
            if (!into->IsEmpty())
                *into += "\n";
            *into += text;
        }
    }
    int32_t exitCode = 0;
    if (reply.RetrieveValue(tagExitCode, &exitCode)) {
        fExitCode = exitCode;
        fDone = 1;
    }
    int32_t cpu = -1, carriageControl = -1;
    reply.RetrieveValue(tagCPUTime, &cpu);
    reply.RetrieveValue(tagCarriageControl, &carriageControl);
    CString progress;
    reply.RetrieveValue(tagStepText, &progress);
    // The command line's user sees every answer of the host as it comes, whole.
    CString shown;
    shown.Format("ErrorCode = %d, Handle = %d, CmdResult = %d, CmdCPU = %d, CmdCCTL = %d, CmdErr = '%s', "
                 "CmdOut = '%s', CmdProgress = '%s'.",
                 static_cast<int>(replyError), static_cast<int>(fCommandHandle), static_cast<int>(exitCode),
                 static_cast<int>(cpu), static_cast<int>(carriageControl), replyErrors.GetString(),
                 replyOutput.GetString(), progress.GetString());
    AfxMessageBox(shown, MB_OK);
    // A command that failed, on the server or by its exit code, must not read as a success.
    const long errorCode = fErrorCode != 0 ? fErrorCode : (fDone && fExitCode != 0 ? static_cast<long>(yeCommandFailed) : 0L);
    RecordResult(fDone ? errorCode : static_cast<long>(yeCommandFailed), fExitCode, fErrorText, fOutput);
}

// --- Programs of this machine ------------------------------------------------------------------------

TEditorXeqDOSCommand::TEditorXeqDOSCommand(const char* program, const CStringList& arguments, BYTE wait)
    : fProgram(program ? program : ""), fWait(wait)
{
    for (POSITION pos = arguments.GetHeadPosition(); pos;)
        fArguments.AddTail(arguments.GetNext(pos));
    fCommandState = kcsConstructed;
}

TEditorXeqDOSCommand::TEditorXeqDOSCommand(const char* program, const char* arguments, BYTE wait)
    : fProgram(program ? program : ""), fWait(wait)
{
    for (const QString& argument : QProcess::splitCommand(QString::fromLocal8Bit(arguments ? arguments : "")))
        fArguments.AddTail(CString(argument.toLocal8Bit().constData()));
    fCommandState = kcsConstructed;
}

int TEditorXeqDOSCommand::DoIt()
{
    fCommandState = kcsDone;
    CEditorApp& app = GetEditorApp();
    QStringList arguments;
    for (POSITION pos = fArguments.GetHeadPosition(); pos;)
        arguments << ToQString(fArguments.GetNext(pos));
    const QString program = ToQString(fProgram);
    if (!fWait) {
        if (fProgram.IsEmpty() || !QProcess::startDetached(program, arguments)) {
            const CString reason = FormatSystemError(ENOENT);
            app.ReportEditError(CEditError(yeCommandFailed, kStrStartFailed, scoComplete, nullptr, &reason),
                                mdoShowNow);
            return 0;
        }
        app.ReportCommandCompletion(this);   // a script waiting for the start goes on
        return 1;
    }
    app.ReportExitCode(0);
    // The program runs while the monitor's dialog waits for it: the interface stays alive, and
    // the user can stop the program.
    CDOSCommandMonitor monitor(fProgram, fArguments);
    if (!monitor.RunProcess()) {
        const long code = monitor.GetErrorCode();
        const CString reason = FormatSystemError(code);
        app.ReportEditError(CEditError(yeCommandFailed, kStrExitCode, scoComplete, nullptr, &reason, nullptr, code),
                            mdoShowNow);
        return 0;
    }
    if (monitor.UserCancelled()) {
        app.ReportEditError(CEditError(yeCancelled, kStrCancelled, scoAbort), mdoShowNow);
        return 0;
    }
    app.ReportExitCode(monitor.GetExitCode());
    app.ReportCommandCompletion(this);
    return 1;
}

TEditorXeqShellCommand::TEditorXeqShellCommand(const char* target, const char* parameters)
    : fTarget(target ? target : ""), fParameters(parameters ? parameters : "")
{
    fCommandState = kcsConstructed;
}

int TEditorXeqShellCommand::DoIt()
{
    fCommandState = kcsDone;
    bool opened = false;
    if (fParameters.IsEmpty()) {
        opened = !fTarget.IsEmpty() && ShellOpen(fTarget);
    } else {
        QStringList arguments = QProcess::splitCommand(ToQString(fParameters));
        opened = QProcess::startDetached(ToQString(fTarget), arguments);
    }
    if (!opened) {
        const CString number = "2";   // the desktop found no program for the target
        GetEditorApp().ReportEditError(CEditError(yeShellCommandFailed, kStrShellFailed, scoComplete, nullptr, &number),
                                         mdoShowNow);
        return 0;
    }
    GetEditorApp().ReportCommandCompletion(this);
    return 1;
}
