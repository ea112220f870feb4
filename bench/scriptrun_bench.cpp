// A script run the way a person runs it from the menu in a program that is already up: the whole
// program started in this process as tarnvale starts it (with -n: no start-up logins, scripts or
// language files; its settings in a folder of its own), its main window shown and painted; then,
// for each script file named, the file opened through File > Open > Local (its file dialog
// answered with the path) and its window painted, and Script > Run chosen ROUNDS times. Script >
// Run compiles the text of the document in front and runs it; each round is timed from the menu
// command to the script's end (no script running and no command queued), so the compile counts
// as the parse does in `lua FILE`. Prints one line per file:
//
//   scriptrun FILE MEDIAN_MS MIN_MS
//
//   scriptrun_bench [--rounds N] FILE...     (default 5 rounds)
//
// Any message box or dialog (a compile or run error among them) is printed and the run ends with
// a non-zero status. bench/compare_ksl.sh runs it beside Lua and Python.
//
// With --open FILE it times instead the first open of a file in the program, as a person opens it
// once the program is up: from File > Open > Local (its dialog answered with the path) to the end
// of the first paint of the document's view, wall and processor time (every thread of the
// process), and prints
//
//   open FILE WALL_MS CPU_MS
//
// bench/compare_local.sh runs it beside `wc -l`, one process for each open.
#include "app/tarnvaleapp.h"
#include "documents/tarnedoc.h"
#include "platform/ui/cwinapp.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/styleicons.h"
#include "script/scriptmgr.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// Commands of the main frame's menus, as the menu items send them.
constexpr WORD kFileOpenLocal = 32774;
constexpr WORD kFileClose = 57602;
constexpr WORD kScriptRun = 32844;
// Generous limits: a wait that runs out is reported as a failure, never measured.
constexpr int kSettleLimitMs = 60000;
constexpr int kScriptLimitMs = 600000;

struct TRun {
    std::vector<std::string> files;
    int rounds = 5;
    bool open = false;            // time the first open of the one file named instead
    std::string asked;            // the file the next file dialog is answered with
    std::string failure;          // what went wrong, when something did
    bool closing = false;         // the program is being closed: boxes are answered, not failures
};

TRun gRun;

CTarnvaleApp& App()
{
    return GetTarnvaleApp();
}

CWnd* Frame()
{
    return App().m_pMainWnd;
}

void Fail(const std::string& what)
{
    if (gRun.failure.empty())
        gRun.failure = what;
}

bool Idle()
{
    return !App().CommandsPending() && !(gScriptManager && gScriptManager->Running()) && GetModalDepth() == 0;
}

// Lets the program finish what it is doing and paint widget: a paint now, then the queue run
// until an idle pass has run with nothing else after it.
bool Settle(QWidget* widget)
{
    if (!PumpMessagesUntil(Idle, kSettleLimitMs))
        return false;
    if (widget)
        widget->grab();
    return PumpMessagesUntil([] { return Idle() && AfxGetApp()->GetIdleCount() >= 1; }, kSettleLimitMs);
}

// Chooses a command of the main window's menus. A menu item sends its command to the main frame
// while the program handles the click or key that chose it, an event that wakes the idle passes
// which then run the queued work; the command posted to the frame is handled the same way, and
// wakes the passes as that event would. True once the frame has handled it (a call queued behind
// it has run).
bool Choose(WORD command)
{
    bool handled = false;
    Frame()->PostMessage(WM_COMMAND, MAKELONG(command, 0), 0);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&handled] { handled = true; }, Qt::QueuedConnection);
    return PumpMessagesUntil([&handled] { return handled; }, kSettleLimitMs);
}

CView* FirstView(CTarnvaleDoc* document)
{
    POSITION pos = document ? document->GetFirstViewPosition() : nullptr;
    return pos ? document->GetNextView(pos) : nullptr;
}

QWidget* DocumentWindow(CTarnvaleDoc* document)
{
    CView* view = FirstView(document);
    CFrameWnd* frame = view ? view->GetParentFrame() : nullptr;
    return frame ? frame->GetWidget() : nullptr;
}

