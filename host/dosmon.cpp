// The monitor of a program of this machine that the caller waits for (see procmon.h).
#include "host/procmon.h"

#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

constexpr UINT kStrDOSCommandProcess = 425;   // "DOS Command Process"
// How long a stopped program gets to end on the polite signal before it is killed.
constexpr int kPoliteStopMs = 300;
constexpr int kKillWaitMs = 2000;

QString ToQString(const CString& text) { return QString::fromLocal8Bit(text.GetString(), text.GetLength()); }

} // namespace

CDOSCommandMonitor::CDOSCommandMonitor(const CString& program, const CStringList& arguments) : fProgram(program)
{
    fCommandText = program;
    for (POSITION pos = arguments.GetHeadPosition(); pos;) {
        const CString& argument = arguments.GetNext(pos);
        fArguments.AddTail(argument);
        fCommandText += " ";
        fCommandText += argument;
    }
}

CDOSCommandMonitor::~CDOSCommandMonitor()
{
    // A program must not outlive the monitor that was to wait for it.
    if (fProcess && fProcess->state() != QProcess::NotRunning)
        Terminate();
    if (fProcess)
        fProcess->disconnect();   // nothing reaches the monitor while it goes
}

long CDOSCommandMonitor::GetProcessID() const
{
    return fProcess && fProcess->state() == QProcess::Running ? static_cast<long>(fProcess->processId()) : 0;
}

bool CDOSCommandMonitor::RunProcess()
{
    CString title;
    title.LoadString(kStrDOSCommandProcess);
    SetProcessTitle(title);
    SetUserInfoString(fCommandText);
    SetProgressRange(0, 0);
    if (fProgram.IsEmpty()) {
        fErrorCode = ENOENT;
        return false;
    }
    QStringList arguments;
    for (POSITION pos = fArguments.GetHeadPosition(); pos;)
        arguments << ToQString(fArguments.GetNext(pos));
    fProcess = std::make_unique<QProcess>();
    fProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    fProcess->setStandardInputFile(QProcess::nullDevice());
    // The program leads a process group of its own, so that stopping it reaches the programs it
    // started too.
    fProcess->setChildProcessModifier([] { ::setpgid(0, 0); });
    QObject::connect(fProcess.get(), &QProcess::finished, [this](int, QProcess::ExitStatus) { SeeEnd(); });
    fProcess->start(ToQString(fProgram), arguments);
    if (!fProcess->waitForStarted(-1)) {
        fErrorCode = fProcess->error() == QProcess::FailedToStart ? ENOENT : EIO;
        fProcess.reset();
        return false;
    }
    // A program that is already over needs no dialog.
    if (!SeeEnd())
        DoModal();
    if (!fSeenEnd) {
        // The dialog went without the program's end being seen: the user dismissed it.
        fUserCancelled = true;
        Terminate();
    }
    return true;
}

bool CDOSCommandMonitor::SeeEnd()
{
    if (!fSeenEnd) {
        if (!fProcess || fProcess->state() != QProcess::NotRunning)
            return false;
        fSeenEnd = true;
        fExitCode = fProcess->exitStatus() == QProcess::NormalExit ? fProcess->exitCode() : 255;
    }
    // The end may have been seen before the dialog was up: it ends at its first look.
    if (IsReady() && !IsEnded() && !fUserCancelled)
        EndDialog(IDOK);
    return true;
}

bool CDOSCommandMonitor::OnTick() { return !SeeEnd(); }

void CDOSCommandMonitor::DoCancel()
{
    if (fSeenEnd)
        return;   // it ended by itself first: its own result stands
    fUserCancelled = true;
    Terminate();
}

bool CDOSCommandMonitor::Terminate()
{
    if (!fProcess || fProcess->state() == QProcess::NotRunning)
        return true;
    const pid_t group = static_cast<pid_t>(fProcess->processId());
    if (group > 0) {
        ::kill(-group, SIGTERM);
        if (fProcess->waitForFinished(kPoliteStopMs)) {
            // Programs of the group that ignored the polite signal go too.
            ::kill(-group, SIGKILL);
            return true;
        }
        ::kill(-group, SIGKILL);
    }
    fProcess->kill();
    return fProcess->waitForFinished(kKillWaitMs);
}
