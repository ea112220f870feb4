// Signals from the system (app/endrequest.h). The handler of an end request only writes the
// signal's number into a pipe, which the event loop watches (a box's loop and the wait for the
// connection template file's lock included), and sets an alarm: the process ends in the alarm's
// handler when the interface thread does not take the request up, or the Exit sequence does not
// finish, within its bounds, since the interface thread may be waiting in a call that no event
// interrupts; it then says so on standard error and, unless every unsaved text was written, ends
// with the request's code. No thread of its own: a program with a second thread pays for it in
// every allocation from its first step on.
#include "app/endrequest.h"

#include "app/cmdline.h"
#include "app/tarnvaleapp.h"
#include "documents/dociter.h"
#include "documents/tarnedoc.h"
#include "documents/tarnldoc.h"
#include "foundation/msgformat.h"
#include "host/conntmpl.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/msgbox.h"
#include "script/scriptmgr.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const UINT kStrLocalCopySaved = 1405;     // "The text of %1 was saved in the local file %2."
const UINT kStrLinesMissing = 1406;       // "The editor did not hold these lines, ...: %1."
const UINT kStrCannotWriteLocal = 1408;   // "Unable to write the local file %1."

// How long the interface thread may take to begin on a request before the process is ended
// without it; how long the texts may take to be written; how long the Exit sequence may take
// after them (seconds of the alarm).
constexpr unsigned kTakeUpBound = 4;
constexpr unsigned kRecoveryBound = 30;
constexpr unsigned kExitBound = 2;

int gPipe[2] = {-1, -1};
volatile sig_atomic_t gRequest = 0;   // the number of the first end request's signal

// The step of the end the interface thread is in, as the alarm's handler reads it.
enum : sig_atomic_t { kNotTakenUp, kWritingTexts, kTextsWritten };
volatile sig_atomic_t gStep = kNotTakenUp;

std::atomic<bool> gWorkCut{false};   // unsaved texts were found, or a script was cut short or never ran

int EndCode(int signalNumber)
{
    return gWorkCut.load() ? 128 + signalNumber : 0;
}

void OnEndRequest(int signalNumber)
{
    if (gRequest != 0)
        ::_exit(128 + signalNumber);   // asked again while ending: at once
    gRequest = signalNumber;
    ::alarm(kTakeUpBound);
    const char byte = static_cast<char>(signalNumber);
    const ssize_t written = ::write(gPipe[1], &byte, 1);
    (void)written;
}

// Appends text to the line at its end (inside the signal handler: no allocation, no library
// formatting).
void Append(char* line, size_t& end, size_t size, const char* text)
{
    while (*text && end + 1 < size)
        line[end++] = *text++;
}

void AppendNumber(char* line, size_t& end, size_t size, unsigned number)
{
    char digits[12];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0 && count < sizeof digits);
    while (count > 0 && end + 1 < size)
        line[end++] = digits[--count];
}

// The bound of the interface thread's current step passed: the process ends without it. Before
// the unsaved texts were all written, it ends with the request's code and says that texts may
// be lost; once they are, with the code the written texts give. An alarm without a request (sent
// by somebody else) changes nothing. (Standard error is unbuffered: what was said is out.)
void OnBoundPassed(int)
{
    const int savedErrno = errno;
    const int signalNumber = gRequest;
    if (signalNumber == 0) {
        errno = savedErrno;
        return;
    }
    if (gStep == kTextsWritten)
        ::_exit(EndCode(signalNumber));
    char line[256];
    size_t end = 0;
    Append(line, end, sizeof line, "tarnvale: ended at the system's request (signal ");
    AppendNumber(line, end, sizeof line, static_cast<unsigned>(signalNumber));
    Append(line, end, sizeof line,
           gStep == kNotTakenUp ? ") without keeping unsaved texts: the program did not take the request up in time\n"
                                : ") before every unsaved text was kept\n");
    const ssize_t written = ::write(STDERR_FILENO, line, end);
    (void)written;
    ::_exit(128 + signalNumber);
}

// The interface thread took the next step of a request from the system: the bound of that step.
void StartStep(unsigned bound)
{
    if (gRequest != 0)
        ::alarm(bound);
}

// The event loop found the request in the pipe: it is carried out from the event loop, as any
// posted command.
void TakeUpRequest(QSocketNotifier* notifier)
{
    char byte = 0;
    ssize_t n;
    do
        n = ::read(gPipe[0], &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n != 1)
        return;
    notifier->setEnabled(false);
    const int signalNumber = static_cast<unsigned char>(byte);
    QMetaObject::invokeMethod(
        qApp, [signalNumber] { EndOnSystemRequest(signalNumber); }, Qt::QueuedConnection);
}

// A box that comes up while the program ends is answered at once: no to a question (the texts
// are in the Recovered folder already), cancel where there is no no.
int AnswerWithoutAsking(const TModalRequest& request)
{
    if (request.kind != TModalRequest::MessageBox)
        return IDCANCEL;
    return AnswerThatChangesNothing(request.type);
}