// Chooses File > Open > Local, its file dialog answered with path; false when the frame did not
// handle it.
bool ChooseOpenLocal(const std::string& path)
{
    gRun.asked = path;
    const bool chosen = Choose(kFileOpenLocal);
    gRun.asked.clear();
    if (!chosen)
        Fail("File > Open > Local was not handled");
    return chosen;
}

// File > Open > Local, the dialog answered with path; the document once it is open and in front.
CTarnvaleDoc* OpenScript(const std::string& path)
{
    if (!ChooseOpenLocal(path))
        return nullptr;
    CTarnvaleDoc* document = nullptr;
    const bool open = PumpMessagesUntil(
        [&] {
            document = App().GetActiveDocument();
            QWidget* window = document ? DocumentWindow(document) : nullptr;
            return Idle() && document && !document->IsBusy() && window && window->isVisible();
        },
        kSettleLimitMs);
    if (!open || !document) {
        Fail("the script file " + path + " did not open");
        return nullptr;
    }
    std::error_code error;
    if (!std::filesystem::equivalent(document->GetPathName().GetString(), path, error)) {
        Fail("the document in front is " + std::string(document->GetPathName().GetString()) + ", not " + path);
        return nullptr;
    }
    if (!Settle(DocumentWindow(document)))
        Fail("the window of " + path + " did not settle");
    return document;
}

// Script > Run on the document in front, to the script's end; the milliseconds it took, or a
// negative number when it failed. A short script may have run to its end by the time the frame's
// command is seen handled; the compiled script the run left on the document shows it ran.
double RunScript(CTarnvaleDoc* document, const std::string& path)
{
    const auto started = std::chrono::steady_clock::now();
    if (!Choose(kScriptRun) ||
        !(App().CommandsPending() || (gScriptManager && gScriptManager->Running()) || document->GetCompiledScript())) {
        Fail("Script > Run did nothing for " + path);
        return -1;
    }
    if (!PumpMessagesUntil(Idle, kScriptLimitMs)) {
        Fail("the script " + path + " did not end");
        return -1;
    }
    const auto ended = std::chrono::steady_clock::now();
    return gRun.failure.empty() ? std::chrono::duration<double, std::milli>(ended - started).count() : -1;
}

// Processor time of the process, every thread, in milliseconds.
double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Counts the paints of a widget.
class TPaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// File > Open > Local of path, to the end of the first paint of the document's view; false when it
// failed.
bool TimeOpen(const std::string& path)
{
    TPaintCounter counter;
    QWidget* view = nullptr;
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = ProcessCpuMs();
    if (!ChooseOpenLocal(path))
        return false;
    // The view's first paint: the filter goes on as soon as the view exists, before any paint.
    const bool painted = PumpMessagesUntil(
        [&] {
            if (!view) {
                CView* first = FirstView(App().GetActiveDocument());
                if (first && (view = first->GetWidget()))
                    view->installEventFilter(&counter);
            }
            return counter.paints > 0;
        },
        kSettleLimitMs);
    const auto ended = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuMs() - cpuStarted;
    if (view)
        view->removeEventFilter(&counter);
    if (!painted) {
        Fail("the view of " + path + " was not painted");
        return false;
    }
    std::printf("open %s %.3f %.3f\n", path.c_str(), std::chrono::duration<double, std::milli>(ended - started).count(), cpu);
    std::fflush(stdout);
    return true;
}

void CloseDocument(CTarnvaleDoc* document)
{
    if (!Choose(kFileClose) || !PumpMessagesUntil([&] { return Idle() && !App().IsOpenDocument(document); }, kSettleLimitMs))
        Fail("the document did not close");
}