// Ends a box or dialog that was up when the request came, as AnswerWithoutAsking would answer it.
void Dismiss(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        if (QAbstractButton* no = box->button(QMessageBox::No)) {
            no->click();
            return;
        }
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

void Say(const CString& text)
{
    std::fprintf(stderr, "tarnvale: %s\n", text.GetString());
}

// The command line's options alone, read without acting on its files and host commands.
class TCommandLineOptions : public CCmdLine {
public:
    void OpenFile(const char*) override {}
    BOOL SystemCommand(const char*, const char*) override { return TRUE; }
    BOOL XeqCommand(const char*, const char*) override { return TRUE; }
};

// Whether the run ends by itself after its script (-r with a script and -q): nobody is there to
// answer. Before start-up reads the command line (the templates are loaded before), its options
// are read here.
bool RunEndsByItself()
{
    CTarnvaleApp& app = GetTarnvaleApp();
    if (app.fCmdLine)
        return app.fCmdLine->KAutoQuit() && !app.fCmdLine->GetScriptName().IsEmpty();
    static const bool fromOptions = [&app] {
        const CString text = app.m_lpCmdLine ? app.m_lpCmdLine : "";
        if (text.Find("-q") < 0 && text.Find("-Q") < 0)
            return false;   // no -q: nothing to read
        TCommandLineOptions options;
        options.SetCommandLine(text);
        options.DoIt();
        return options.KAutoQuit() && !options.GetScriptName().IsEmpty();
    }();
    return fromOptions;
}

// The waits for the connection template file's lock: nobody answers while a script runs or in a
// run that ends by itself; an end request ends a wait; what nobody was asked about goes to the
// Script Control log and to standard error.
class TTemplateFileWaits : public CConnTemplateWaitHooks {
public:
    bool NobodyToAnswer() override
    {
        return (gScriptManager && gScriptManager->Running()) || RunEndsByItself();
    }
    bool Ending() override { return gRequest != 0; }
    void Tell(const CString& text) override
    {
        Say(text);
        std::fflush(stderr);
        if (gScriptManager)
            gScriptManager->WriteLog(text.GetString(), text.GetLength());
    }
};

// Writes the text of every document with unsaved changes to the Recovered folder; the number
// written.
int RecoverUnsavedTexts()
{
    CTarnvaleApp& app = GetTarnvaleApp();
    // The workers of list includes read the local documents' editors.
    CWKLocalDoc::StopListIncludes();
    app.EndTyping();
    int written = 0;
    CDocumentIterator documents;
    while (CTarnvaleDoc* document = documents.GetNextDocument()) {
        if (!app.IsOpenDocument(document) || !document->IsModified() || document->IsTemporary())
            continue;
        gWorkCut = true;
        CString path;
        CString missing;
        CString text;
        BOOL saved = FALSE;
        try {
            document->EndTyping();
            // What the document holds: the host may not answer now.
            saved = document->WriteRecoveredCopy(&path, &missing, true);
        } catch (...) {
            saved = FALSE;   // no memory for the text: the next document's may still go
        }
        if (!saved) {
            WKFormatMessage(text, kStrCannotWriteLocal, path);
            Say(text);
            continue;
        }
        ++written;
        document->fLastLocalCopyPath = path;
        document->SetModifiedFlag(FALSE);
        WKFormatMessage(text, kStrLocalCopySaved, document->GetUIName(), path);
        Say(text);
        if (!missing.IsEmpty()) {
            WKFormatMessage(text, kStrLinesMissing, missing);
            Say(text);
        }
    }
    return written;
}

// One step of the end, repeated until the program has ended: a box still up goes; at the outer
// loop, the Exit sequence starts (again, when a document stopped it).
void EndStep()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        Dismiss(modal);
        return;
    }
    if (GetModalDepth() > 0 || QThread::currentThread()->loopLevel() > 1)
        return;
    CTarnvaleApp& app = GetTarnvaleApp();
    if (!app.fInstanceStarted) {
        PostQuitMessage(0);
        return;
    }
    if (!app.IsExiting() && !app.fCloseList)
        app.OnAppExit();
}

} // namespace

void InstallSystemSignalHandling()
{
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] { TakeUpRequest(notifier); });
    struct sigaction bound {};
    bound.sa_handler = OnBoundPassed;
    sigemptyset(&bound.sa_mask);
    bound.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &bound, nullptr);
    struct sigaction action {};
    action.sa_handler = OnEndRequest;
    sigemptyset(&action.sa_mask);
    for (int blocked : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&action.sa_mask, blocked);
    action.sa_flags = SA_RESTART;
    for (int requested : {SIGTERM, SIGHUP, SIGINT})
        sigaction(requested, &action, nullptr);
    static TTemplateFileWaits waits;
    SetConnTemplateWaitHooks(&waits);
}

bool EndRequested()
{
    return gRequest != 0;
}

bool CommandLineScriptMayStart()
{
    if (gRequest == 0)
        return true;
    gWorkCut = true;   // the run's script never runs
    return false;
}

int ExitCodeAfterRun(int runCode)
{
    return gRequest != 0 && gWorkCut.load() ? 128 + gRequest : runCode;
}

int EndOnSystemRequest(int signalNumber)
{
    static bool begun = false;
    if (begun)
        return 0;
    begun = true;
    gStep = kWritingTexts;
    StartStep(kRecoveryBound);
    // Standard error may be a pipe whose reader has gone with the session.
    std::signal(SIGPIPE, SIG_IGN);
    SetModalResponder(AnswerWithoutAsking);
    CString text;
    text.Format("ending at the system's request (signal %d)", signalNumber);
    Say(text);
    CTarnvaleApp& app = GetTarnvaleApp();
    int written = 0;
    if (app.fInstanceStarted) {
        // A script running, or a run that ends by itself (its script not run to its end yet, or
        // its own end under way, which may have kept texts aside already): cut short.
        if ((gScriptManager && gScriptManager->Running()) || app.fQuitAfterScript || RunEndsByItself())
            gWorkCut = true;
        written = RecoverUnsavedTexts();
    }
    std::fflush(stderr);
    gStep = kTextsWritten;
    StartStep(kExitBound);
    auto* steps = new QTimer(qApp);
    steps->setInterval(20);
    QObject::connect(steps, &QTimer::timeout, [] { EndStep(); });
    steps->start();
    EndStep();
    return written;
}