// The measurement, once the program is up; ends by closing the main window as the user would.
void Measure()
{
    QWidget* main = Frame() ? Frame()->GetWidget() : nullptr;
    if (!main || !PumpMessagesUntil([&] { return App().fInstanceStarted && main->isVisible(); }, kSettleLimitMs) ||
        !Settle(main))
        Fail("the main window did not come up");
    if (gRun.open && gRun.failure.empty() && TimeOpen(gRun.files.front())) {
        if (CTarnvaleDoc* document = App().GetActiveDocument(); document && Settle(DocumentWindow(document)))
            CloseDocument(document);
    }
    for (const std::string& path : gRun.open ? std::vector<std::string>() : gRun.files) {
        if (!gRun.failure.empty())
            break;
        CTarnvaleDoc* document = OpenScript(path);
        if (!document)
            break;
        std::vector<double> times;
        for (int round = 0; round < gRun.rounds && gRun.failure.empty(); ++round) {
            const double ms = RunScript(document, path);
            if (ms >= 0)
                times.push_back(ms);
            Settle(nullptr);
        }
        if (!gRun.failure.empty())
            break;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        std::printf("scriptrun %s %.3f %.3f\n", path.c_str(), median, times.front());
        std::fflush(stdout);
        CloseDocument(document);
    }
    gRun.closing = true;
    if (Frame())
        Frame()->PostMessage(WM_CLOSE);
    else
        PostQuitMessage(0);
}

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--rounds N] FILE...\n       %s --open FILE\n", program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            gRun.rounds = std::atoi(argv[++i]);
            continue;
        }
        if (std::strcmp(argv[i], "--open") == 0) {
            gRun.open = true;
            continue;
        }
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(argv[i], error);
        if (error || !std::filesystem::is_regular_file(path)) {
            std::fprintf(stderr, "%s: no such script file: %s\n", argv[0], argv[i]);
            return 2;
        }
        gRun.files.push_back(path.lexically_normal().string());
    }
    if (gRun.files.empty() || gRun.rounds < 1 || (gRun.open && gRun.files.size() != 1))
        return Usage(argv[0]);

    // Settings of its own: a folder made for this run, with no tip of the day waiting for a user.
    std::string home = (std::filesystem::temp_directory_path() / "scriptrun-bench.XXXXXX").string();
    if (!mkdtemp(home.data())) {
        std::fprintf(stderr, "%s: cannot make a settings folder\n", argv[0]);
        return 1;
    }
    std::filesystem::create_directories(home + "/yarlo");
    std::ofstream(home + "/yarlo/ZUBO.INI") << "[Tip]\nStartUp=1\n";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // The program's own start, as its main does it.
    QApplication application(argc, argv);
    InstallDeferredStyleIcons();
    if (AfxGetApp() != &theApp)
        return 1;
    SetModalResponder([](const TModalRequest& request) {
        if (request.kind == TModalRequest::FileDialog && request.path && !gRun.asked.empty()) {
            *request.path = gRun.asked.c_str();
            return IDOK;
        }
        std::fprintf(stderr, "scriptrun: %s: %s\n", request.kind == TModalRequest::MessageBox ? "message box" : "dialog",
                     request.text.GetString());
        if (gRun.closing)
            return (request.type & MB_TYPEMASK) == MB_YESNOCANCEL || (request.type & MB_TYPEMASK) == MB_YESNO ? IDNO
                                                                                                          : IDOK;
        Fail(std::string("a box came up: ") + request.text.GetString());
        return IDCANCEL;
    });
    // What AfxWinMain does, with the measurement between the start-up and the message loop,
    // which then runs the Exit sequence of the WM_CLOSE the measurement ends with.
    char program[] = "tarnvale";
    char noStart[] = "-n";
    char* arguments[] = {program, noStart, nullptr};
    theApp.SetCommandLine(2, arguments);
    if (!theApp.InitInstance()) {
        if (theApp.m_pMainWnd)
            theApp.m_pMainWnd->DestroyWindow();
        theApp.ExitInstance();
        Fail("the program did not start");
    } else {
        Measure();
        theApp.Run();
    }

    std::error_code error;
    std::filesystem::remove_all(home, error);
    if (!gRun.failure.empty()) {
        std::fprintf(stderr, "scriptrun: FAILED: %s\n", gRun.failure.c_str());
        return 1;
    }
    return 0;
}
